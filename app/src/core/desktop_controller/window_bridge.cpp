/*
 * Turns the application's requests into method calls on one channel and the host's event on the
 * other into a Qt signal. Requests complete when the host has answered, and channel exceptions
 * pass through to the awaiting caller.
 */
#include "core/desktop_controller/window_bridge.h"

namespace quorvane::core {

using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodCall;
using codec::MethodResponse;

WindowBridge::WindowBridge(messenger::BinaryMessenger* messenger, QObject* parent)
    : QObject(parent),
      _messenger(messenger),
      _calls(messenger, kChannelName),
      _events(messenger, kEventsChannelName) {
    if (_messenger == nullptr) {
        return;
    }
    QPointer<WindowBridge> self(this);
    // The handler holds a QPointer, so an event that arrives after the bridge is gone is still
    // answered but emits nothing.
    _events.setMethodCallHandler(
        [self](const MethodCall& call) {
            if (call.method != "hiddenToTray") {
                return MethodResponse::notImplemented();
            }
            if (self) {
                emit self->hiddenToTray();
            }
            return MethodResponse::success(EncodableValue());
        },
        this);
}

WindowBridge::~WindowBridge() {
    // The QPointer is null if the messenger was destroyed first; then there is no handler left to
    // take back.
    if (_messenger) {
        _events.setMethodCallHandler({});
    }
}

QCoro::Task<void> WindowBridge::configure(bool hideOnClose) const {
    EncodableMap arguments;
    arguments[EncodableValue("hideOnClose")] = EncodableValue(hideOnClose);
    co_await _calls.invokeMethod(QStringLiteral("configure"), EncodableValue(std::move(arguments)));
}

QCoro::Task<void> WindowBridge::show() const {
    co_await _calls.invokeMethod(QStringLiteral("show"));
}

QCoro::Task<void> WindowBridge::quit() const {
    co_await _calls.invokeMethod(QStringLiteral("quit"));
}

}  // namespace quorvane::core
