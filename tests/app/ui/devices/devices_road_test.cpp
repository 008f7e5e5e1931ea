// Removing this installation on the devices page against the reference account service, run as
// its own process: the seat is freed, the shell registers the installation again on its own
// (the set of devices changed), and the page comes back to the registered state.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

#include "account_service_process.h"
#include "core/api_client.h"
#include "core/session_controller.h"
#include "core/session_storage.h"
#include "features/devices/devices_screen.h"
#include "features/shell/home_shell.h"
#include "styles/app_theme.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/scripted_http_server.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"
#include "widgets/filled_button.h"
#include "widgets/snack_overlay.h"
#include "widgets/surfaces.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

TEST(DevicesRoad, RemovingThisInstallationFreesItsSeatAndItIsRegisteredAgain) {
    AccountServiceProcess service;
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    const auto trust = ScriptedHttpServer::trustTestCertificateAuthority();

    auto store = std::make_shared<InMemoryPreferencesStore>();
    core::SessionControllerOptions options;
    options.apiClient = std::make_shared<core::ApiClient>(service.baseUrl(), 5s, 5s, 5s);
    options.storage = std::make_shared<core::SessionStorage>(
        std::make_shared<core::PreferencesSessionStorageBackend>(store),
        std::make_shared<FakeDataProtection>());
    core::SessionController controller(options);
    waitForTask(controller.login(QStringLiteral("demo@quorvane.local"), service.demoPassword()));
    ASSERT_TRUE(controller.dashboard().has_value()) << controller.errorMessage()->toStdString();

    QWidget window;
    window.resize(430, 860);
    ui::applyAppTheme(&window, ui::appTheme());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* snacks = new ui::SnackOverlay(&window);
    ui::home::HomeShellOptions shellOptions;
    shellOptions.store = store;
    auto* shell = new ui::HomeShell(controller, *snacks, shellOptions);
    layout->addWidget(shell);
    window.show();
    shell->selectDestination(2);
    ui::devices::DevicesScreen* page = shell->devicesScreen();

    ASSERT_TRUE(waitUntil([&] { return shell->isCurrentDeviceRegistered(); }, 20s))
        << controller.errorMessage().value_or("").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !shell->isRegisteringDevice(); }));
    ASSERT_TRUE(waitUntil([&] { return page->currentCard()->title() == "当前设备已登记"; }));
    // A second device joins the account, so the set of devices after the removal is one this
    // installation has not been registered against before.
    waitForTask(controller.registerDevice(QStringLiteral("road-test-phone-fingerprint"),
                                          QStringLiteral("Pixel"), QStringLiteral("android")));
    ASSERT_TRUE(waitUntil([&] { return page->tiles().size() == 2 && !controller.isRefreshing(); }))
        << controller.errorMessage().value_or("").toStdString();
    const auto keyBefore = shell->lastRegistrationKey();

    // The page's states as each notification leaves them.
    QStringList titles;
    QObject::connect(&controller, &core::SessionController::changed, page,
                     [&] { titles.append(page->currentCard()->title()); });

    const QString fingerprint = shell->fingerprintField().text();
    ui::devices::DeviceTile* mine = nullptr;
    for (ui::devices::DeviceTile* tile : page->tiles()) {
        for (const core::DeviceRecord& device : controller.dashboard()->devices) {
            if (device.id == tile->deviceId() &&
                (device.isCurrentDevice || device.deviceFingerprint == fingerprint)) {
                mine = tile;
            }
        }
    }
    ASSERT_NE(mine, nullptr);
    QTest::mouseClick(mine->removeButton(), Qt::LeftButton);

    // Freed first, then taken again by the automatic registration.
    ASSERT_TRUE(waitUntil([&] { return titles.contains("登记当前设备"); }, 20s));
    ASSERT_TRUE(waitUntil(
        [&] {
            return shell->isCurrentDeviceRegistered() && !shell->isRegisteringDevice() &&
                   !controller.isRefreshing() && page->currentCard()->title() == "当前设备已登记";
        },
        20s))
        << controller.errorMessage().value_or("").toStdString();
    EXPECT_NE(shell->lastRegistrationKey(), keyBefore);
    EXPECT_EQ(page->registerButton()->text(), "刷新当前设备");

    delete shell;
    controller.dispose();
}

}  // namespace
}  // namespace quorvane::testing
