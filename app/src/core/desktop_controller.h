#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "engine/platform/autostart_entry.h"
#include "engine/platform/preferences_store.h"

namespace quorvane::messenger {
class BinaryMessenger;
}

namespace quorvane::core {

class WindowBridge;

// How the client lives on this computer: the user's choices beyond a connection, kept per user
// of the computer (not per account) as JSON under one key of the preferences store. Starting at
// login is not among them: the system's own entry is the record of that (see DesktopController).
struct DesktopPreferences {
    static constexpr const char* kKey = "quorvane.desktop-preferences";

    // Connect to the stored region once per start, after sign-in and this device's registration.
    bool autoConnect = false;
    // Closing the window hides it in the tray and keeps the connection.
    bool hideToTray = false;
    // A connection that ends without the user asking is brought back on its own.
    bool autoReconnect = true;
    // A connection that ends without the user asking leaves the network blocked (the system
    // proxy on the dead local port) instead of letting traffic go around the tunnel.
    bool blockOnDrop = false;
    // The message that says where a hidden window went was shown once.
    bool trayHintShown = false;

    bool operator==(const DesktopPreferences&) const = default;

    QString toJson() const;
    // Missing fields keep their defaults; none for text that is not a JSON object.
    static std::optional<DesktopPreferences> fromJson(const QString& text);
};

struct DesktopControllerOptions {
    std::shared_ptr<platform::PreferencesStore> store;
    // The system's login entry; none where the client cannot offer starting at login.
    std::shared_ptr<platform::AutostartEntry> autostart;
    // The program the login entry starts: this running one.
    QString programPath;
    // Whether the desktop has a notification area for the tray icon.
    bool trayAvailable = false;
    // The channel to the host window; none when the application runs without a host.
    messenger::BinaryMessenger* messenger = nullptr;
};

// The desktop settings of the run and the host window they steer. It loads the preferences and
// the state of the login entry once at start (rewriting an entry that names another copy of the
// program), changes them for the settings page, tells the host whether closing the window hides
// it, and decides at most once per run whether the client connects on its own.
class DesktopController : public QObject {
    Q_OBJECT
public:
    explicit DesktopController(DesktopControllerOptions options, QObject* parent = nullptr);
    ~DesktopController() override;

    const DesktopPreferences& preferences() const { return _preferences; }
    bool isLoaded() const { return _loaded; }
    bool trayAvailable() const { return _options.trayAvailable; }
    // A login entry can be offered: there is a backend and its entry could be read.
    bool autostartAvailable() const { return _options.autostart && !_autostartProblem; }
    // Why it cannot be offered, as what the user can do about it; none when it can.
    const std::optional<QString>& autostartProblem() const { return _autostartProblem; }
    // The system holds a login entry for the client (whatever copy of it the entry names).
    bool autostartEnabled() const { return _autostartEnabled; }
    // Closing the window hides it: the user wants it and there is a tray to find it in.
    bool hidesOnClose() const { return _preferences.hideToTray && _options.trayAvailable; }
    // A preference is being written.
    bool isSaving() const { return _saving > 0; }
    // The last failure, in words for the user; counted, so each is reported once.
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    quint64 failureCount() const { return _failureCount; }

    // Whether the connect-on-start decision of this run is still to be made.
    bool autoConnectPending() const { return _autoConnectPending; }
    // The decision was made (to connect or not): nothing more happens on its own this run.
    void settleAutoConnect() { _autoConnectPending = false; }

    // Reads the preferences and the login entry and tells the host; notifies when done. Runs
    // once; a store that cannot be read leaves the defaults.
    QCoro::Task<void> load();
    // Reads the login entry again, so a change made outside the client shows.
    void refreshAutostart();

    void setAutostart(bool enabled);
    QCoro::Task<void> setAutoConnect(bool enabled);
    QCoro::Task<void> setAutoReconnect(bool enabled);
    QCoro::Task<void> setBlockOnDrop(bool enabled);
    QCoro::Task<void> setHideToTray(bool enabled);

    // The window went to the tray. True the first time ever, when the user is to be told where
    // it went; remembered from then on.
    bool takeTrayHint();

    // Asks the host to show the window, or to end the program. Without a host, ending ends the
    // application's event loop.
    void showWindow();
    void quit();

    // Drops every listener; nothing notifies after it.
    void dispose();

signals:
    void changed();
    // The host hid the window instead of closing it.
    void hiddenToTray();

private:
    // Writes the preferences as they are; false (reported) when the store refused.
    QCoro::Task<bool> _save();
    // Reads the login entry; true when what it shows changed.
    bool _readAutostart();
    // Sets one switch and stores it; a store that refuses puts the switch back.
    QCoro::Task<void> _setFlag(bool DesktopPreferences::*flag, bool enabled);
    void _configureHost();
    void _fail(const QString& message);

    DesktopControllerOptions _options;
    std::unique_ptr<WindowBridge> _bridge;
    DesktopPreferences _preferences;
    bool _loaded = false;
    bool _loading = false;
    bool _autostartEnabled = false;
    std::optional<QString> _autostartProblem;
    int _saving = 0;
    std::optional<QString> _errorMessage;
    quint64 _failureCount = 0;
    bool _autoConnectPending = true;
    bool _disposed = false;
};

}  // namespace quorvane::core
