// The whole road of a connection in one process, with real parts only: the reference account
// service as its own process with demo data, the session controller signing in, the home shell
// registering this installation, the connect page's button pressed like a user would, the tunnel
// host on its platform thread with the stand-in core, the probe through the core to a local
// HTTPS page, and GNOME proxy settings in a temporary key file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <QPushButton>
#include "account_service_process.h"
#include "app.h"
#include "backend_harness.h"
#include "core/api_client.h"
#include "core/desktop_controller.h"
#include "core/network_guard.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "engine/messenger/binary_messenger.h"
#include "features/account/settings_screen.h"
#include "features/connect/connect_button.h"
#include "features/connect/connect_screen.h"
#include "features/shell/home_shell.h"
#include "features/tray/tray_icon.h"
#include "host/tunnel/system_proxy.h"
#include "host/tunnel_host.h"
#include "styles/app_theme.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/scripted_http_server.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"
#include "widgets/snack_overlay.h"
#include "widgets/surfaces.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// Everything of the road up to a connect page ready to connect: the service, the host side as
// the host program sets it up, and the signed-in application side with its home shell.
class HomeRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        port = harness->freePort();
        harness->setCoreBehaviour("", port);
        harness->setSystemProxy({false, ""});
        const auto installation = harness->makeInstallation(true);
        tunnel::TunnelTimings timings;
        timings.startGrace = 100ms;
        host = std::make_unique<host::TunnelHost>(
            harness->makePlatform(installation, harness->probeTargetUrl(), port), timings);
        host->clearStaleProxy();
        host->serve(messenger);

        // The application side, signed in with the demo account.
        core::SessionControllerOptions options;
        options.apiClient = std::make_shared<core::ApiClient>(service.baseUrl(), 5s, 5s, 5s);
        options.storage = std::make_shared<core::SessionStorage>(
            std::make_shared<core::PreferencesSessionStorageBackend>(store),
            std::make_shared<FakeDataProtection>());
        controller = std::make_unique<core::SessionController>(options);
        waitForTask(
            controller->login(QStringLiteral("demo@quorvane.local"), service.demoPassword()));
        ASSERT_TRUE(controller->dashboard().has_value())
            << controller->errorMessage()->toStdString();
        ASSERT_TRUE(controller->dashboard()->devices.isEmpty());

        window.resize(430, 860);
        ui::applyAppTheme(&window, ui::appTheme());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        snacks = new ui::SnackOverlay(&window);
    }

    void openShell(ui::home::HomeShellOptions shellOptions = {}) {
        shellOptions.messenger = &messenger;
        shellOptions.store = store;
        shell = new ui::HomeShell(*controller, *snacks, shellOptions);
        window.layout()->addWidget(shell);
        window.show();
        page = shell->connectScreen();
        button = page->connectButton();
    }

    void TearDown() override {
        delete shell;
        if (controller) {
            controller->dispose();
        }
        if (host) {
            host->shutDown();
            EXPECT_FALSE(harness->systemProxy().enabled);
        }
    }

    AccountServiceProcess service;
    std::shared_ptr<void> trust = ScriptedHttpServer::trustTestCertificateAuthority();
    std::unique_ptr<BackendHarness> harness = MakeBackendHarness();
    int port = 0;
    messenger::BinaryMessenger messenger;
    std::unique_ptr<host::TunnelHost> host;
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::unique_ptr<core::SessionController> controller;
    QWidget window;
    ui::SnackOverlay* snacks = nullptr;
    ui::HomeShell* shell = nullptr;
    ui::connect::ConnectScreen* page = nullptr;
    ui::connect::ConnectButton* button = nullptr;
};

TEST_F(HomeRoad, SignsInRegistersConnectsAndDisconnectsForReal) {
    openShell();

    // This installation takes a seat on its own, once.
    ASSERT_TRUE(waitUntil([&] { return shell->isCurrentDeviceRegistered(); }, 20s))
        << controller->errorMessage().value_or("").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !shell->isRegisteringDevice(); }));
    for (int i = 0; i < 2; ++i) {
        waitForTask(shell->refreshAll());
    }
    ASSERT_EQ(controller->dashboard()->devices.size(), 1);
    EXPECT_EQ(controller->dashboard()->devices.first().deviceName, "WINDOWS device");

    ASSERT_TRUE(waitUntil([&] { return button->text() == "立即连接" && button->isInteractive(); }))
        << button->text().toStdString();
    // The account service is a child of this process too; the core comes on top of it.
    const std::size_t childrenBefore = harness->childProcessIds().size();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button->text() == "断开连接"; }, 30s))
        << page->statusLine()->text().toStdString();
    EXPECT_EQ(button->look(), ui::connect::ConnectLook::Connected);
    EXPECT_EQ(page->hero()->title(), "已连接");
    const SystemProxyState on = harness->systemProxy();
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.server, tunnel::kOurProxyServer);
    EXPECT_EQ(harness->childProcessIds().size(), childrenBefore + 1);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button->text() == "立即连接"; }, 20s))
        << page->statusLine()->text().toStdString();
    EXPECT_FALSE(harness->systemProxy().enabled);
    // No core is left running.
    ASSERT_TRUE(
        waitUntil([&] { return harness->childProcessIds().size() == childrenBefore; }, 10s));
}

