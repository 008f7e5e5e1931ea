#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <memory>

#include "host/tunnel/tunnel_handler.h"
#include "host/tunnel/tunnel_platform.h"

#include "engine/messenger/binary_messenger.h"

namespace quorvane::host {

// Serves the tunnel channel "quorvane/tunnel" from a thread of its own, the platform thread,
// so a "connect" that waits for the core and probes the path never freezes the window. Calls
// are answered one at a time, in the order they arrive.
//
// The proxy core is started from the platform thread and is tied to it: the thread lives until
// shutDown(), which stops the core first. When the core of a live connection ends by itself,
// the system proxy goes off at once, without waiting for the application's next "status", and
// the application hears of it at once too: "connectionLost" on "quorvane/tunnel-events".
class TunnelHost : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kEventsChannelName = "quorvane/tunnel-events";

    explicit TunnelHost(tunnel::TunnelPlatform platform = tunnel::CreateTunnelPlatform(),
                        tunnel::TunnelTimings timings = {}, QObject* parent = nullptr);
    // Shuts down if that has not happened yet.
    ~TunnelHost() override;

    TunnelHost(const TunnelHost&) = delete;
    TunnelHost& operator=(const TunnelHost&) = delete;

    // Takes away a system proxy of ours left on by an earlier run that ended abruptly. Returns
    // once done.
    void clearStaleProxy();
    // Starts answering the tunnel channel on the messenger.
    void serve(messenger::BinaryMessenger& messenger);
    // Stops answering, cuts short a "connect" in progress (it fails and stops its core), then
    // switches the proxy off and stops the core when a connection is active, and ends the
    // platform thread. Returns once all that is done; at most a few seconds. Later calls do
    // nothing.
    void shutDown();

    QThread* platformThread() { return &_thread; }

private:
    // Runs the work on the platform thread and waits for it.
    template <typename Work>
    void runOnPlatformThread(Work work);
    // On the thread the host was made on: tells the application that the connection ended.
    void tellConnectionLost();

    std::unique_ptr<tunnel::TunnelHandler> _handler;
    QThread _thread;
    // Lives on the platform thread; the channel's calls are delivered to it.
    QObject* _worker = nullptr;
    QPointer<messenger::BinaryMessenger> _messenger;
    bool _shutDown = false;
};

}  // namespace quorvane::host
