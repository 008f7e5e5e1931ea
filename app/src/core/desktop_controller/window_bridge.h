#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "engine/messenger/method_channel.h"

namespace quorvane::core {

// The application's side of the host window's channels: "quorvane/window" carries the calls
// the application makes of the window ("configure", "show", "quit"), and the host tells the
// application on "quorvane/window-events" when it hid the window instead of closing it
// ("hiddenToTray").
class WindowBridge : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannelName = "quorvane/window";
    static constexpr const char* kEventsChannelName = "quorvane/window-events";

    // Without a messenger every call fails as unanswered.
    explicit WindowBridge(messenger::BinaryMessenger* messenger, QObject* parent = nullptr);
    ~WindowBridge() override;

    // Whether closing the window hides it (and keeps the connection) instead of ending the
    // program. Fails with the channel's exceptions.
    QCoro::Task<void> configure(bool hideOnClose) const;
    // Shows the window (also from the tray) and brings it to the front.
    QCoro::Task<void> show() const;
    // Ends the program as closing the window does without hiding: proxy off, core stopped.
    QCoro::Task<void> quit() const;

signals:
    void hiddenToTray();

private:
    QPointer<messenger::BinaryMessenger> _messenger;
    messenger::MethodChannel _calls;
    messenger::MethodChannel _events;
};

}  // namespace quorvane::core
