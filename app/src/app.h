#pragma once

#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/connection_controller.h"
#include "engine/loader/app_lifecycle.h"
#include "features/update/release_card.h"
#include "styles/app_theme.h"

namespace quorvane::core {
class DesktopController;
class NetworkGuard;
class SessionController;
class TunnelCloser;
class TunnelEvents;
}  // namespace quorvane::core
namespace quorvane::messenger {
class BinaryMessenger;
}
namespace quorvane::platform {
class PreferencesStore;
}

namespace quorvane::ui {

class HomeShell;
class SnackOverlay;
namespace tray {
class TrayIcon;
class TrayNotifier;
}  // namespace tray

// Registers this computer's preferences store, application-data folder lookup and data
// protection with the platform services. A registration that fails is reported as one line on
// the debug console and start-up goes on; the lines are also returned.
QStringList registerPlatformImplementations();

// Which screen fills the window.
enum class RootScreen { Bootstrap, ForcedUpdate, SignIn, Home };

const char* rootScreenName(RootScreen screen);

// The first rule that holds: restoring the sign-in, a forced upgrade, nobody signed in, home.
RootScreen selectRootScreen(bool isBootstrapping, bool forceUpgradeRequired, bool hasSession);

// Coming back to the foreground refreshes the dashboard of a signed-in user, unless a refresh
// is already running.
// The first activation of a window that was never shown (a start at login, in the tray) counts
// as a resume too: whatever the dashboard said while hidden is old by then.
bool shouldRefreshOnResume(loader::AppLifecycleState state, bool hasSession, bool isRefreshing,
                           bool startedHidden = false);

// A start at login often comes before the network: while the window has never been shown and the
// client is to connect on its own, a dashboard that could not load is fetched again after this
// long (growing, for about three minutes); none once that time is spent.
std::optional<std::chrono::milliseconds> hiddenStartRetryDelay(int failedAttempts);

struct QuorvaneAppOptions {
    // Creates the session controller of the run; by default one on the build's account service
    // and the registered platform services.
    std::function<std::unique_ptr<core::SessionController>()> createSessionController;
    // The host window's activation and visibility; none when the app runs without a host.
    loader::AppLifecycle* lifecycle = nullptr;
    // The messenger shared with the host, for the screens that talk to it.
    messenger::BinaryMessenger* messenger = nullptr;
    // Where the home shell keeps the connection state and this installation's fingerprint; none:
    // the preferences store registered with the platform services.
    std::shared_ptr<platform::PreferencesStore> preferencesStore;
    int snackDisplayMs = 4000;
    // The home shell's connection controller timings (tests shorten or lengthen the poll).
    core::ConnectionControllerTimings connectionTimings{};
    // The pauses between the tries of a reconnect; none: the product's.
    std::function<std::optional<std::chrono::milliseconds>(int attempt)> reconnectDelay;
    // The forced update screen's reach outside the process (its base URL is always the session
    // controller's).
    update::UpdateScreenOptions update;
    // Creates the desktop settings of the run over the given messenger; by default the
    // platform's: the preferences store above, this system's login entry for this program, and
    // whether the desktop has a notification area.
    std::function<std::unique_ptr<core::DesktopController>(messenger::BinaryMessenger*)>
        createDesktopController;
    // Started elevated for global mode (the host's "--connect-global"): the first signed-in
    // period connects in global mode once.
    bool connectGlobalOnStart = false;
};

// The application root: owns the session controller of the run, starts restoring the stored
// sign-in, and shows whichever screen the controller's state calls for.
class QuorvaneApp : public QWidget {
    Q_OBJECT
public:
    explicit QuorvaneApp(QuorvaneAppOptions options = {}, QWidget* parent = nullptr);
    ~QuorvaneApp() override;

    core::SessionController& sessionController() const { return *_sessionController; }
    SnackOverlay& snacks() const { return *_snacks; }
    const AppTheme& theme() const { return appTheme(); }
    messenger::BinaryMessenger* messenger() const { return _options.messenger; }
    // Made when first asked for, at the latest once the first frame is painted.
    core::DesktopController& desktopController() const;
    // The icon in the notification area (present, with its menu, even where there is none); made
    // like the desktop settings.
    tray::TrayIcon& tray() const;

    // What the user reads when leaving the signed-in screens ended a connection.
    static QString connectionEndedText();
    // Ends the host's connection whenever no signed-in screen is there to show it.
    core::TunnelCloser& tunnelCloser() const { return *_closer; }
    // The host's network block, shown and lifted whoever is signed in.
    core::NetworkGuard& networkGuard() const { return *_guard; }

    RootScreen currentScreen() const { return _currentScreen; }
    QWidget* currentScreenWidget() const { return _screen; }

    QSize sizeHint() const override { return {430, 860}; }

signals:
    // The window content was replaced by another screen.
    void screenChanged(quorvane::ui::RootScreen screen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // How long a shown window waits for its first frame before it starts its work anyway.
    static constexpr int kFirstFrameFallbackMs = 1000;
    static constexpr QEvent::Type kStartEvent = static_cast<QEvent::Type>(QEvent::User + 1);

    void _startAfterFirstFrame();
    // Creates the tray and starts loading the desktop settings and restoring the sign-in.
    void _start();
    void _ensureDesktop() const;
    void _ensureTray() const;
    void sync();
    void _handleLifecycle(loader::AppLifecycleState state);
    // Fetches the dashboard again while a start at login waits for the network.
    void _maybeRetryHiddenStart();
    // Sets the tray from the session and, while signed in, the home shell.
    void _syncTray();
    void _handleDesktopChanged();
    HomeShell* _homeShell() const;
    // The host said the connection ended by itself.
    void _handleConnectionLost();
    void _handleGuardChanged();
    // A session ended while the network was blocked: nobody signed in could lift it.
    QCoro::Task<void> _restoreNetworkAfterSession();
    // What leaving the signed-in screens means for the connection, and the news of the closer.
    void _leftHome(bool signOutEndedConnection);
    void _handleCloserChanged();
    bool _windowVisible() const;
    // Whether the signed-in period's reconnect is under way.
    std::function<bool()> _reconnecting() const;
    // What an update page tells the tray when its download ends out of sight.
    std::function<void(bool, const QString&)> _updateDownloadEnded();
    QWidget* buildScreen(RootScreen screen);
    QWidget* buildForcedUpdate();

    QuorvaneAppOptions _options;
    std::unique_ptr<core::SessionController> _sessionController;
    bool _ownsSessionController = false;
    mutable std::unique_ptr<core::DesktopController> _desktop;
    mutable std::unique_ptr<tray::TrayIcon> _tray;
    mutable std::unique_ptr<tray::TrayNotifier> _notifier;
    core::TunnelCloser* _closer = nullptr;
    core::TunnelEvents* _tunnelEvents = nullptr;
    core::NetworkGuard* _guard = nullptr;
    quint64 _blocksTold = 0;
    std::optional<bool> _blockOnDropSent;
    quint64 _closedShown = 0;
    quint64 _closeFailuresShown = 0;
    bool _closeFailing = false;
    bool _started = false;
    // The window was hidden when the work began, and has not been shown since.
    bool _startedHidden = false;
    bool _shownSinceStart = false;
    int _hiddenStartFailures = 0;
    bool _hiddenStartRetryQueued = false;
    bool _hiddenStartLoading = false;
    quint64 _desktopFailuresShown = 0;
    SnackOverlay* _snacks = nullptr;
    QWidget* _screen = nullptr;
    RootScreen _currentScreen = RootScreen::Bootstrap;
};

}  // namespace quorvane::ui
