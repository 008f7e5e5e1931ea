#include "features/shell/home_shell.h"

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <exception>

#include "core/desktop_controller.h"
#include "core/device_identity.h"
#include "core/network_guard.h"
#include "core/region_preferences.h"
#include "core/session_controller.h"
#include "engine/platform/platform_services.h"
#include "features/account/settings_screen.h"
#include "features/connect/connect_screen.h"
#include "features/devices/devices_screen.h"
#include "features/locations/locations_screen.h"
#include "features/reconnect/reconnector.h"
#include "features/shell/home_chrome.h"
#include "features/shell/page_controls.h"
#include "features/shell/page_stack.h"
#include "features/shell/pull_to_refresh.h"
#include "features/update/update_screen.h"
#include "styles/app_theme.h"
#include "widgets/app_backdrop.h"
#include "widgets/card.h"
#include "widgets/controller_feedback.h"
#include "widgets/filled_button.h"
#include "widgets/labels.h"
#include "widgets/progress_ring.h"
#include "widgets/snack_overlay.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {

using namespace home;

namespace {

std::shared_ptr<platform::PreferencesStore> storeOf(const HomeShellOptions& options) {
    return options.store ? options.store : platform::PlatformServices::preferencesStore();
}

}  // namespace

HomeShell::HomeShell(core::SessionController& controller, SnackOverlay& snacks,
                     HomeShellOptions options, QWidget* parent)
    : QWidget(parent),
      _controller(controller),
      _options(std::move(options)),
      _snacks(snacks),
      _feedback(std::make_unique<ControllerFeedback>(snacks)),
      _deviceNameField(std::make_unique<TextValue>()),
      _fingerprintField(std::make_unique<TextValue>()) {
    // 1. The connection controller of this signed-in period. Its resolver reads the fingerprint
    //    at the moment of each call.
    QPointer<HomeShell> guard(this);
    core::SessionController* session = &_controller;
    core::ConnectionController::NodeResolver resolver =
        [guard, session](core::NodeRecord node, core::ConnectionPreferences,
                         bool forceReassign) -> QCoro::Task<core::NodeRecord> {
        const QString fingerprint = guard ? guard->_fingerprintField->text().trimmed() : QString();
        auto pending = session->resolveConnectionNode(std::move(node), fingerprint, forceReassign);
        co_return co_await std::move(pending);
    };
    if (_options.engine) {
        _connectionController = std::make_unique<core::ConnectionController>(
            std::move(resolver), storeOf(_options), _options.engine, _options.connectionTimings);
    } else {
        _connectionController = std::make_unique<core::ConnectionController>(
            std::move(resolver), storeOf(_options), _options.messenger, _options.connectionTimings);
    }
    // The favourite regions go with the controller; both region pages show the same ones.
    core::RegionPreferences::attachedTo(*_connectionController, storeOf(_options));

    // The desktop settings: the root's, or the shell's own where it runs without one.
    _desktop = _options.desktop;
    if (_desktop == nullptr) {
        core::DesktopControllerOptions desktop;
        desktop.store = storeOf(_options);
        _ownedDesktop = std::make_unique<core::DesktopController>(std::move(desktop));
        _desktop = _ownedDesktop.get();
        (void)_ownedDesktop->load();
    }

    // Listens to the connection before the shell does, so a loss and the first try announced
    // for it reach the screen in one notification.
    _reconnector = std::make_unique<reconnect::Reconnector>(*_connectionController, *_desktop,
                                                            _options.reconnectDelay);

    // The widgets, built once.
    _titleBar = new HomeTitleBar;
    connect(_titleBar->refreshButton(), &QAbstractButton::clicked, this,
            [this] { (void)refreshAll(); });

    auto* loadingContent = new QWidget;
    auto* loadingRow = new QHBoxLayout(loadingContent);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(12);
    loadingRow->addWidget(new ProgressRing(20, palette::kAccent, 2.4));
    loadingRow->addWidget(makeLabel(QStringLiteral("正在拉取最新状态..."), TextRole::BodyMedium,
                                    Weight::SemiBold, palette::kInk),
                          1);
    _loadingCard = new HeroCard(QStringLiteral("正在打开主页"),
                                QStringLiteral("正在同步当前设备的账号、套餐和地区信息。"), nullptr,
                                loadingContent);

    auto* errorContent = new QWidget;
    auto* errorColumn = new QVBoxLayout(errorContent);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(16);
    errorColumn->addWidget(makeLabel(
        QStringLiteral("服务恢复后，请刷新重试；如果登录状态已失效，软件会自动回到登录页。"),
        TextRole::BodyMedium, std::nullopt, palette::kInk));
    _errorRefresh = new FilledButton(QStringLiteral("刷新"));
    connect(_errorRefresh, &QPushButton::clicked, this, [this] { _refreshDashboard(); });
    errorColumn->addWidget(_errorRefresh);
    _errorCard = new HeroCard(QStringLiteral("主页需要刷新"), QString(), nullptr, errorContent);

    // The shell's own view sits at the bottom of the stack of pages opened on top of it.
    auto* base = new QWidget;
    _pageStack = new PageStack(base);

    // A page is built when it is first shown: each one costs its widgets, its measured texts and
    // its memory (the locations page a row per region), and many users never open some of them.
    _pages = new QStackedWidget;
    _ensurePage(0);

    _bodyStack = new QStackedWidget;
    _bodyStack->addWidget(centeredColumn(_loadingCard, 420, QMargins(24, 24, 24, 24), false));
    _bodyStack->addWidget(centeredColumn(_errorCard, 420, QMargins(24, 24, 24, 24), true));
    _bodyStack->addWidget(_pages);

    _navigation = new HomeNavigationBar;
    connect(_navigation, &HomeNavigationBar::destinationChosen, this,
            &HomeShell::selectDestination);

    auto* layout = new QVBoxLayout(base);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_titleBar);
    layout->addWidget(new AppBackdrop(_bodyStack), 1);
    layout->addWidget(_navigation);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_pageStack);

    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_F5), QKeySequence(QStringLiteral("Ctrl+R"))}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { _refreshDashboard(); });
    }

    // 2. and 3. This computer's platform and the name it starts with.
    _platform = QStringLiteral("windows");
    _deviceNameField->setText(seededDeviceName(_platform));

    // 4. The fingerprint loads on its own.
    (void)_restoreDeviceIdentity();

    // 5. Session changes first, then their feedback; the shell redraws after both.
    connect(&_controller, &core::SessionController::changed, this, [this] {
        _handleSessionChanged();
        _handleControllerFeedback();
        sync();
    });
    connect(_connectionController.get(), &core::ConnectionController::changed, this, [this] {
        _handleConnectionFeedback();
        // The elevated copy waits for this client to end before it takes the user's lock.
        if (_connectionController->isRelaunchingElevated() && !_quitForRelaunch) {
            _quitForRelaunch = true;
            _desktop->quit();
        }
        sync();
    });
    connect(_desktop, &core::DesktopController::changed, this, &HomeShell::sync);
    connect(_reconnector.get(), &reconnect::Reconnector::changed, this, &HomeShell::sync);
    if (_options.networkGuard != nullptr) {
        connect(_options.networkGuard, &core::NetworkGuard::changed, this, &HomeShell::sync);
    }

    // 6. The connection controller and the host's state.
    _connectionController->bootstrap();
    (void)_connectionController->refreshNativePreparation();
    (void)_connectionController->refreshNativeStatus();
    (void)_connectionController->refreshGlobalModeAccess();

    // 7. A shell that opens without a dashboard fetches one.
    if (!_controller.dashboard().has_value() && !_controller.isRefreshing()) {
        (void)_controller.refreshDashboard();
    }
    sync();
    // A dashboard that was already there when the shell opened (a restored sign-in) is handled
    // as if it had just arrived, so its nodes and this device's seat do not wait for the next
    // change of the session.
    _handleSessionChanged();
}

