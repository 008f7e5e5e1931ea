#pragma once

#include <QObject>
#include <QPointer>

#include "engine/messenger/method_channel.h"

namespace quorvane::host {

class HostWindow;

// What the application may ask of the window, on "quorvane/window": "configure" with
// {hideOnClose: bool} (closing then hides the window and keeps the tunnel up), "show" (from
// the tray: shown and brought to the front), "quit" (ends the program as closing it does
// without hiding). The window's own news goes the other way on "quorvane/window-events":
// "hiddenToTray" when a close hid it. Answered on the window's thread.
class WindowChannel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "quorvane/window";
    static constexpr const char* kEventsChannelName = "quorvane/window-events";

    WindowChannel(HostWindow& window, messenger::BinaryMessenger& messenger);
    // Stops answering.
    ~WindowChannel() override;

    // The reply to one call; exposed so the answers can be tested without a window.
    codec::MethodResponse answer(const codec::MethodCall& call);

private:
    void tellHiddenToTray();

    QPointer<HostWindow> _window;
    messenger::MethodChannel _calls;
    messenger::MethodChannel _events;
};

}  // namespace quorvane::host
