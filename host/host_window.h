#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace quorvane::loader {
class AppEngine;
}
namespace quorvane::messenger {
class BinaryMessenger;
}

namespace quorvane::host {

class WindowChannel;

// Where the host finds what it runs: the base directory is the executable's folder, the
// application library sits in its data folder, and the command-line arguments (without the
// program name) are handed on to the application.
struct HostProject {
    QString baseDirectory;
    QString dataDirectory;
    QString libraryPath;
    QStringList arguments;

    static HostProject forBaseDirectory(const QString& baseDirectory, QStringList arguments = {});
};

// The tunnel side of the window: the handler of the tunnel channel with the proxy core and the
// system proxy it controls.
class TunnelService {
public:
    virtual ~TunnelService() = default;
    // Takes away a system proxy of ours left on by an earlier run. Runs before the application.
    virtual void clearStaleProxy() = 0;
    // Starts answering the tunnel channel on the messenger.
    virtual void serve(messenger::BinaryMessenger& messenger) = 0;
    // Lets a call in progress finish, switches the proxy off and stops the core when one is
    // active, and stops answering the channel. Runs once, when the window goes.
    virtual void shutDown() = 0;
};

// The one top-level window of the host. Creating it clears a stale proxy, starts the engine
// with the application library and serves the tunnel channel; closing it shuts the tunnel down
// and releases the channel and the application.
//
// Closing it can instead hide it, when the application asks for that (it then keeps a tray icon
// as the way back); quit() always ends it.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    HostWindow(HostProject project, std::unique_ptr<TunnelService> tunnel);
    ~HostWindow() override;

    // Sizes and titles the window (logical units) and runs the creation hook. The window is
    // shown once its content exists. False when the window or its content cannot be created.
    bool create(const QString& title, const QPoint& origin, const QSize& size);

    const HostProject& project() const { return _project; }
    loader::AppEngine* engine() const { return _engine.get(); }
    QWidget* content() const { return _content; }
    QString errorString() const { return _error; }
    // Restores the window if minimised and brings it to the front with the focus, as when the
    // user starts the client a second time.
    void bringToFront();
    bool isDestroyed() const { return _destroyed; }

    // Before create(): the window stays hidden once created (started at login with a tray to
    // come back from).
    void setStartsHidden(bool hidden) { _startsHidden = hidden; }
    // Whether closing the window hides it and keeps the tunnel up instead of ending.
    void setHideOnClose(bool hide) { _hideOnClose = hide; }
    bool hidesOnClose() const { return _hideOnClose; }
    // Ends the window as closing it does when it does not hide: tunnel down, application
    // released, closed() emitted.
    void quit();

signals:
    // A close hid the window instead of ending it.
    void hiddenToTray();
    // The window was closed for good; the program ends with it.
    void closed();

protected:
    // Creation hook: proxy off, application library loaded, tunnel channel served, then the
    // application started.
    virtual bool onCreate();
    // Destruction hook: tunnel down, then channel and engine released.
    virtual void onDestroy();

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void runDestroySequence();

    HostProject _project;
    std::unique_ptr<WindowChannel> _windowChannel;
    std::unique_ptr<TunnelService> _tunnel;
    std::unique_ptr<loader::AppEngine> _engine;
    QPointer<QWidget> _content;
    QString _error;
    bool _created = false;
    bool _destroyed = false;
    bool _startsHidden = false;
    bool _hideOnClose = false;
    bool _quitting = false;
};

}  // namespace quorvane::host