TEST_F(HomeRoad, TheCoreDyingUnderAConnectionTakesTheProxyAwayAndThePollShowsConnectAgain) {
    ui::home::HomeShellOptions options;
    // The status poll comes sooner than every eight seconds, and only after the proxy is off.
    options.connectionTimings.statusPollInterval = 1500ms;
    // Nothing connects again on its own here.
    core::DesktopPreferences desktopPreferences;
    desktopPreferences.autoReconnect = false;
    store->values.insert(QString::fromLatin1(core::DesktopPreferences::kKey),
                         desktopPreferences.toJson());
    openShell(options);
    ASSERT_TRUE(
        waitUntil([&] { return button->text() == "立即连接" && button->isInteractive(); }, 20s))
        << button->text().toStdString();
    const auto childrenBefore = harness->childProcessIds();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button->text() == "断开连接"; }, 30s))
        << page->statusLine()->text().toStdString();
    ASSERT_TRUE(harness->systemProxy().enabled);
    std::vector<std::uint32_t> cores;
    for (const auto child : harness->childProcessIds()) {
        if (std::find(childrenBefore.begin(), childrenBefore.end(), child) ==
            childrenBefore.end()) {
            cores.push_back(child);
        }
    }
    ASSERT_EQ(cores.size(), 1u);

    harness->killProcess(cores.front());
    // The browser is not left pointing at a dead port until the next poll...
    ASSERT_TRUE(waitUntil([&] { return !harness->systemProxy().enabled; }, 10s));
    // ...and the poll that follows brings the page back to where the user can connect again.
    ASSERT_TRUE(waitUntil([&] { return button->text() == "立即连接"; }, 20s))
        << page->statusLine()->text().toStdString();
    EXPECT_NE(page->hero()->title(), "已连接");
    EXPECT_EQ(controller->session().has_value(), true);
    // And it says why, once.
    const QString lost = QStringLiteral("连接已断开：代理内核意外退出，请重新连接。");
    EXPECT_EQ(page->statusLine()->text(), lost);
    int told = 0;
    for (const ui::SnackMessage& message : snacks->history() + snacks->pending()) {
        told += message.text == lost ? 1 : 0;
    }
    EXPECT_EQ(told, 1);
}

// The same road through the application root, as the host program runs it: the root owns the
// session controller, shows the screens and the tray, and hears the host's news.
class RootRoad : public HomeRoad {
protected:
    void openApp(std::chrono::milliseconds statusPoll = 8s, bool autoReconnect = true,
                 bool blockOnDrop = false) {
        core::DesktopPreferences desktopPreferences;
        desktopPreferences.autoReconnect = autoReconnect;
        desktopPreferences.blockOnDrop = blockOnDrop;
        store->values.insert(QString::fromLatin1(core::DesktopPreferences::kKey),
                             desktopPreferences.toJson());
        ui::QuorvaneAppOptions options;
        // The fixture's signed-in controller becomes the root's.
        options.createSessionController = [this] { return std::move(controller); };
        options.messenger = &messenger;
        options.preferencesStore = store;
        options.connectionTimings.statusPollInterval = statusPoll;
        options.createDesktopController = [this](messenger::BinaryMessenger* channel) {
            core::DesktopControllerOptions desktop;
            desktop.store = store;
            desktop.messenger = channel;
            return std::make_unique<core::DesktopController>(std::move(desktop));
        };
        app = std::make_unique<ui::QuorvaneApp>(std::move(options));
        app->resize(430, 860);
        app->show();
    }

    ui::HomeShell* home() const { return qobject_cast<ui::HomeShell*>(app->currentScreenWidget()); }