HomeShell::~HomeShell() {
    _reconnector.reset();
    _mounted = false;
    // 1. Hear nothing more from the session controller.
    disconnect(&_controller, nullptr, this, nullptr);
    // 2. The pages, those on top included, read the connection controller, so they go before
    //    it; then the controller stops its poll and drops its listeners.
    delete _pageStack;
    _pageStack = nullptr;
    _bodyStack = nullptr;
    _connectionController->dispose();
    _connectionController.reset();
    if (_ownedDesktop) {
        _ownedDesktop->dispose();
        _ownedDesktop.reset();
    } else {
        disconnect(_desktop, nullptr, this, nullptr);
    }
    // 3. The shared texts go last.
    _deviceNameField.reset();
    _fingerprintField.reset();
}

PullToRefresh* HomeShell::pageArea(int index) const {
    const int destination = normalizedDestination(index);
    // Asking for a page is as good as needing it: built now if it is not yet. The shell itself
    // is never const; only the accessors are.
    const_cast<HomeShell*>(this)->_ensurePage(destination);
    return _pageAreas[static_cast<std::size_t>(destination)];
}

locations::LocationsScreen* HomeShell::locationsScreen() const {
    const_cast<HomeShell*>(this)->_ensurePage(1);
    return _locationsScreen;
}

