#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/connection_controller.h"
#include "features/connect/connect_screen.h"
#include "features/shell/home_rules.h"
#include "widgets/text_value.h"

class QPushButton;
class QStackedWidget;
class QTimer;

namespace quorvane::core {
class DesktopController;
class NetworkGuard;
class SessionController;
}  // namespace quorvane::core
namespace quorvane::messenger {
class BinaryMessenger;
}
namespace quorvane::platform {
class PreferencesStore;
}

namespace quorvane::ui {

class ControllerFeedback;
class HeroCard;
class SnackOverlay;

namespace connect {
class ConnectScreen;
}
namespace devices {
class DevicesScreen;
}
namespace locations {
class LocationsScreen;
}
namespace reconnect {
class Reconnector;
}
namespace settings {
class SettingsScreen;
}

namespace home {

class HomeNavigationBar;
class HomeTitleBar;
class PageStack;
class PullToRefresh;

struct HomeShellOptions {
    // The channel to the host; none makes the connection controller fall back to its simulated
    // engine.
    messenger::BinaryMessenger* messenger = nullptr;
    // Where connection state and the installation fingerprint live; none: the platform's.
    std::shared_ptr<platform::PreferencesStore> store;
    // Replaces the messenger's engine (tests).
    std::shared_ptr<core::AdaptiveConnectionEngine> engine;
    core::ConnectionControllerTimings connectionTimings{};
    // The desktop settings of the run (the application root's); none: the shell keeps its own,
    // over its store, without a host or a login entry.
    core::DesktopController* desktop = nullptr;
    // The pauses between the tries of a reconnect; none: the product's.
    std::function<std::optional<std::chrono::milliseconds>(int attempt)> reconnectDelay;
    // Hears how an update's download ended while its page was out of sight.
    std::function<void(bool ready, const QString& text)> updateDownloadEnded;
    // Started elevated for global mode: connect in global mode once, as soon as the client can.
    bool connectGlobalOnStart = false;
    // The host's network block (the application root's); none: nothing is ever shown blocked.
    core::NetworkGuard* networkGuard = nullptr;
};

}  // namespace home

// The screen a signed-in user lives in: the title bar with its refresh action, the page of the
// selected destination (or the loading and error cards until the first dashboard), and the
// bottom navigation. It owns the connection controller of the signed-in period and this
// installation's device identity, registers the installation as a device on its own while a
// seat is free, and reports the session controller's errors and notices as snack messages.
class HomeShell : public QWidget {
    Q_OBJECT
public:
    HomeShell(core::SessionController& controller, SnackOverlay& snacks,
              home::HomeShellOptions options = {}, QWidget* parent = nullptr);
    ~HomeShell() override;

    core::ConnectionController& connectionController() const { return *_connectionController; }
    core::DesktopController& desktopController() const { return *_desktop; }
    // Brings back a connection that ended without the user asking.
    reconnect::Reconnector& reconnector() const { return *_reconnector; }
    // What the connect page's round button does right now, and doing it (as the tray's toggle
    // does): the same rules, read at the moment of the call.
    bool connectButtonHasAction() const;
    void runConnectButtonAction();
    int selectedIndex() const { return _selectedIndex; }
    // As if the user chose a destination in the navigation bar.
    void selectDestination(int index);
    home::HomeBody body() const;

    TextValue& deviceNameField() const { return *_deviceNameField; }
    TextValue& fingerprintField() const { return *_fingerprintField; }
    const QString& platform() const { return _platform; }
    void setPlatform(const QString& platform);
    bool fingerprintReady() const { return _fingerprintReady; }
    // The fingerprint could not be read; refreshing or the devices page's button tries again.
    bool fingerprintFailed() const { return _fingerprintFailed; }
    void retryDeviceIdentity();
    bool isRegisteringDevice() const { return _registeringDevice; }
    const std::optional<QString>& lastRegistrationKey() const { return _lastRegistrationKey; }
    // Whether this installation holds a seat on the current dashboard.
    bool isCurrentDeviceRegistered() const;

    // The title bar's refresh: the dashboard, then the host's readiness, then its status.
    QCoro::Task<void> refreshAll();
    // "退出登录": a live connection is ended first (proxy off, core stopped), then the session.
    // When the connection cannot be ended the user stays signed in, with the connection shown,
    // and is told so.
    QCoro::Task<void> signOut();
    bool isSigningOut() const { return _signingOut; }
    // Whether the last sign-out ended a connection (the sign-in screen says so).
    bool signOutEndedConnection() const { return _signOutEndedConnection; }
    // What a sign-out that could not end the connection is told as.
    static QString signOutDisconnectFailedText();
    // "恢复网络": the user's own disconnect, which always gives the network back (and ends a
    // reconnect that is waiting).
    void restoreNetwork();

