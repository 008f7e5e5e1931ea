#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

namespace quorvane::ui {

// The requests a screen's buttons have sent and that have not ended yet, by a key of the
// screen's choosing ("register", a device's id). A button whose request runs is busy: a second
// press, or a double click, sends nothing more. Once the request ends, changed() lets the screen
// enable the button again; a screen that is gone by then is not touched.
class PendingActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isRunning(const QString& key) const { return _running.contains(key); }
    bool isEmpty() const { return _running.isEmpty(); }
    // Starts the request unless one under `key` still runs; false when it was not started.
    bool start(const QString& key, const std::function<QCoro::Task<void>()>& request);

signals:
    void changed();

private:
    QSet<QString> _running;
};

}  // namespace quorvane::ui
