#pragma once

#include <QObject>
#include <QPointer>

#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"

namespace quorvane::core {

// The host's news about the tunnel, heard on "quorvane/tunnel-events": "connectionLost" when the
// core under a live connection ended by itself and the host took the system proxy down. The
// status poll would find the same, but up to one period later; this lets the window and the tray
// change as soon as the host knows. One listener per messenger: the channel has one handler.
class TunnelEvents : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "quorvane/tunnel-events";

    // Without a messenger nothing is ever heard.
    explicit TunnelEvents(messenger::BinaryMessenger* messenger, QObject* parent = nullptr);
    ~TunnelEvents() override;

signals:
    void connectionLost();

private:
    QPointer<messenger::BinaryMessenger> _messenger;
    messenger::MethodChannel _channel;
};

}  // namespace quorvane::core