devices::DevicesScreen* HomeShell::devicesScreen() const {
    const_cast<HomeShell*>(this)->_ensurePage(2);
    return _devicesScreen;
}

settings::SettingsScreen* HomeShell::settingsScreen() const {
    const_cast<HomeShell*>(this)->_ensurePage(3);
    return _settingsScreen;
}

bool HomeShell::isPageBuilt(int index) const {
    return _pageAreas[static_cast<std::size_t>(normalizedDestination(index))] != nullptr;
}

void HomeShell::_ensurePage(int index) {
    if (_mounted && _pageAreas[static_cast<std::size_t>(index)] == nullptr) {
        _buildPage(index);
    }
}

void HomeShell::_buildPage(int index) {
    QWidget* page = nullptr;
    switch (index) {
        case 0:
            page = _connectScreen = new connect::ConnectScreen(_controller, *_connectionController);
            connect(_connectScreen, &connect::ConnectScreen::restoreNetworkRequested, this,
                    &HomeShell::restoreNetwork);
            break;
        case 1:
            page = _locationsScreen =
                new locations::LocationsScreen(_controller, *_connectionController);
            break;
        case 2:
            page = _devicesScreen = new devices::DevicesScreen(
                _controller, *_deviceNameField, *_fingerprintField,
                [this](const QString& platform) { setPlatform(platform); });
            connect(_devicesScreen, &devices::DevicesScreen::identityRetryRequested, this,
                    &HomeShell::retryDeviceIdentity);
            break;
        default:
            page = _settingsScreen = new settings::SettingsScreen(
                _controller, *_connectionController, *_desktop, *_pageStack);
            _settingsScreen->setNetworkGuard(_options.networkGuard);
            connect(_settingsScreen, &settings::SettingsScreen::signOutRequested, this,
                    [this] { (void)signOut(); });
            connect(_settingsScreen, &settings::SettingsScreen::updateRequested, this, [this] {
                update::UpdateScreenOptions options;
                options.baseUrl = _controller.apiClient().baseUrl();
                options.downloadEnded = _options.updateDownloadEnded;
                _pageStack->open(QStringLiteral("检查更新"),
                                 new update::UpdateScreen(false, std::move(options)));
            });
            break;
    }
    auto* area = new PullToRefresh(pageColumn(page));
    connect(area, &PullToRefresh::refreshRequested, this, [this] { _refreshDashboard(); });
    const auto& dashboard = _controller.dashboard();
    area->setEnabledPull(dashboard.has_value());
    area->setRefreshing(dashboard.has_value() && _controller.isRefreshing());
    _pageAreas[static_cast<std::size_t>(index)] = area;
    _pages->addWidget(area);
    _syncPage(index);
}

HomeBody HomeShell::body() const {
    return homeBody(_controller.dashboard().has_value(), _controller.errorMessage());
}

bool HomeShell::isCurrentDeviceRegistered() const {
    const auto& dashboard = _controller.dashboard();
    return dashboard.has_value() &&
           home::isCurrentDeviceRegistered(*dashboard, _fingerprintField->text());
}

void HomeShell::setPlatform(const QString& platform) {
    _platform = platform;
    sync();
}

void HomeShell::selectDestination(int index) {
    const int chosen = normalizedDestination(index);
    if (chosen != _selectedIndex) {
        _connectionError.reset();
    }
    _selectedIndex = chosen;
    _ensurePage(_selectedIndex);
    sync();
    if (destinationQueriesHost(_selectedIndex)) {
        (void)_connectionController->refreshNativePreparation();
        (void)_connectionController->refreshNativeStatus();
    }
    // The login entry may have been changed outside the client since it was read.
    if (_selectedIndex == 3) {
        _desktop->refreshAutostart();
    }
}

