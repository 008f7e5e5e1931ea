#include "app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "core/connection_engine/tunnel_events.h"
#include "core/desktop_controller.h"
#include "core/network_guard.h"
#include "core/session_controller.h"
#include "core/tunnel_closer.h"
#include "engine/platform/autostart_entry.h"
#include "engine/platform/data_folder.h"
#include "engine/platform/platform_services.h"
#include "engine/platform/settings_preferences_store.h"
#include "features/auth/auth_screen.h"
#include "features/bootstrap/bootstrap_screen.h"
#include "features/connect/connect_rules.h"
#include "features/reconnect/reconnector.h"
#include "features/shell/home_chrome.h"
#include "features/shell/home_shell.h"
#include "features/shell/page_stack.h"
#include "features/tray/tray_icon.h"
#include "features/tray/tray_notifier.h"
#include "features/update/update_screen.h"
#include "widgets/focus_ring.h"
#include "widgets/snack_overlay.h"

namespace quorvane::ui {

namespace {

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The desktop settings of the product: the login entry is offered only to the product's own
// program, so a process that merely carries the application (a test, a benchmark) never claims
// the user's entry.
std::unique_ptr<core::DesktopController> platformDesktopController(
    const QuorvaneAppOptions& options, messenger::BinaryMessenger* messenger) {
    core::DesktopControllerOptions desktop;
    desktop.store = options.preferencesStore;
    if (!desktop.store && platform::PlatformServices::hasPreferencesStore()) {
        desktop.store = platform::PlatformServices::preferencesStore();
    }
    // The system runs the entry's command as it stands: a Windows path needs its backslashes.
    desktop.programPath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    if (QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() ==
        QStringLiteral("quorvane")) {
        desktop.autostart = platform::createPlatformAutostartEntry();
    }
    desktop.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    desktop.messenger = messenger;
    return std::make_unique<core::DesktopController>(std::move(desktop));
}

}  // namespace

QStringList registerPlatformImplementations() {
    using namespace platform;
    QStringList failures;
    auto attempt = [&failures](const QString& name, const auto& registerOne) {
        try {
            registerOne();
        } catch (...) {
            const QString line = QStringLiteral("quorvane: could not register the %1: %2")
                                     .arg(name, describe(std::current_exception()));
            qWarning().noquote() << line;
            failures.append(line);
        }
    };
    attempt(QStringLiteral("preferences store"), [] {
        PlatformServices::setPreferencesStore(std::make_shared<SettingsPreferencesStore>());
    });
    QString dataFolder;
    attempt(QStringLiteral("application-data folder lookup"), [&dataFolder] {
        auto folders = std::make_shared<StandardDataFolderLookup>();
        dataFolder = folders->applicationDataFolder();
        PlatformServices::setDataFolderLookup(std::move(folders));
    });
    attempt(QStringLiteral("data protection"), [&dataFolder] {
        PlatformServices::setDataProtection(createPlatformDataProtection(dataFolder));
    });
    return failures;
}

const char* rootScreenName(RootScreen screen) {
    switch (screen) {
        case RootScreen::Bootstrap:
            return "bootstrap";
        case RootScreen::ForcedUpdate:
            return "forced-update";
        case RootScreen::SignIn:
            return "sign-in";
        case RootScreen::Home:
            return "home";
    }
    return "unknown";
}

RootScreen selectRootScreen(bool isBootstrapping, bool forceUpgradeRequired, bool hasSession) {
    if (isBootstrapping) {
        return RootScreen::Bootstrap;
    }
    if (forceUpgradeRequired) {
        return RootScreen::ForcedUpdate;
    }
    if (!hasSession) {
        return RootScreen::SignIn;
    }
    return RootScreen::Home;
}

bool shouldRefreshOnResume(loader::AppLifecycleState state, bool hasSession, bool isRefreshing,
                           bool startedHidden) {
    const bool resumes = state == loader::AppLifecycleState::Resumed ||
                         (startedHidden && state == loader::AppLifecycleState::Active);
    return resumes && hasSession && !isRefreshing;
}

std::optional<std::chrono::milliseconds> hiddenStartRetryDelay(int failedAttempts) {
    using std::chrono::seconds;
    static const std::chrono::milliseconds kDelays[] = {seconds(2),  seconds(4),  seconds(8),
                                                        seconds(15), seconds(30), seconds(30),
                                                        seconds(30), seconds(30), seconds(30)};
    if (failedAttempts < 1 || failedAttempts > static_cast<int>(std::size(kDelays))) {
        return std::nullopt;
    }
    return kDelays[failedAttempts - 1];
}

QuorvaneApp::QuorvaneApp(QuorvaneAppOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setWindowTitle(appTheme().title);
    setAutoFillBackground(true);
    applyAppTheme(this, appTheme());
    QApplication::setFont(appTheme().font(TextRole::BodyMedium));
    // Every control of every screen shows its focus ring only for keyboard focus.
    installFocusRingTracker();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // 1. The controller of this run, owned and disposed of here.
    _sessionController = _options.createSessionController
                             ? _options.createSessionController()
                             : std::make_unique<core::SessionController>();
    _ownsSessionController = true;
    // The root listens first, so a screen that is replaced never reacts to the notification
    // that replaced it.
    connect(_sessionController.get(), &core::SessionController::changed, this, &QuorvaneApp::sync);

    // The host's connection between signed-in periods, and the host's news about it.
    _closer = new core::TunnelCloser(_options.messenger, {}, this);
    connect(_closer, &core::TunnelCloser::changed, this, &QuorvaneApp::_handleCloserChanged);
    _tunnelEvents = new core::TunnelEvents(_options.messenger, this);
    connect(_tunnelEvents, &core::TunnelEvents::connectionLost, this,
            &QuorvaneApp::_handleConnectionLost);
    _guard = new core::NetworkGuard(_options.messenger, this);
    connect(_guard, &core::NetworkGuard::changed, this, &QuorvaneApp::_handleGuardChanged);

    // 2. Lifecycle.
    if (_options.lifecycle != nullptr) {
        connect(_options.lifecycle, &loader::AppLifecycle::stateChanged, this,
                &QuorvaneApp::_handleLifecycle);
    }

    _snacks = new SnackOverlay(this, _options.snackDisplayMs);
    _currentScreen = selectRootScreen(true, false, false);
    _screen = buildScreen(_currentScreen);
    layout->addWidget(_screen);

    // The first frame shows the bootstrap screen and needs nothing else: the desktop settings,
    // the tray (whose availability is a round trip to the desktop) and the stored sign-in
    // (preferences and keyring) wait until that frame is painted. A root that is not shown (a
    // start in the tray) starts them at once.
    QTimer::singleShot(0, this, &QuorvaneApp::_startAfterFirstFrame);
}

QuorvaneApp::~QuorvaneApp() {
    if (_options.lifecycle != nullptr) {
        disconnect(_options.lifecycle, nullptr, this, nullptr);
    }
    // Screens (also one still waiting for deleteLater) go before the controller they read.
    _screen = nullptr;
    _snacks = nullptr;
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    _notifier.reset();
    _tray.reset();
    if (_desktop) {
        _desktop->dispose();
    }
    _desktop.reset();
    if (_ownsSessionController) {
        _sessionController->dispose();
    }
    _sessionController.reset();
}

void QuorvaneApp::_startAfterFirstFrame() {
    if (_started) {
        return;
    }
    if (!isVisible()) {
        _startedHidden = true;
        _start();
        return;
    }
    qApp->installEventFilter(this);
    // A window that is mapped but never exposed (minimised by the window manager) still starts.
    QTimer::singleShot(kFirstFrameFallbackMs, this, &QuorvaneApp::_start);
}

bool QuorvaneApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && !_started) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == window()) {
            qApp->removeEventFilter(this);
            // Posted at low priority, so the frame being painted reaches the screen first, and
            // what else was queued by then (the window's own events) goes before this work.
            QCoreApplication::postEvent(this, new QEvent(kStartEvent), Qt::LowEventPriority);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool QuorvaneApp::event(QEvent* event) {
    if (event->type() == kStartEvent) {
        _start();
        return true;
    }
    return QWidget::event(event);
}

void QuorvaneApp::_start() {
    if (_started) {
        return;
    }
    _started = true;
    qApp->removeEventFilter(this);
    _ensureTray();
    (void)_desktop->load();
    // A run that ended while blocking (or crashed while protected) may have left the block.
    (void)_guard->refresh();
    // Restore the stored sign-in; the screens follow the notifications.
    (void)_sessionController->bootstrap();
}

core::DesktopController& QuorvaneApp::desktopController() const {
    _ensureDesktop();
    return *_desktop;
}

tray::TrayIcon& QuorvaneApp::tray() const {
    _ensureTray();
    return *_tray;
}

void QuorvaneApp::_ensureDesktop() const {
    if (_desktop) {
        return;
    }
    // The desktop settings and the tray live as long as the root, signed in or not.
    auto* self = const_cast<QuorvaneApp*>(this);
    _desktop = _options.createDesktopController
                   ? _options.createDesktopController(_options.messenger)
                   : platformDesktopController(_options, _options.messenger);
    connect(_desktop.get(), &core::DesktopController::changed, self,
            &QuorvaneApp::_handleDesktopChanged);
    connect(_desktop.get(), &core::DesktopController::hiddenToTray, self, [self] {
        if (self->_desktop->takeTrayHint()) {
            self->tray().showHint();
        }
    });
}

void QuorvaneApp::_ensureTray() const {
    if (_tray) {
        return;
    }
    _ensureDesktop();
    auto* self = const_cast<QuorvaneApp*>(this);
    _tray = std::make_unique<tray::TrayIcon>(_desktop->trayAvailable());
    connect(_tray.get(), &tray::TrayIcon::showRequested, self,
            [self] { self->_desktop->showWindow(); });
    connect(_tray.get(), &tray::TrayIcon::toggleRequested, self, [self] {
        if (HomeShell* shell = self->_homeShell()) {
            shell->runConnectButtonAction();
        } else if (self->_closer->isHostConnected()) {
            (void)self->_closer->closeConnection();
        }
    });
    connect(_tray.get(), &tray::TrayIcon::quitRequested, self, [self] { self->_desktop->quit(); });
    connect(_tray.get(), &tray::TrayIcon::restoreRequested, self, [self] {
        if (HomeShell* shell = self->_homeShell()) {
            shell->restoreNetwork();
        } else {
            (void)self->_guard->restore();
        }
    });
    _notifier = std::make_unique<tray::TrayNotifier>(*_tray, *_sessionController, *_closer,
                                                     [self] { return self->_windowVisible(); });
    _notifier->setDropBlocksNetwork([self] { return self->_guard->blockOnDrop(); });
    if (HomeShell* shell = self->_homeShell()) {
        _notifier->watchConnection(&shell->connectionController(), self->_reconnecting());
    }
    self->_syncTray();
}

QWidget* QuorvaneApp::buildScreen(RootScreen screen) {
    switch (screen) {
        case RootScreen::Bootstrap:
            return new BootstrapScreen;
        case RootScreen::ForcedUpdate:
            return buildForcedUpdate();
        case RootScreen::SignIn:
            return new AuthScreen(*_sessionController, *_snacks);
        case RootScreen::Home: {
            home::HomeShellOptions home;
            home.messenger = _options.messenger;
            home.store = _options.preferencesStore;
            home.desktop = &desktopController();
            home.connectionTimings = _options.connectionTimings;
            home.updateDownloadEnded = _updateDownloadEnded();
            home.reconnectDelay = _options.reconnectDelay;
            home.connectGlobalOnStart = _options.connectGlobalOnStart;
            home.networkGuard = _guard;
            auto* shell = new HomeShell(*_sessionController, *_snacks, std::move(home));
            connect(shell, &HomeShell::synced, this, &QuorvaneApp::_syncTray);
            // A reconnect that stopped for good (refused, or out of tries) needs the user.
            reconnect::Reconnector* reconnector = &shell->reconnector();
            connect(reconnector, &reconnect::Reconnector::changed, this, [this, reconnector] {
                if (!reconnector->isActive() && reconnector->statusText().has_value() &&
                    _notifier) {
                    _notifier->tell(tray::TrayEvent::ConnectionProblem, *reconnector->statusText());
                }
            });
            return shell;
        }
    }
    return nullptr;
}

QWidget* QuorvaneApp::buildForcedUpdate() {
    update::UpdateScreenOptions options = _options.update;
    options.baseUrl = _sessionController->apiClient().baseUrl();
    options.downloadEnded = _updateDownloadEnded();
    if (options.snacks == nullptr) {
        options.snacks = _snacks;
    }
    auto* screen = new update::UpdateScreen(true, std::move(options));
    // The whole application while it holds: the page's bar without a way back.
    auto* page = new home::PageOnTop(QStringLiteral("检查更新"), screen);
    page->titleBar()->backButton()->hide();
    page->titleBar()->layout()->setContentsMargins(20, 12, 20, 12);
    return page;
}

void QuorvaneApp::sync() {
    _maybeRetryHiddenStart();
    const core::SessionController& controller = *_sessionController;
    const RootScreen next =
        selectRootScreen(controller.isBootstrapping(), controller.forceUpgradeRequired(),
                         controller.session().has_value());
    if (next == _currentScreen && _screen != nullptr) {
        _syncTray();
        return;
    }
    QWidget* previous = _screen;
    const HomeShell* previousShell = _homeShell();
    const bool leavesHome = previousShell != nullptr;
    const bool signOutEndedConnection =
        previousShell != nullptr && previousShell->signOutEndedConnection();
    if (leavesHome && _notifier) {
        _notifier->watchConnection(nullptr);
    }
    if (leavesHome) {
        _guard->watch(nullptr);
    }
    _currentScreen = next;
    _screen = buildScreen(next);
    if (previous != nullptr) {
        // The old screen may be the one whose call led here; it goes once control returns to
        // the event loop, and hears nothing more meanwhile.
        disconnect(_sessionController.get(), nullptr, previous, nullptr);
        previous->hide();
        layout()->replaceWidget(previous, _screen);
        previous->deleteLater();
    } else {
        layout()->addWidget(_screen);
    }
    _screen->show();
    _snacks->raise();
    if (HomeShell* shell = _homeShell()) {
        // The new signed-in period shows (and owns) whatever connection the host has.
        _closer->stop();
        _guard->watch(&shell->connectionController());
        if (_notifier) {
            _notifier->watchConnection(&shell->connectionController(), _reconnecting());
        }
    }
    if (leavesHome) {
        _leftHome(signOutEndedConnection);
    }
    _syncTray();
    emit screenChanged(next);
}

void QuorvaneApp::_leftHome(bool signOutEndedConnection) {
    if (signOutEndedConnection) {
        _snacks->showMessage(connectionEndedText());
    }
    // The sign-out ended the connection itself; a session that ended any other way (the service
    // refused it, a forced upgrade took over) left it to this. Asking the host costs one status
    // read and also catches a connect that was still under way.
    (void)_closer->closeConnection();
    if (_guard->isBlocked()) {
        (void)_restoreNetworkAfterSession();
    }
}

QCoro::Task<void> QuorvaneApp::_restoreNetworkAfterSession() {
    QPointer<QuorvaneApp> self(this);
    auto restoring = _guard->restore();
    const bool restored = co_await std::move(restoring);
    if (self && restored) {
        self->_snacks->showMessage(connectionEndedText());
    }
}

QString QuorvaneApp::connectionEndedText() {
    return QStringLiteral("连接已一并断开，系统代理已关闭。");
}

void QuorvaneApp::_handleCloserChanged() {
    if (_closer->closedCount() != _closedShown) {
        _closedShown = _closer->closedCount();
        _snacks->showMessage(connectionEndedText());
    }
    if (_closer->failureCount() != _closeFailuresShown) {
        _closeFailuresShown = _closer->failureCount();
        // Told once per stretch of failed attempts, not at every retry.
        if (!_closeFailing && _closer->errorMessage().has_value()) {
            _snacks->showMessage(*_closer->errorMessage());
        }
    }
    _closeFailing = _closer->errorMessage().has_value();
    _syncTray();
}

void QuorvaneApp::_handleConnectionLost() {
    (void)_guard->refresh();
    if (HomeShell* shell = _homeShell()) {
        (void)shell->connectionController().hostReportedConnectionLost();
    } else {
        (void)_closer->closeConnection();
    }
}

void QuorvaneApp::_handleGuardChanged() {
    if (_guard->blockCount() != _blocksTold && _guard->isBlocked()) {
        _blocksTold = _guard->blockCount();
        if (_notifier) {
            _notifier->tell(_guard->blockedSinceStart() ? tray::TrayEvent::NetworkBlockedSinceStart
                                                        : tray::TrayEvent::NetworkBlocked);
        }
    }
    _syncTray();
}

std::function<void(bool, const QString&)> QuorvaneApp::_updateDownloadEnded() {
    QPointer<QuorvaneApp> self(this);
    return [self](bool ready, const QString& text) {
        if (self && self->_notifier) {
            self->_notifier->tell(
                ready ? tray::TrayEvent::UpdateReady : tray::TrayEvent::UpdateFailed, text);
        }
    };
}

std::function<bool()> QuorvaneApp::_reconnecting() const {
    QPointer<const QuorvaneApp> self(this);
    return [self] {
        const HomeShell* shell = self ? self->_homeShell() : nullptr;
        return shell != nullptr && shell->reconnector().isActive();
    };
}

bool QuorvaneApp::_windowVisible() const {
    const QWidget* top = window();
    return top->isVisible() && !top->isMinimized();
}

HomeShell* QuorvaneApp::_homeShell() const {
    return _currentScreen == RootScreen::Home ? qobject_cast<HomeShell*>(_screen) : nullptr;
}

void QuorvaneApp::_syncTray() {
    if (!_tray) {
        return;
    }
    tray::TrayInputs inputs;
    const HomeShell* shell = _homeShell();
    const auto& dashboard = _sessionController->dashboard();
    if (shell != nullptr && dashboard.has_value()) {
        const core::ConnectionController& connection = shell->connectionController();
        inputs.signedIn = true;
        inputs.stage = connection.snapshot().stage;
        inputs.regionName = tray::trayRegionName(
            connection.snapshot(), connect::shownNode(connection.selectedNode(), *dashboard));
        inputs.buttonHasAction = shell->connectButtonHasAction();
        if (shell->reconnector().isActive()) {
            inputs.reconnectText = shell->reconnector().statusText();
        }
    } else if (_closer->isHostConnected()) {
        // A connection that outlived its session (it could not be ended yet): shown, and the
        // toggle tries again to end it.
        inputs.stage = core::ConnectionStage::connected;
        inputs.buttonHasAction = !_closer->isClosing();
    }
    inputs.networkBlocked = _guard->isBlocked();
    _tray->sync(inputs);
}

void QuorvaneApp::_handleDesktopChanged() {
    // The host learns the user's choice once the stored one is known, and again at each change.
    if (_desktop->isLoaded() && _blockOnDropSent != _desktop->preferences().blockOnDrop) {
        _blockOnDropSent = _desktop->preferences().blockOnDrop;
        (void)_guard->setBlockOnDrop(*_blockOnDropSent);
    }
    // Failures of the desktop settings (a login entry the system refused, a setting that could
    // not be stored) are told once each, wherever the user is.
    if (_desktop->failureCount() != _desktopFailuresShown) {
        _desktopFailuresShown = _desktop->failureCount();
        if (_desktop->errorMessage().has_value()) {
            _snacks->showMessage(*_desktop->errorMessage());
        }
    }
}

void QuorvaneApp::_handleLifecycle(loader::AppLifecycleState state) {
    const core::SessionController& controller = *_sessionController;
    const bool firstShowing = _startedHidden && !_shownSinceStart;
    if (state == loader::AppLifecycleState::Active ||
        state == loader::AppLifecycleState::Inactive ||
        state == loader::AppLifecycleState::Resumed) {
        _shownSinceStart = true;
    }
    if (shouldRefreshOnResume(state, controller.session().has_value(), controller.isRefreshing(),
                              firstShowing)) {
        (void)_sessionController->refreshDashboard();
    }
}

void QuorvaneApp::_maybeRetryHiddenStart() {
    const core::SessionController& controller = *_sessionController;
    // Counted once per failed load: at the notification that ends it.
    const bool loading = controller.isRefreshing() || controller.isBootstrapping();
    const bool loadEnded = _hiddenStartLoading && !loading;
    _hiddenStartLoading = loading;
    if (!loadEnded || !_startedHidden || _shownSinceStart || _hiddenStartRetryQueued || !_desktop ||
        !_desktop->isLoaded() || !_desktop->preferences().autoConnect ||
        !_desktop->autoConnectPending() || !controller.session().has_value() ||
        controller.dashboard().has_value() || controller.isRefreshing() ||
        controller.isBootstrapping() || !controller.errorMessage().has_value()) {
        return;
    }
    const auto delay = hiddenStartRetryDelay(++_hiddenStartFailures);
    if (!delay) {
        return;
    }
    _hiddenStartRetryQueued = true;
    QTimer::singleShot(*delay, this, [this] {
        _hiddenStartRetryQueued = false;
        const core::SessionController& session = *_sessionController;
        if (!_shownSinceStart && session.session().has_value() && !session.dashboard() &&
            !session.isRefreshing()) {
            (void)_sessionController->refreshDashboard();
        }
    });
}

}  // namespace quorvane::ui
