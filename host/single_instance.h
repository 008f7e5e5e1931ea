#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

#include "host/host_platform.h"

class QLocalServer;

namespace quorvane::host {

// One client per user. The first start holds the user's instance lock and listens on a local
// socket; a later start finds the lock taken, asks the first to come to the front and ends,
// before it touches the system proxy or the core.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Claims the lock; the first start (or one that found no place for a lock) listens on
    // `channelName`.
    SingleInstance(InstanceClaim claim, const QString& channelName, QObject* parent = nullptr);
    // The product's: the platform's lock and channel for the current user.
    static std::unique_ptr<SingleInstance> claimForCurrentUser();
    // As an elevated copy that the running client started for global mode: waits (without a
    // window) until the first has ended and takes its lock over. None when the first did not
    // end in time; this copy then ends too.
    static std::unique_ptr<SingleInstance> takeOverForCurrentUser();
    ~SingleInstance() override;

    // Whether another client of this user runs, so this one must not.
    bool isLaterStart() const { return _laterStart; }
    // As a later start: asks the first to come to the front, trying until the deadline (the
    // first may still be on its way to listening). True when the request was delivered.
    bool askFirstToComeForward(std::chrono::milliseconds deadline);

signals:
    // A later start asked this one to come to the front.
    void comeForwardRequested();

private:
    void listen();
    void takeConnection();

    std::unique_ptr<InstanceLock> _lock;
    QString _channelName;
    bool _laterStart = false;
    QLocalServer* _server = nullptr;
};

}  // namespace quorvane::host