connect::ConnectScreenInputs HomeShell::_connectScreenInputs() const {
    connect::ConnectScreenInputs inputs;
    if (const auto& dashboard = _controller.dashboard()) {
        inputs.dashboard = *dashboard;
    }
    inputs.fingerprintReady = _fingerprintReady;
    inputs.deviceRegistered = isCurrentDeviceRegistered();
    // A reconnect under way (or the reason it stopped) is what the status line says.
    inputs.connectionError =
        _reconnector->statusText() ? _reconnector->statusText() : _connectionError;
    inputs.fingerprintFailed = _fingerprintFailed;
    if (const core::NetworkGuard* guard = _options.networkGuard) {
        inputs.networkBlocked = guard->isBlocked();
        inputs.networkBlockedSinceStart = guard->blockedSinceStart();
        inputs.restoringNetwork = guard->isBusy() || (_connectionController->isBusy() &&
                                                      _connectionController->snapshot().stage ==
                                                          core::ConnectionStage::disconnecting);
    }
    return inputs;
}

bool HomeShell::connectButtonHasAction() const {
    return connect::connectButtonAction(connect::readConnectInputs(
               *_connectionController, _connectScreenInputs())) != connect::ConnectAction::None;
}

void HomeShell::runConnectButtonAction() {
    if (!_mounted || !_controller.dashboard().has_value()) {
        return;
    }
    const auto action = connect::connectButtonAction(
        connect::readConnectInputs(*_connectionController, _connectScreenInputs()));
    connect::runConnectAction(*_connectionController, action);
}

void HomeShell::_maybeAutoConnect() {
    if (!_mounted || !_desktop->autoConnectPending()) {
        return;
    }
    const core::ConnectionController& connection = *_connectionController;
    const auto action = connect::connectButtonAction(
        connect::readConnectInputs(connection, _connectScreenInputs()));
    AutoConnectInputs inputs;
    inputs.settingsLoaded = _desktop->isLoaded();
    inputs.enabled = _desktop->preferences().autoConnect || _options.connectGlobalOnStart;
    inputs.hasDashboard = _controller.dashboard().has_value();
    inputs.deviceRegistered = isCurrentDeviceRegistered();
    inputs.isRestoring = connection.isRestoring();
    inputs.isBusy = connection.isBusy();
    inputs.hasSelectedNode = connection.selectedNode().has_value();
    inputs.stage = connection.snapshot().stage;
    inputs.buttonToggles = action == connect::ConnectAction::Toggle;
    inputs.buttonAsksPermission = action == connect::ConnectAction::RequestPermission;
    switch (autoConnectStep(inputs)) {
        case AutoConnectStep::Wait:
            return;
        case AutoConnectStep::Skip:
            _desktop->settleAutoConnect();
            return;
        case AutoConnectStep::Connect:
            break;
    }
    // Settled first, so this is the one attempt of the run; the connect starts once the current
    // notification has reached everyone. A failure is shown as any failed connect is.
    _desktop->settleAutoConnect();
    QTimer::singleShot(0, this, [this] {
        if (_mounted && _options.connectGlobalOnStart) {
            _connectionController->updateProxyMode(core::ProxyMode::global);
        }
        if (_mounted) {
            (void)_connectionController->connect();
        }
    });
}

void HomeShell::_refreshDashboard() {
    retryDeviceIdentity();
    if (!_controller.isRefreshing()) {
        (void)_controller.refreshDashboard();
    }
}

QCoro::Task<void> HomeShell::refreshAll() {
    retryDeviceIdentity();
    QPointer<HomeShell> self(this);
    core::SessionController* session = &_controller;
    auto dashboard = session->refreshDashboard();
    co_await std::move(dashboard);
    if (!self || !self->_mounted) {
        co_return;
    }
    auto preparation = self->_connectionController->refreshNativePreparation();
    co_await std::move(preparation);
    if (!self || !self->_mounted) {
        co_return;
    }
    auto status = self->_connectionController->refreshNativeStatus();
    co_await std::move(status);
}

QString HomeShell::signOutDisconnectFailedText() {
    return QStringLiteral("退出登录失败：连接未能断开，请稍后再试或先断开连接。");
}

