#include "host/tunnel_host.h"

#include <QMetaObject>

#include <exception>
#include <utility>

#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"

namespace quorvane::host {

namespace {

// The application may be gone or not listening; its next status read finds the same news.
QCoro::Task<void> Tell(messenger::MethodChannel channel, QString method) {
    try {
        co_await channel.invokeMethod(std::move(method));
    } catch (const std::exception&) {
    }
}

}  // namespace

TunnelHost::TunnelHost(tunnel::TunnelPlatform platform, tunnel::TunnelTimings timings,
                       QObject* parent)
    : QObject(parent),
      _handler(std::make_unique<tunnel::TunnelHandler>(std::move(platform), timings)) {
    _thread.setObjectName(QStringLiteral("platform"));
    _worker = new QObject();
    _worker->moveToThread(&_thread);
    tunnel::TunnelHandler* handler = _handler.get();
    QObject* worker = _worker;
    // Heard on the core's watcher thread; the handler is only ever touched on the platform
    // thread, where the news waits behind a call in progress. The watcher ends with the core,
    // which goes before the worker does. The application is told from the host's own thread,
    // where the messenger lives; a host already gone drops the queued news with itself.
    _handler->setCoreExitListener([this, worker, handler] {
        QMetaObject::invokeMethod(
            worker,
            [this, handler] {
                if (handler->coreExited()) {
                    QMetaObject::invokeMethod(
                        this, [this] { tellConnectionLost(); }, Qt::QueuedConnection);
                }
            },
            Qt::QueuedConnection);
    });
    _thread.start();
}

TunnelHost::~TunnelHost() {
    shutDown();
}

template <typename Work>
void TunnelHost::runOnPlatformThread(Work work) {
    if (QThread::currentThread() == &_thread) {
        work();
        return;
    }
    // Queued behind a call in progress and any calls that arrived before, so this waits for
    // them.
    QMetaObject::invokeMethod(_worker, std::move(work), Qt::BlockingQueuedConnection);
}

void TunnelHost::clearStaleProxy() {
    if (_shutDown) {
        return;
    }
    runOnPlatformThread([this] { _handler->clearStaleProxy(); });
}

void TunnelHost::serve(messenger::BinaryMessenger& messenger) {
    if (_shutDown) {
        return;
    }
    _messenger = &messenger;
    tunnel::TunnelHandler* handler = _handler.get();
    messenger::MethodChannel(&messenger, QString::fromLatin1(tunnel::kTunnelChannelName))
        .setMethodCallHandler(
            [handler](const codec::MethodCall& call) { return handler->handle(call); }, _worker);
}

void TunnelHost::tellConnectionLost() {
    if (_shutDown || !_messenger) {
        return;
    }
    (void)Tell(messenger::MethodChannel(_messenger.data(), QString::fromLatin1(kEventsChannelName)),
               QStringLiteral("connectionLost"));
}

void TunnelHost::shutDown() {
    if (_shutDown) {
        return;
    }
    _shutDown = true;
    // First no new calls, then the one in progress cut short: what is still queued runs next
    // and fails fast too, each with its reply.
    if (_messenger) {
        messenger::MethodChannel(_messenger.data(), QString::fromLatin1(tunnel::kTunnelChannelName))
            .setMethodCallHandler({}, _worker);
        _messenger = nullptr;
    }
    _handler->interrupt();
    runOnPlatformThread([this] { _handler->shutDown(); });
    _thread.quit();
    _thread.wait();
    // Nothing is left for it to deliver; its registration, if any, ends with it.
    delete _worker;
    _worker = nullptr;
}

}  // namespace quorvane::host