    // Signed in, this installation registered, the round button ready to connect.
    ui::connect::ConnectButton* readyToConnect() {
        if (!waitUntil([&] { return home() != nullptr && home()->isCurrentDeviceRegistered(); },
                       20s)) {
            return nullptr;
        }
        ui::connect::ConnectButton* round = home()->connectScreen()->connectButton();
        if (!waitUntil([&] { return round->text() == "立即连接" && round->isInteractive(); },
                       20s)) {
            return nullptr;
        }
        return round;
    }

    // Connects with the round button, then kills the one core that started: the children of
    // the test before the connect, and the killed core. Fails the test when it cannot.
    struct KilledCore {
        std::vector<std::uint32_t> childrenBefore;
        std::uint32_t core = 0;
    };
    std::optional<KilledCore> connectThenKillTheCore(ui::connect::ConnectButton* round) {
        KilledCore killed{harness->childProcessIds()};
        QTest::mouseClick(round, Qt::LeftButton);
        if (!waitUntil([&] { return round->text() == "断开连接"; }, 30s)) {
            ADD_FAILURE() << "no connection";
            return std::nullopt;
        }
        const auto cores = coresBeyond(killed.childrenBefore);
        if (cores.size() != 1u) {
            ADD_FAILURE() << cores.size() << " cores";
            return std::nullopt;
        }
        killed.core = cores.front();
        harness->killProcess(killed.core);
        return killed;
    }

    std::vector<std::uint32_t> coresBeyond(const std::vector<std::uint32_t>& before) const {
        std::vector<std::uint32_t> cores;
        for (const auto child : harness->childProcessIds()) {
            if (std::find(before.begin(), before.end(), child) == before.end()) {
                cores.push_back(child);
            }
        }
        return cores;
    }

    bool snackShown(const QString& text) const {
        for (const ui::SnackMessage& message : app->snacks().history() + app->snacks().pending()) {
            if (message.text == text) {
                return true;
            }
        }
        return false;
    }

    void TearDown() override {
        app.reset();
        HomeRoad::TearDown();
    }

    std::unique_ptr<ui::QuorvaneApp> app;
};

TEST_F(RootRoad, SigningOutWhileConnectedEndsTheConnectionAndTheNextSignInStartsOneCore) {
    openApp();
    ui::connect::ConnectButton* round = readyToConnect();
    ASSERT_NE(round, nullptr);
    const auto childrenBefore = harness->childProcessIds();
    QTest::mouseClick(round, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return round->text() == "断开连接"; }, 30s));
    ASSERT_TRUE(harness->systemProxy().enabled);
    ASSERT_EQ(coresBeyond(childrenBefore).size(), 1u);

    home()->selectDestination(3);
    QTest::mouseClick(home()->settingsScreen()->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == ui::RootScreen::SignIn; }, 20s));
    // Proxy off and core gone before the sign-in screen came, and the user is told.
    EXPECT_FALSE(harness->systemProxy().enabled);
    ASSERT_TRUE(waitUntil([&] { return coresBeyond(childrenBefore).empty(); }, 10s));
    EXPECT_TRUE(snackShown(ui::QuorvaneApp::connectionEndedText()));
    EXPECT_EQ(app->tray().look(), ui::tray::TrayLook::Idle);

    // Signing in again offers a connect on an idle host; pressing it makes one core, not two.
    waitForTask(app->sessionController().login(QStringLiteral("demo@quorvane.local"),
                                               service.demoPassword()));
    round = readyToConnect();
    ASSERT_NE(round, nullptr);
    QTest::mouseClick(round, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return round->text() == "断开连接"; }, 30s));
    EXPECT_EQ(coresBeyond(childrenBefore).size(), 1u);
    EXPECT_EQ(app->tray().look(), ui::tray::TrayLook::Connected);
}

TEST_F(RootRoad, TheCoreDyingIsShownWithoutWaitingForThePoll) {
    // No poll tick comes during the test: only the host's own news can change the window. And
    // nothing connects again on its own.
    openApp(std::chrono::hours(1), false);
    ui::connect::ConnectButton* round = readyToConnect();
    ASSERT_NE(round, nullptr);
    const auto childrenBefore = harness->childProcessIds();
    QTest::mouseClick(round, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return round->text() == "断开连接"; }, 30s));
    ASSERT_EQ(app->tray().look(), ui::tray::TrayLook::Connected);
    const auto cores = coresBeyond(childrenBefore);
    ASSERT_EQ(cores.size(), 1u);

    harness->killProcess(cores.front());
    ASSERT_TRUE(waitUntil([&] { return round->text() == "立即连接"; }, 10s))
        << home()->connectScreen()->statusLine()->text().toStdString();
    EXPECT_FALSE(harness->systemProxy().enabled);
    EXPECT_EQ(app->tray().look(), ui::tray::TrayLook::Idle);
    EXPECT_EQ(home()->connectScreen()->statusLine()->text(),
              core::ConnectionController::connectionLostText());
}