QCoro::Task<void> HomeShell::signOut() {
    if (!_mounted || _signingOut) {
        co_return;
    }
    _signingOut = true;
    _feedback->newAttempt();
    sync();
    QPointer<HomeShell> self(this);
    core::ConnectionController* connection = _connectionController.get();
    const auto live = [connection] {
        const auto isLive = [](core::ConnectionStage stage) {
            return stage != core::ConnectionStage::disconnected;
        };
        return isLive(connection->snapshot().stage) ||
               (connection->nativeStatus() && isLive(connection->nativeStatus()->stage));
    };
    // A blocked network is the end of a connection too: signing out gives it back.
    const bool blocked = _options.networkGuard != nullptr && _options.networkGuard->isBlocked();
    const bool hadConnection = live() || connection->isBusy() || blocked;
    if (hadConnection) {
        auto leaving = connection->disconnect();
        co_await std::move(leaving);
        if (!self || !self->_mounted) {
            co_return;
        }
        if (live()) {
            // Signed out with the tunnel still up, no screen would show it any more.
            _signingOut = false;
            _snacks.showMessage(signOutDisconnectFailedText());
            sync();
            co_return;
        }
    }
    _signOutEndedConnection = hadConnection;
    core::SessionController* session = &_controller;
    auto clearing = session->clearSession();
    co_await std::move(clearing);
    // On success the shell is on its way out; on failure the session controller's error says why.
    if (self && self->_mounted) {
        self->_signingOut = false;
        self->sync();
    }
}

void HomeShell::restoreNetwork() {
    if (_mounted) {
        (void)_connectionController->disconnect();
    }
}

QCoro::Task<void> HomeShell::_restoreDeviceIdentity() {
    if (_fingerprintReady || _fingerprintLoading) {
        co_return;
    }
    _fingerprintLoading = true;
    QPointer<HomeShell> self(this);
    core::DeviceIdentity identity(storeOf(_options));
    QString fingerprint;
    bool failed = false;
    try {
        auto pending = identity.loadOrCreateFingerprint();
        fingerprint = co_await std::move(pending);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self || !self->_mounted) {
        co_return;
    }
    _fingerprintLoading = false;
    if (failed) {
        // Without a fingerprint the device cannot be registered. The store's own words mean
        // nothing to the user; this says what is held up and how to try again, which the next
        // refresh and the devices page's button do.
        _fingerprintFailed = true;
        _snacks.showMessage(
            QStringLiteral("无法读取本机设备标识，设备暂时不能登记。请下拉刷新或在“设备”页重试。"));
        sync();
        co_return;
    }
    _fingerprintFailed = false;
    _fingerprintField->setText(fingerprint);
    _controller.setCurrentDeviceFingerprint(fingerprint);
    _fingerprintReady = true;
    sync();
    (void)_ensureCurrentDeviceRegistered();
}

void HomeShell::retryDeviceIdentity() {
    if (_fingerprintFailed) {
        (void)_restoreDeviceIdentity();
    }
}

