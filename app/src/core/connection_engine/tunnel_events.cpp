/*
 * Turns a "connectionLost" call on the channel into a Qt signal and answers other methods as not
 * implemented.
 */
#include "core/connection_engine/tunnel_events.h"

namespace quorvane::core {

using codec::EncodableValue;
using codec::MethodCall;
using codec::MethodResponse;

TunnelEvents::TunnelEvents(messenger::BinaryMessenger* messenger, QObject* parent)
    : QObject(parent), _messenger(messenger), _channel(messenger, kChannelName) {
    if (_messenger == nullptr) {
        return;
    }
    QPointer<TunnelEvents> self(this);
    _channel.setMethodCallHandler(
        [self](const MethodCall& call) {
            if (call.method != "connectionLost") {
                return MethodResponse::notImplemented();
            }
            if (self) {
                emit self->connectionLost();
            }
            return MethodResponse::success(EncodableValue());
        },
        this);
}

TunnelEvents::~TunnelEvents() {
    // The guarded pointer is null if the messenger died first; the handler is taken off only while
    // there is a messenger to take it from.
    if (_messenger) {
        _channel.setMethodCallHandler({});
    }
}

}  // namespace quorvane::core