TEST_F(RootRoad, AConnectionWhoseCoreDiedComesBackOnItsOwnToTheSameRegion) {
    openApp(std::chrono::hours(1));
    ui::connect::ConnectButton* round = readyToConnect();
    ASSERT_NE(round, nullptr);
    const QString region = *home()->connectionController().selectedNodeId();
    const auto killed = connectThenKillTheCore(round);
    ASSERT_TRUE(killed.has_value());
    // Down first (the proxy goes off with the core), then a new core and the proxy back.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto cores = coresBeyond(killed->childrenBefore);
            return cores.size() == 1 && cores.front() != killed->core &&
                   harness->systemProxy().enabled && round->text() == "断开连接";
        },
        30s))
        << home()->connectScreen()->statusLine()->text().toStdString();
    EXPECT_EQ(home()->connectionController().selectedNodeId(), region);
    EXPECT_EQ(home()->connectionController().snapshot().stage, core::ConnectionStage::connected);
    EXPECT_EQ(app->tray().look(), ui::tray::TrayLook::Connected);
}

// With "断线保护" on and no reconnect, a dead core leaves the real proxy setting on the local port
// (nothing listens there), the window and the tray say the network is blocked, and "恢复网络"
// gives it back.
TEST_F(RootRoad, WithTheKillSwitchALostCoreBlocksTheNetworkUntilTheUserRestoresIt) {
    openApp(std::chrono::hours(1), /*autoReconnect=*/false, /*blockOnDrop=*/true);
    ui::connect::ConnectButton* round = readyToConnect();
    ASSERT_NE(round, nullptr);
    ASSERT_TRUE(waitUntil([&] { return app->networkGuard().blockOnDrop(); }, 10s));
    const auto killed = connectThenKillTheCore(round);
    ASSERT_TRUE(killed.has_value());
    ui::connect::ConnectScreen* page = home()->connectScreen();
    ASSERT_TRUE(waitUntil(
        [&] {
            return page->blockCard()->isVisible() &&
                   app->tray().look() == ui::tray::TrayLook::Blocked &&
                   coresBeyond(killed->childrenBefore).empty();
        },
        20s));
    EXPECT_TRUE(harness->systemProxy().enabled);
    EXPECT_EQ(harness->systemProxy().server, tunnel::kOurProxyServer);
    EXPECT_EQ(app->tray().toolTip(), "quorvane · 网络已阻止（断线保护）");
    EXPECT_TRUE(app->tray().restoreAction()->isVisible());

    QTest::mouseClick(page->restoreNetworkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            return !page->blockCard()->isVisible() &&
                   app->tray().look() == ui::tray::TrayLook::Idle;
        },
        20s));
    EXPECT_FALSE(harness->systemProxy().enabled);
    EXPECT_FALSE(app->tray().restoreAction()->isVisible());
}

// Both switches: the network stays blocked while the client reconnects, and the new connection
// ends the block.
TEST_F(RootRoad, WithBothSwitchesTheNetworkStaysBlockedUntilTheReconnectSucceeds) {
    openApp(std::chrono::hours(1), /*autoReconnect=*/true, /*blockOnDrop=*/true);
    ui::connect::ConnectButton* round = readyToConnect();
    ASSERT_NE(round, nullptr);
    ASSERT_TRUE(waitUntil([&] { return app->networkGuard().blockOnDrop(); }, 10s));
    const auto killed = connectThenKillTheCore(round);
    ASSERT_TRUE(killed.has_value());
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto cores = coresBeyond(killed->childrenBefore);
            return cores.size() == 1 && cores.front() != killed->core &&
                   round->text() == "断开连接" && !app->networkGuard().isBlocked();
        },
        30s));
    // The block was there in between: told once.
    EXPECT_EQ(app->networkGuard().blockCount(), 1u);
    EXPECT_TRUE(harness->systemProxy().enabled);
    EXPECT_EQ(app->tray().look(), ui::tray::TrayLook::Connected);
}

}  // namespace
}  // namespace quorvane::testing

// GLib's key-file settings store reloads its file from a monitor on the main context; with Qt
// driving that context, a reload can race with the platform thread's writes and bring back an
// older file (the desktop's real store, dconf, has no such reload). Qt's own event dispatcher
// leaves GLib's context alone. The window runs offscreen.
int main(int argc, char** argv) {
    qputenv("QT_NO_GLIB", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