    home::HomeTitleBar* titleBar() const { return _titleBar; }
    home::HomeNavigationBar* navigationBar() const { return _navigation; }
    HeroCard* loadingCard() const { return _loadingCard; }
    HeroCard* errorCard() const { return _errorCard; }
    QPushButton* errorRefreshButton() const { return _errorRefresh; }
    // The pages. Only the first is built with the shell; the others follow one per turn of the
    // event loop, or at once when chosen or asked for here.
    home::PullToRefresh* pageArea(int index) const;
    connect::ConnectScreen* connectScreen() const { return _connectScreen; }
    // The connection failure the connect page shows, if any.
    const std::optional<QString>& connectionError() const { return _connectionError; }
    settings::SettingsScreen* settingsScreen() const;
    // The shell with the pages opened on top of it.
    home::PageStack* pageStack() const { return _pageStack; }
    locations::LocationsScreen* locationsScreen() const;
    devices::DevicesScreen* devicesScreen() const;
    // Whether the page of a destination exists yet: each is built when first shown or asked for.
    bool isPageBuilt(int index) const;

    // Sets every text, state and page from the controllers.
    void sync();

signals:
    // Something the shell shows may have changed (after each sync).
    void synced();

private:
    QCoro::Task<void> _restoreDeviceIdentity();
    QCoro::Task<void> _ensureCurrentDeviceRegistered();
    void _handleSessionChanged();
    void _handleControllerFeedback();
    // Each new failure of the connection controller: one snack message, and the connect page's
    // status line holds it until the next attempt or a change of tab.
    void _handleConnectionFeedback();
    void _refreshDashboard();
    // Builds the pages up to `index` that are not built yet, and shows them the current state.
    void _ensurePage(int index);
    void _buildPage(int index);
    void _syncPage(int index);
    // What the shell hands the connect page at this moment.
    connect::ConnectScreenInputs _connectScreenInputs() const;
    // Connects once per run when the desktop settings ask for it and the client is ready.
    void _maybeAutoConnect();

    core::SessionController& _controller;
    home::HomeShellOptions _options;

    // The state, in the order the shell keeps it.
    std::unique_ptr<core::ConnectionController> _connectionController;
    std::unique_ptr<core::DesktopController> _ownedDesktop;
    core::DesktopController* _desktop = nullptr;
    std::unique_ptr<reconnect::Reconnector> _reconnector;
    int _selectedIndex = 0;
    int _sessionChangeGeneration = 0;
    SnackOverlay& _snacks;
    std::unique_ptr<ControllerFeedback> _feedback;
    quint64 _connectionFailuresShown = 0;
    std::optional<QString> _connectionError;
    std::unique_ptr<TextValue> _deviceNameField;
    std::unique_ptr<TextValue> _fingerprintField;
    QString _platform;
    bool _fingerprintReady = false;
    bool _fingerprintLoading = false;
    bool _fingerprintFailed = false;
    bool _registeringDevice = false;
    bool _signingOut = false;
    bool _signOutEndedConnection = false;
    std::optional<QString> _lastRegistrationKey;
    // False from the moment the shell starts going away: late completions change nothing.
    bool _mounted = true;
    // The window was asked to end for the elevated copy that takes over.
    bool _quitForRelaunch = false;

    home::HomeTitleBar* _titleBar = nullptr;
    QStackedWidget* _bodyStack = nullptr;
    HeroCard* _loadingCard = nullptr;
    HeroCard* _errorCard = nullptr;
    QPushButton* _errorRefresh = nullptr;
    QStackedWidget* _pages = nullptr;
    // By destination; none until built.
    std::array<home::PullToRefresh*, home::kDestinationCount> _pageAreas{};
    // Builds the next page while the event loop is otherwise idle.
    connect::ConnectScreen* _connectScreen = nullptr;
    settings::SettingsScreen* _settingsScreen = nullptr;
    locations::LocationsScreen* _locationsScreen = nullptr;
    devices::DevicesScreen* _devicesScreen = nullptr;
    home::HomeNavigationBar* _navigation = nullptr;
    home::PageStack* _pageStack = nullptr;
};

}  // namespace quorvane::ui
