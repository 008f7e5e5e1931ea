#include "app.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "core/desktop_controller.h"
#include "core/session_controller.h"
#include "engine/platform/autostart_entry.h"
#include "engine/platform/data_folder.h"
#include "engine/platform/platform_services.h"
#include "engine/platform/settings_preferences_store.h"
#include "features/auth/auth_screen.h"
#include "features/bootstrap/bootstrap_screen.h"
#include "features/connect/connect_rules.h"
#include "features/shell/home_chrome.h"
#include "features/shell/home_shell.h"
#include "features/shell/page_stack.h"
#include "features/tray/tray_icon.h"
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

bool shouldRefreshOnResume(loader::AppLifecycleState state, bool hasSession, bool isRefreshing) {
    return state == loader::AppLifecycleState::Resumed && hasSession && !isRefreshing;
}

QuorvaneApp::QuorvaneApp(QuorvaneAppOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setWindowTitle(appTheme().title);
    setAutoFillBackground(true);
    applyAppTheme(this, appTheme());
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

    // 2. Lifecycle.
    if (_options.lifecycle != nullptr) {
        connect(_options.lifecycle, &loader::AppLifecycle::stateChanged, this,
                &QuorvaneApp::_handleLifecycle);
    }

    _snacks = new SnackOverlay(this, _options.snackDisplayMs);
    _currentScreen = selectRootScreen(true, false, false);
    _screen = buildScreen(_currentScreen);
    layout->addWidget(_screen);

    // The desktop settings and the tray live as long as the root, signed in or not.
    _desktop = _options.createDesktopController
                   ? _options.createDesktopController(_options.messenger)
                   : platformDesktopController(_options, _options.messenger);
    _tray = std::make_unique<tray::TrayIcon>(_desktop->trayAvailable());
    connect(_tray.get(), &tray::TrayIcon::showRequested, this, [this] { _desktop->showWindow(); });
    connect(_tray.get(), &tray::TrayIcon::toggleRequested, this, [this] {
        if (HomeShell* shell = _homeShell()) {
            shell->runConnectButtonAction();
        }
    });
    connect(_tray.get(), &tray::TrayIcon::quitRequested, this, [this] { _desktop->quit(); });
    connect(_desktop.get(), &core::DesktopController::changed, this,
            &QuorvaneApp::_handleDesktopChanged);
    connect(_desktop.get(), &core::DesktopController::hiddenToTray, this, [this] {
        if (_desktop->takeTrayHint()) {
            _tray->showHint();
        }
    });
    (void)_desktop->load();

    // 3. Restore the stored sign-in once the window has its first frame (the bootstrap screen),
    //    even when the store answers at once; the screens follow the notifications.
    QTimer::singleShot(0, this, [this] { (void)_sessionController->bootstrap(); });
}

QuorvaneApp::~QuorvaneApp() {
    if (_options.lifecycle != nullptr) {
        disconnect(_options.lifecycle, nullptr, this, nullptr);
    }
    // Screens (also one still waiting for deleteLater) go before the controller they read.
    _screen = nullptr;
    _snacks = nullptr;
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    _tray.reset();
    _desktop->dispose();
    _desktop.reset();
    if (_ownsSessionController) {
        _sessionController->dispose();
    }
    _sessionController.reset();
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
            home.desktop = _desktop.get();
            auto* shell = new HomeShell(*_sessionController, *_snacks, std::move(home));
            connect(shell, &HomeShell::synced, this, &QuorvaneApp::_syncTray);
            return shell;
        }
    }
    return nullptr;
}

QWidget* QuorvaneApp::buildForcedUpdate() {
    update::UpdateScreenOptions options = _options.update;
    options.baseUrl = _sessionController->apiClient().baseUrl();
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
    const core::SessionController& controller = *_sessionController;
    const RootScreen next =
        selectRootScreen(controller.isBootstrapping(), controller.forceUpgradeRequired(),
                         controller.session().has_value());
    if (next == _currentScreen && _screen != nullptr) {
        _syncTray();
        return;
    }
    QWidget* previous = _screen;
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
    _syncTray();
    emit screenChanged(next);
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
    }
    _tray->sync(inputs);
}

void QuorvaneApp::_handleDesktopChanged() {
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
    if (shouldRefreshOnResume(state, controller.session().has_value(), controller.isRefreshing())) {
        (void)_sessionController->refreshDashboard();
    }
}

}  // namespace quorvane::ui