QCoro::Task<void> HomeShell::_ensureCurrentDeviceRegistered() {
    const QString fingerprint = _fingerprintField->text().trimmed();
    const auto& dashboard = _controller.dashboard();
    if (!_mounted || !dashboard.has_value() || !_fingerprintReady || fingerprint.isEmpty() ||
        _registeringDevice) {
        co_return;
    }
    // One registration at a time: the user's own from the devices page goes first.
    if (_devicesScreen != nullptr && _devicesScreen->isRegistering()) {
        co_return;
    }
    if (home::isCurrentDeviceRegistered(*dashboard, fingerprint)) {
        // The seat is held: whatever was tried before is settled. Should the device be removed
        // later, the set of devices may be the very one of the first attempt (it was the only
        // device), and that must not stop this installation from taking its seat again.
        _lastRegistrationKey.reset();
        co_return;
    }
    const QString key = registrationKey(*dashboard, fingerprint);
    if (_lastRegistrationKey == key) {
        co_return;
    }
    _lastRegistrationKey = key;
    _registeringDevice = true;
    // The devices page's button waits while this runs.
    _syncPage(2);
    const QString deviceName = automaticDeviceName(_deviceNameField->text(), _platform);

    QPointer<HomeShell> self(this);
    core::SessionController* session = &_controller;
    std::exception_ptr failure;
    try {
        auto pending = session->ensureCurrentDeviceRegistered(fingerprint, deviceName, _platform);
        co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->_registeringDevice = false;
        self->_syncPage(2);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void HomeShell::_handleSessionChanged() {
    const auto& dashboard = _controller.dashboard();
    if (!dashboard.has_value()) {
        return;
    }
    (void)_ensureCurrentDeviceRegistered();

    const int generation = ++_sessionChangeGeneration;
    // The dashboard of this moment, kept for when the user's stored state has been adopted.
    auto remembered = std::make_shared<core::DashboardState>(*dashboard);
    QPointer<HomeShell> self(this);
    auto adopt = [](QPointer<HomeShell> self, int generation,
                    std::shared_ptr<core::DashboardState> remembered) -> QCoro::Task<void> {
        auto pending = self->_connectionController->adoptUser(remembered->profile.id);
        co_await std::move(pending);
        if (!self || !self->_mounted || self->_sessionChangeGeneration != generation) {
            co_return;
        }
        std::optional<core::NodeRecord> recommended;
        if (remembered->assignedNode.has_value()) {
            recommended = remembered->assignedNode->node;
        }
        self->_connectionController->syncNodes(remembered->nodes, recommended);
    };
    (void)adopt(self, generation, std::move(remembered));
}

void HomeShell::_handleControllerFeedback() {
    if (!_mounted) {
        return;
    }
    _feedback->show(_controller.errorMessage(), _controller.noticeMessage());
}

void HomeShell::_handleConnectionFeedback() {
    if (!_mounted) {
        return;
    }
    const core::ConnectionController& connection = *_connectionController;
    if (!connection.errorMessage().has_value()) {
        // A new attempt has started, or the failure was replaced by success.
        _connectionError.reset();
    }
    if (connection.failureCount() == _connectionFailuresShown) {
        return;
    }
    _connectionFailuresShown = connection.failureCount();
    if (connection.errorMessage().has_value()) {
        _connectionError = connection.errorMessage();
        // The tries of a reconnect are counted on the status line, not told one by one.
        const bool reconnectTry =
            _reconnector->isActive() &&
            _connectionError != core::ConnectionController::connectionLostText();
        if (!reconnectTry) {
            _snacks.showMessage(*_connectionError);
        }
    }
}

void HomeShell::sync() {
    if (!_mounted) {
        return;
    }
    const auto& dashboard = _controller.dashboard();
    _titleBar->setTexts(_titleForIndex(_selectedIndex), _subtitleForIndex(_selectedIndex));
    _titleBar->refreshButton()->setEnabled(!_controller.isRefreshing());
    _navigation->setSelectedIndex(_selectedIndex);

    switch (body()) {
        case HomeBody::Loading:
            _bodyStack->setCurrentIndex(0);
            break;
        case HomeBody::Error:
            _errorCard->setSubtitle(_controller.errorMessage().value_or(QString()));
            _errorRefresh->setEnabled(!_controller.isRefreshing());
            _bodyStack->setCurrentIndex(1);
            break;
        case HomeBody::Pages:
            _bodyStack->setCurrentIndex(2);
            break;
    }
    _ensurePage(_selectedIndex);
    if (PullToRefresh* shown = _pageAreas[static_cast<std::size_t>(_selectedIndex)]) {
        _pages->setCurrentWidget(shown);
    }
    for (PullToRefresh* area : _pageAreas) {
        if (area != nullptr) {
            area->setEnabledPull(dashboard.has_value());
            area->setRefreshing(dashboard.has_value() && _controller.isRefreshing());
        }
    }
    for (int index = 0; index < kDestinationCount; ++index) {
        _syncPage(index);
    }
    _maybeAutoConnect();
    emit synced();
}

void HomeShell::_syncPage(int index) {
    const auto& dashboard = _controller.dashboard();
    // A page not built yet gets the state of its moment when it is.
    if (!_mounted || !dashboard.has_value() ||
        _pageAreas[static_cast<std::size_t>(index)] == nullptr) {
        return;
    }
    switch (index) {
        case 0:
            _connectScreen->sync(_connectScreenInputs());
            break;
        case 1: {
            std::optional<core::NodeRecord> recommended;
            if (dashboard->assignedNode.has_value()) {
                recommended = dashboard->assignedNode->node;
            }
            _locationsScreen->sync(recommended);
            break;
        }
        case 2: {
            devices::DevicesScreenInputs deviceInputs;
            deviceInputs.dashboard = *dashboard;
            deviceInputs.fingerprintReady = _fingerprintReady;
            deviceInputs.platform = _platform;
            deviceInputs.registeringAutomatically = _registeringDevice;
            deviceInputs.fingerprintFailed = _fingerprintFailed;
            _devicesScreen->sync(deviceInputs);
            break;
        }
        default:
            _settingsScreen->sync(*dashboard, _signingOut);
            break;
    }
}

}  // namespace quorvane::ui
