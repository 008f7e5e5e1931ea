/*
 * Answers the application's calls about the window on one channel and sends the window's news back
 * on another. A call goes from the messenger into answer(), which checks that the window still
 * exists, acts on it and returns the reply directly. News starts as the window's hiddenToTray
 * signal and leaves through a coroutine nobody waits for, so a failed delivery changes nothing
 * here.
 */
#include "host/window_channel.h"

#include <QTimer>
#include <exception>

#include "host/host_window.h"

namespace quorvane::host {

using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodCall;
using codec::MethodResponse;

namespace {

// The application may be gone or busy; the news is not worth an error.
QCoro::Task<void> Tell(const messenger::MethodChannel& channel, QString method) {
    try {
        co_await channel.invokeMethod(std::move(method));
    } catch (const std::exception&) {
    }
}

}  // namespace

WindowChannel::WindowChannel(HostWindow& window, messenger::BinaryMessenger& messenger)
    : _window(&window), _calls(&messenger, kChannelName), _events(&messenger, kEventsChannelName) {
    _calls.setMethodCallHandler([this](const MethodCall& call) { return answer(call); }, this);
    connect(&window, &HostWindow::hiddenToTray, this, &WindowChannel::tellHiddenToTray);
}

WindowChannel::~WindowChannel() {
    // The handler's lambda holds this, so it is taken off before the members go.
    _calls.setMethodCallHandler({});
}

MethodResponse WindowChannel::answer(const MethodCall& call) {
    if (!_window) {
        return MethodResponse::error("WINDOW_GONE", "The window is closed.");
    }
    if (call.method == "configure") {
        const auto* arguments = call.arguments.getIf<EncodableMap>();
        // Stays null when the arguments are not a map, lack the key or hold something other than a
        // bool, so one check below covers all three.
        const bool* hide = nullptr;
        if (arguments != nullptr && arguments->contains(EncodableValue("hideOnClose"))) {
            hide = arguments->at(EncodableValue("hideOnClose")).getIf<bool>();
        }
        if (hide == nullptr) {
            return MethodResponse::error("BAD_ARGUMENTS", "configure needs hideOnClose (bool).");
        }
        _window->setHideOnClose(*hide);
        return MethodResponse::success();
    }
    if (call.method == "show") {
        _window->bringToFront();
        return MethodResponse::success();
    }
    if (call.method == "quit") {
        // After the answer: ending releases the application and the messenger this call came on.
        QTimer::singleShot(0, _window.data(), [window = _window] {
            if (window) {
                window->quit();
            }
        });
        return MethodResponse::success();
    }
    return MethodResponse::notImplemented();
}

void WindowChannel::tellHiddenToTray() {
    (void)Tell(_events, QStringLiteral("hiddenToTray"));
}

}  // namespace quorvane::host
