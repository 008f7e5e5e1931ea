// The whole road of a connection in one process, with real parts only: the reference account
// service as its own process with demo data, the session controller signing in, the home shell
// registering this installation, the connect page's button pressed like a user would, the tunnel
// host on its platform thread with the stand-in core, the probe through the core to a local
// HTTPS page, and GNOME proxy settings in a temporary key file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

#include "account_service_process.h"
#include "backend_harness.h"
#include "core/api_client.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "engine/messenger/binary_messenger.h"
#include "features/home/connect_button.h"
#include "features/home/connect_screen.h"
#include "features/home/home_shell.h"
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

TEST(HomeRoad, SignsInRegistersConnectsAndDisconnectsForReal) {
    AccountServiceProcess service;
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    const auto trust = ScriptedHttpServer::trustTestCertificateAuthority();

    // The host side, as the host program sets it up.
    auto harness = MakeBackendHarness();
    const int port = harness->freePort();
    harness->setCoreBehaviour("", port);
    harness->setSystemProxy({false, ""});
    const auto installation = harness->makeInstallation(true);
    tunnel::TunnelTimings timings;
    timings.startGrace = 100ms;
    messenger::BinaryMessenger messenger;
    host::TunnelHost host(harness->makePlatform(installation, harness->probeTargetUrl(), port),
                          timings);
    host.clearStaleProxy();
    host.serve(messenger);

    // The application side, signed in with the demo account.
    auto store = std::make_shared<InMemoryPreferencesStore>();
    core::SessionControllerOptions options;
    options.apiClient = std::make_shared<core::ApiClient>(service.baseUrl(), 5s, 5s, 5s);
    options.storage = std::make_shared<core::SessionStorage>(
        std::make_shared<core::PreferencesSessionStorageBackend>(store),
        std::make_shared<FakeDataProtection>());
    core::SessionController controller(options);
    waitForTask(controller.login(QStringLiteral("demo@quorvane.local"), service.demoPassword()));
    ASSERT_TRUE(controller.dashboard().has_value()) << controller.errorMessage()->toStdString();
    ASSERT_TRUE(controller.dashboard()->devices.isEmpty());

    QWidget window;
    window.resize(430, 860);
    ui::applyAppTheme(&window, ui::appTheme());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* snacks = new ui::SnackOverlay(&window);
    ui::home::HomeShellOptions shellOptions;
    shellOptions.messenger = &messenger;
    shellOptions.store = store;
    auto* shell = new ui::HomeShell(controller, *snacks, shellOptions);
    layout->addWidget(shell);
    window.show();

    // This installation takes a seat on its own, once.
    ASSERT_TRUE(waitUntil([&] { return shell->isCurrentDeviceRegistered(); }, 20s))
        << controller.errorMessage().value_or("").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !shell->isRegisteringDevice(); }));
    for (int i = 0; i < 2; ++i) {
        waitForTask(shell->refreshAll());
    }
    ASSERT_EQ(controller.dashboard()->devices.size(), 1);
    EXPECT_EQ(controller.dashboard()->devices.first().deviceName, "WINDOWS device");

    ui::connect::ConnectScreen* page = shell->connectScreen();
    ui::connect::ConnectButton* button = page->connectButton();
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

    delete shell;
    controller.dispose();
    host.shutDown();
    EXPECT_FALSE(harness->systemProxy().enabled);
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
