#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "engine/loader/app_lifecycle.h"
#include "features/update/release_card.h"
#include "styles/app_theme.h"

namespace quorvane::core {
class DesktopController;
class SessionController;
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
}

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
bool shouldRefreshOnResume(loader::AppLifecycleState state, bool hasSession, bool isRefreshing);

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
    // The forced update screen's reach outside the process (its base URL is always the session
    // controller's).
    update::UpdateScreenOptions update;
    // Creates the desktop settings of the run over the given messenger; by default the
    // platform's: the preferences store above, this system's login entry for this program, and
    // whether the desktop has a notification area.
    std::function<std::unique_ptr<core::DesktopController>(messenger::BinaryMessenger*)>
        createDesktopController;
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
    // Sets the tray from the session and, while signed in, the home shell.
    void _syncTray();
    void _handleDesktopChanged();
    HomeShell* _homeShell() const;
    QWidget* buildScreen(RootScreen screen);
    QWidget* buildForcedUpdate();

    QuorvaneAppOptions _options;
    std::unique_ptr<core::SessionController> _sessionController;
    bool _ownsSessionController = false;
    mutable std::unique_ptr<core::DesktopController> _desktop;
    mutable std::unique_ptr<tray::TrayIcon> _tray;
    bool _started = false;
    quint64 _desktopFailuresShown = 0;
    SnackOverlay* _snacks = nullptr;
    QWidget* _screen = nullptr;
    RootScreen _currentScreen = RootScreen::Bootstrap;
};

}  // namespace quorvane::ui
