/*
 * Drives the settings screen inside a full shell, and then signing out inside the whole
 * application. The first fixture opens the shell with scripted account data and checks the hero
 * texts, the preferences it shares with the connect page, and the pages its tiles open and close.
 * The second builds the application root from a stored sign-in, because only the root can replace
 * the shell with the sign-in screen. Weak pointers are used where a widget is expected to be
 * destroyed, so that the tests can wait for its end without touching freed memory.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app.h"
#include "core/connection_controller.h"
#include "features/account/diagnostics_screen.h"
#include "features/account/plans_screen.h"
#include "features/account/settings_screen.h"
#include "features/connect/connect_screen.h"
#include "features/shell/choice_controls.h"
#include "features/shell/home_chrome.h"
#include "features/shell/page_controls.h"
#include "features/shell/page_stack.h"
#include "shell_test_support.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {
namespace {

using testing::deviceJson;
using testing::Json;
using testing::waitUntil;

// A profile whose trial runs until far in the future, with no plan code on its subscription.
void makeTrialUser(testing::ScriptedAccountService& service) {
    // Call this before openMine, so that the first dashboard already contains the trial. The
    // profile feeds the trial pills, and the subscription, which has no plan code, feeds the
    // account label.
    service.profile["trialEndsAt"] = "2999-03-07T09:05:00Z";
    service.profile["subscription"] = Json{{"status", "trial"}};
    service.subscription = Json{{"id", "s1"}, {"status", "trial"}};
}

class SettingsScreenTest : public ::testing::Test {
protected:
    void openMine() {
        ASSERT_NO_FATAL_FAILURE(h.openMine());
        // The page pointer is null until this line, so tests call openMine first. The visibility
        // check confirms that the settings screen is the one selected, as the clicks in the tests
        // need.
        page = h.shell->settingsScreen();
        ASSERT_TRUE(page->isVisible());
    }
    core::ConnectionController& connection() { return h.shell->connectionController(); }
    home::PageStack* stack() { return h.shell->pageStack(); }

    testing::HomeShellHarness h;
    settings::SettingsScreen* page = nullptr;
};

TEST_F(SettingsScreenTest, TrialUserIsATrialAccountHereAndOnTrialOnTheConnectPage) {
    makeTrialUser(h.fixture.service);
    openMine();
    EXPECT_EQ(page->hero()->title(), "Ada");
    EXPECT_EQ(page->hero()->subtitle(), "ada@example.com · 试用账号 · 已启用 0 台设备");
    // The same missing plan code reads "试用账号" in the subtitle above and "试用中" on the connect page,
    // because each page has its own rule for that case.
    EXPECT_EQ(h.shell->connectScreen()->planCard()->value(), "试用中");
    EXPECT_EQ(page->heroPills()[0]->label(), "试用到期：2999-03-07 09:05");
    EXPECT_EQ(page->heroPills()[1]->label(), "协议 · 自动");
    EXPECT_EQ(page->heroPills()[2]->label(), "智能代理");
    EXPECT_EQ(page->statePills()[0]->label(), "当前版本 1.0.22");
    EXPECT_EQ(page->statePills()[1]->label(), "平台 · Android / Windows");
    EXPECT_EQ(page->statePills()[2]->label(), "试用路径可用");
}

TEST_F(SettingsScreenTest, WithoutATrialThreeDevicesOfWhichOneIsRevokedCountTwo) {
    // The device d2 is the revoked one, so 3 - 1 = 2 are counted. The plan code "Monthly" also
    // shows that the name is found whatever the case.
    h.fixture.service.devices =
        Json::array({deviceJson("d1", "fp-1"), deviceJson("d2", "fp-2", false, true),
                     deviceJson("d3", "fp-3")});
    h.fixture.service.subscription["planCode"] = "Monthly";
    openMine();
    EXPECT_EQ(page->hero()->subtitle(), "ada@example.com · 月度套餐 · 已启用 2 台设备");
    EXPECT_EQ(page->heroPills()[0]->label(), "未开启试用");
    // The colour is checked along with the text, since the pill for no trial must look different
    // as well as read differently.
    EXPECT_EQ(page->heroPills()[0]->background(), QColor::fromRgba(0xFFEAF1FF));
    EXPECT_EQ(page->statePills()[2]->label(), "套餐已准备");
    EXPECT_EQ(page->statePills()[2]->foreground(), QColor::fromRgba(0xFF157A55));
}

TEST_F(SettingsScreenTest, AModeChangedOnTheConnectPageShowsInThePillAndTheDropDown) {
    openMine();
    EXPECT_EQ(page->proxyModeDropdown()->comboBox()->currentText(), "智能代理");
    // Destination 0 is the connect page and 3 the settings screen. The connect page is brought to
    // the front first so that the click lands on a visible control.
    h.shell->selectDestination(0);
    QTest::mouseClick(h.shell->connectScreen()->modeSelector()->segment(core::ProxyMode::global),
                      Qt::LeftButton);
    ASSERT_EQ(connection().preferences().proxyMode, core::ProxyMode::global);
    h.shell->selectDestination(3);
    EXPECT_EQ(page->heroPills()[2]->label(), "全局代理");
    // The drop-down has a stored value, "global", and a translated text. Both are checked, because
    // one could change without the other.
    EXPECT_EQ(page->proxyModeDropdown()->value(), QStringLiteral("global"));
    EXPECT_EQ(page->proxyModeDropdown()->comboBox()->currentText(), "全局代理");
}

TEST_F(SettingsScreenTest, ThePreferencesReachTheConnectionController) {
    openMine();
    QComboBox* protocols = page->protocolDropdown()->comboBox();
    // The order of the entries matters below: "自动" is at index 0, so a single press of the Down
    // key selects index 1, WireGuard.
    ASSERT_EQ(protocols->count(), 4);
    EXPECT_EQ(protocols->itemText(0), "自动");
    EXPECT_EQ(protocols->itemText(3), "Reality");
    EXPECT_EQ(protocols->currentText(), "自动");
    protocols->setFocus();
    QTest::keyClick(protocols, Qt::Key_Down);
    EXPECT_EQ(connection().preferences().protocol, core::TunnelProtocol::wireGuard);
    EXPECT_EQ(page->heroPills()[1]->label(), "协议 · WireGuard");

    QComboBox* modes = page->proxyModeDropdown()->comboBox();
    modes->setFocus();
    QTest::keyClick(modes, Qt::Key_Down);
    EXPECT_EQ(connection().preferences().proxyMode, core::ProxyMode::global);
    // The change also travels the other way: the selector on the connect page follows a mode
    // chosen here, because both show the same controller's preferences.
    EXPECT_EQ(h.shell->connectScreen()->modeSelector()->mode(), core::ProxyMode::global);

    // A click toggles the switch, so it has to start out on for the "off" below to mean anything.
    ASSERT_TRUE(page->failoverSwitch()->isChecked());
    QTest::mouseClick(page->failoverSwitch(), Qt::LeftButton);
    EXPECT_FALSE(connection().preferences().allowAutoFailover);
    EXPECT_FALSE(page->failoverSwitch()->isChecked());
}

TEST_F(SettingsScreenTest, SupportChangesNothing) {
    openMine();
    // Requests, host calls and preferences are recorded before the click, so the comparison covers
    // only what the click itself causes and not the traffic from loading the shell.
    const int requests = static_cast<int>(h.fixture.service.server.requests().size());
    const int hostCalls = static_cast<int>(h.host.calls.size());
    const core::ConnectionPreferences preferences = connection().preferences();
    QTest::mouseClick(page->supportTile(), Qt::LeftButton);
    // Lets work queued by the click run before the counts are compared. Without it, an action
    // posted to the event loop would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(stack()->depth(), 0);
    EXPECT_EQ(h.fixture.service.server.requests().size(), requests);
    EXPECT_EQ(static_cast<int>(h.host.calls.size()), hostCalls);
    EXPECT_EQ(connection().preferences(), preferences);
    EXPECT_TRUE(h.fixture.controller->session().has_value());
    EXPECT_TRUE(page->isVisible());
}

TEST_F(SettingsScreenTest, TilesOpenTheirPagesAndEveryWayBackClosesThem) {
    openMine();
    // Two of the ways back are key presses, and Qt runs shortcuts only in an active window.
    h.window.activateWindow();
    struct Row {
        home::ActionTile* tile;
        const char* title;
    };
    const std::vector<Row> tiles = {{page->plansTile(), "套餐"},
                                    {page->noticesTile(), "服务更新"},
                                    {page->updateTile(), "检查更新"},
                                    {page->diagnosticsTile(), "诊断信息"}};
    // The four ways are the title bar's button, Escape, Alt+Left and the mouse's back button. Each
    // is tried on each of the four tiles, which makes 16 rounds.
    const std::vector<std::function<void(home::PageOnTop*)>> ways = {
        [](home::PageOnTop* front) {
            QTest::mouseClick(front->titleBar()->backButton(), Qt::LeftButton);
        },
        [](home::PageOnTop* front) { QTest::keyClick(front->page(), Qt::Key_Escape); },
        [](home::PageOnTop* front) {
            QTest::keyClick(front->page(), Qt::Key_Left, Qt::AltModifier);
        },
        [](home::PageOnTop* front) {
            QTest::mouseClick(front->page(), Qt::BackButton, {}, QPoint(20, 20));
        },
    };
    for (std::size_t way = 0; way < ways.size(); ++way) {
        for (const Row& row : tiles) {
            SCOPED_TRACE(::testing::Message() << row.title << " way " << way);
            QTest::mouseClick(row.tile, Qt::LeftButton);
            ASSERT_EQ(stack()->depth(), 1);
            // The page is destroyed during the round. A QPointer turns null at that moment, which
            // makes its end observable, while a plain pointer would dangle.
            QPointer<home::PageOnTop> front = stack()->front();
            EXPECT_EQ(front->title(), QString::fromUtf8(row.title));
            EXPECT_TRUE(front->isVisible());
            EXPECT_FALSE(page->isVisible());
            ways[way](front);
            // An empty stack does not yet mean that the widget is gone, so both are awaited. The
            // next round then starts from a clean state.
            ASSERT_TRUE(waitUntil([&] { return stack()->depth() == 0 && front.isNull(); }));
            EXPECT_TRUE(page->isVisible());
            // Going back with nothing on top leaves the shell as it is.
            QTest::keyClick(page, Qt::Key_Escape);
            EXPECT_TRUE(page->isVisible());
        }
    }
}

TEST_F(SettingsScreenTest, PagesOnTopKeepTheValuesOfTheMomentTheyOpened) {
    h.fixture.service.plans =
        Json::array({Json{{"id", "p1"}, {"code", "monthly"}, {"name", "Monthly"}}});
    openMine();
    QTest::mouseClick(page->plansTile(), Qt::LeftButton);
    auto* plans = qobject_cast<plans::PlansScreen*>(stack()->front()->page());
    ASSERT_NE(plans, nullptr);
    ASSERT_EQ(plans->planCards().size(), 1);
    // The service now has two plans, and the refresh brings them into the controller. The open
    // page must still show one card, because it was built from the older dashboard.
    h.fixture.service.plans =
        Json::array({Json{{"id", "p1"}, {"code", "monthly"}, {"name", "Monthly"}},
                     Json{{"id", "p2"}, {"code", "yearly"}, {"name", "Yearly"}}});
    testing::waitForTask(h.fixture.controller->refreshDashboard());
    EXPECT_EQ(plans->planCards().size(), 1);

    // Reopened, the page shows the newest dashboard.
    ASSERT_TRUE(stack()->back());
    QTest::mouseClick(page->plansTile(), Qt::LeftButton);
    // The earlier pointer belongs to the closed page, so it is replaced before use.
    plans = qobject_cast<plans::PlansScreen*>(stack()->front()->page());
    ASSERT_NE(plans, nullptr);
    EXPECT_EQ(plans->planCards().size(), 2);
}

// The application root around the shell, as a user meets it.
class SignOutTest : public ::testing::Test {
protected:
    // The order matters: the host's answers and the stored sign-in have to be in place before the
    // application is created, because it may use them as soon as it starts.
    SignOutTest() {
        host.scriptSuccess("prepare", core::testing::preparationReply(true));
        host.scriptSuccess("status", core::testing::idleReply());
        // With a stored sign-in the application leads to the home shell without a login form to
        // fill in.
        testing::storeSignIn(*store);
        QuorvaneAppOptions options;
        // The application calls this function to make its controller. It captures this fixture and
        // passes on the service, store and protection, so all of them have to outlive the
        // application.
        options.createSessionController = [this] {
            return std::make_unique<core::SessionController>(
                testing::controllerOptions(service, store, protection));
        };
        options.messenger = &messenger;
        options.preferencesStore = store;
        app = std::make_unique<QuorvaneApp>(std::move(options));
        app->resize(430, 860);
        app->show();
    }

    HomeShell* openMine() {
        // Waits until the shell is the current screen and its start-up work is over: dashboard
        // loaded, no refresh running, fingerprint ready and no device registration under way. A
        // test that acted earlier would race with those tasks.
        EXPECT_TRUE(waitUntil([this] {
            auto* home = qobject_cast<HomeShell*>(app->currentScreenWidget());
            return home != nullptr && app->sessionController().dashboard().has_value() &&
                   !app->sessionController().isRefreshing() && home->fingerprintReady() &&
                   !home->isRegisteringDevice();
        }));
        // Returns null if the shell never appeared. A fatal assertion cannot be used in a function
        // that returns a value, so callers have to check the result.
        auto* home = qobject_cast<HomeShell*>(app->currentScreenWidget());
        if (home != nullptr) {
            home->selectDestination(3);
        }
        return home;
    }

    // The order of declaration is part of the design: members are destroyed in reverse, so the
    // application goes first, while the service, the messenger and the host it uses still exist.
    // The host takes the messenger's address and therefore comes after it.
    testing::ScriptedAccountService service;
    std::shared_ptr<testing::InMemoryPreferencesStore> store =
        std::make_shared<testing::InMemoryPreferencesStore>();
    std::shared_ptr<testing::FakeDataProtection> protection =
        std::make_shared<testing::FakeDataProtection>();
    messenger::BinaryMessenger messenger;
    core::testing::ScriptedTunnelHost host{&messenger};
    std::unique_ptr<QuorvaneApp> app;
};

TEST_F(SignOutTest, SigningOutReturnsToSignInAtOnceAndLeavesNoListenerBehind) {
    // Both widgets are held weakly, since signing out is expected to destroy them while the test
    // still holds these variables.
    QPointer<HomeShell> home = openMine();
    ASSERT_FALSE(home.isNull());
    QPointer<settings::SettingsScreen> page = home->settingsScreen();
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::SignIn; }));
    EXPECT_FALSE(app->sessionController().session().has_value());
    // The sign-in screen may appear before the old shell is deleted, so the deletion gets its own
    // wait. A shell kept alive by something would make this time out.
    ASSERT_TRUE(waitUntil([&] { return home.isNull() && page.isNull(); }));
}

TEST_F(SignOutTest, AnEndedSessionTakesThePagesOnTopWithTheShell) {
    QPointer<HomeShell> home = openMine();
    ASSERT_FALSE(home.isNull());
    QTest::mouseClick(home->settingsScreen()->diagnosticsTile(), Qt::LeftButton);
    // The diagnostics page is held as a plain widget in a QPointer, so its destruction can be
    // observed together with the shell's.
    QPointer<QWidget> diagnostics = home->pageStack()->front()->page();
    ASSERT_NE(qobject_cast<diagnostics::DiagnosticsScreen*>(diagnostics.data()), nullptr);

    // The login ends while the diagnostics page, which follows both controllers, is in front.
    testing::waitForTask(app->sessionController().clearSession());
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::SignIn; }));
    ASSERT_TRUE(waitUntil([&] { return home.isNull() && diagnostics.isNull(); }));
    // A later notification of the session controller reaches nothing that went away (a listener
    // left behind would read freed memory here, which the sanitizer reports).
    testing::waitForTask(app->sessionController().refreshDashboard());
    testing::waitForTask(app->sessionController().clearSession());
    EXPECT_EQ(app->currentScreen(), RootScreen::SignIn);
}

}  // namespace
}  // namespace quorvane::ui
