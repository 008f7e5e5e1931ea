// The tray icon and the desktop switches with the application root over the scripted account
// service, the scripted tunnel host and the scripted host window.
#include <gtest/gtest.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include "app.h"
#include "core/connection_controller.h"
#include "core/desktop_controller.h"
#include "core/network_guard.h"
#include "core/tunnel_closer.h"
#include "features/account/settings_screen.h"
#include "features/connect/connect_screen.h"
#include "features/reconnect/reconnect_rules.h"
#include "features/reconnect/reconnector.h"
#include "features/shell/home_shell.h"
#include "features/shell/page_controls.h"
#include "features/shell/pull_to_refresh.h"
#include "features/tray/tray_icon.h"
#include "features/tray/tray_notices.h"
#include "scripted_tunnel_host.h"
#include "support/qt/fake_autostart_entry.h"
#include "support/qt/scripted_window_host.h"
#include "support/qt/task_waiter.h"
#include "support/qt/wait_until.h"
#include "ui_test_support.h"
#include "widgets/snack_overlay.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {
namespace {

using core::ConnectionStage;
using core::testing::activeStatusReply;
using core::testing::connectedReply;
using core::testing::idleReply;
using core::testing::preparationReply;
using testing::deviceJson;
using testing::Json;
using testing::waitForTask;
using testing::waitUntil;

class TrayTest : public ::testing::Test {
protected:
    TrayTest() {
        // The starting point for the tests: the host answers "prepare" and reports no running
        // tunnel. A test that needs a running tunnel replaces the status later through
        // hostReports().
        tunnel.scriptSuccess("prepare", preparationReply(true));
        tunnel.scriptSuccess("status", idleReply());
    }

    // `shown` false: the window stays hidden, as after a start at login or a close to the tray.
    void start(bool signedIn = true, bool shown = true, bool connectGlobalOnStart = false) {
        // The stored sign-in has to be there before the application is built, which then opens the
        // home shell without a login. Without it the client stops at the sign-in screen.
        if (signedIn) {
            testing::storeSignIn(*store);
        }
        QuorvaneAppOptions options;
        options.createSessionController = [this] {
            return std::make_unique<core::SessionController>(
                testing::controllerOptions(service, store, protection));
        };
        options.messenger = &messenger;
        options.preferencesStore = store;
        // Stands for the command-line request to connect in global mode, which is separate from
        // the stored autoConnect preference.
        options.connectGlobalOnStart = connectGlobalOnStart;
        // A reconnect's pauses, in milliseconds instead of seconds.
        options.reconnectDelay = [](int attempt) -> std::optional<std::chrono::milliseconds> {
            // Attempts 1 to 5 wait one millisecond each; attempt 6 gets no value, which ends the
            // tries. The real pauses stop at the same attempt, so the counts in the reconnect
            // tests match the real rules.
            if (attempt > 5) {
                return std::nullopt;
            }
            return std::chrono::milliseconds(1);
        };
        // The autostart entry and trayAvailable are taken from the fixture when the application
        // asks for its desktop controller, so a test has to set trayAvailable before start().
        options.createDesktopController = [this](messenger::BinaryMessenger* channel) {
            core::DesktopControllerOptions desktop;
            desktop.store = store;
            desktop.autostart = autostart;
            // This path comes back in quotes in the login entry that the settings test compares.
            desktop.programPath = QStringLiteral("/opt/quorvane/quorvane");
            desktop.trayAvailable = trayAvailable;
            desktop.messenger = channel;
            return std::make_unique<core::DesktopController>(std::move(desktop));
        };
        app = std::make_unique<QuorvaneApp>(std::move(options));
        app->resize(430, 860);
        if (shown) {
            app->show();
        }
    }

    // The cast gives null while another screen, such as the sign-in, is current. The same holds
    // after the session ends, so tests wait for a shell before they use it.
    HomeShell* shell() const { return qobject_cast<HomeShell*>(app->currentScreenWidget()); }
    // Goes through the shell without a check, so it may be called only while the home shell is the
    // current screen. In a wait condition the check for shell() has to stand in front of it.
    core::ConnectionController& connection() const { return shell()->connectionController(); }
    tray::TrayIcon& icon() const { return app->tray(); }

    // Signed in, and this installation holds a seat with a region chosen.
    void openRegistered() {
        // The fingerprint has to be ready before the device is made up, because the seat below is
        // given the value the client itself has stored.
        ASSERT_TRUE(waitUntil([&] { return shell() != nullptr && shell()->fingerprintReady(); }));
        // The seat belongs to this installation by its fingerprint, not by the id "d-me". The
        // refresh that follows makes the client read the new device list.
        service.devices = Json::array({deviceJson(
            "d-me", store->values.value(QStringLiteral("quorvane.installation_fingerprint")))});
        waitForTask(app->sessionController().refreshDashboard());
        // The four conditions together mean that the menu can act: the seat is known, the
        // restoring of the earlier state is over, a region is chosen and nothing is running.
        // Triggering a disabled QAction does nothing, so a test that went on sooner would wait for
        // a connect that never began. With autoConnect stored, the automatic connect may already
        // start during this wait.
        ASSERT_TRUE(waitUntil([&] {
            return shell()->isCurrentDeviceRegistered() && !connection().isRestoring() &&
                   connection().selectedNode().has_value() && !connection().isBusy();
        }));
    }

    // Signed in, registered and connected through the tray's menu.
    void connectFromTheTray(bool shown) {
        // The order matters: the client starts against an idle host, and the status turns active
        // only after registration but before the trigger, because the connect reads the status
        // itself. Had it been active from the start, the client would have found a running tunnel
        // instead of making one.
        tunnel.scriptSuccess("connect", connectedReply("n1"));
        start(true, shown);
        openRegistered();
        hostReports(activeStatusReply());
        icon().toggleAction()->trigger();
        ASSERT_TRUE(waitUntil([&] { return icon().look() == tray::TrayLook::Connected; }));
    }

    // As the status poll and the connect's own status read will find the host.
    void hostReports(const codec::EncodableValue& status) {
        // Clears the replies scripted so far, so that the new status is the only one left to
        // answer with.
        tunnel.scripts["status"].clear();
        tunnel.scriptSuccess("status", status);
    }

    QStringList snackTexts() const {
        QStringList texts;
        // Joins the messages already in the history with those still waiting, so a check doesn't
        // depend on how far the queue has moved. A text told twice appears twice, which the checks
        // with count() rely on.
        for (const SnackMessage& message : app->snacks().history() + app->snacks().pending()) {
            texts.append(message.text);
        }
        return texts;
    }

    void storeDesktop(const core::DesktopPreferences& preferences) {
        // Stored under the key the client reads its own preferences from, so this belongs before
        // start().
        store->values.insert(QString::fromLatin1(core::DesktopPreferences::kKey),
                             preferences.toJson());
    }

    testing::ScriptedAccountService service;
    // The store, the data protection and the autostart entry are shared with the application. A
    // test can therefore read what the client wrote, or change it behind the client's back.
    std::shared_ptr<testing::InMemoryPreferencesStore> store =
        std::make_shared<testing::InMemoryPreferencesStore>();
    std::shared_ptr<testing::FakeDataProtection> protection =
        std::make_shared<testing::FakeDataProtection>();
    std::shared_ptr<testing::FakeAutostartEntry> autostart =
        std::make_shared<testing::FakeAutostartEntry>();
    bool trayAvailable = true;
    // Has to stand before the tunnel and the window, which take its address when they are built.
    // The application gets the same messenger, and that is how its calls reach both scripted
    // hosts.
    messenger::BinaryMessenger messenger;
    core::testing::ScriptedTunnelHost tunnel{&messenger};
    testing::ScriptedWindowHost window{&messenger};
    // Declared last and so destroyed first of these members, while the messenger, the hosts and
    // the service it works with still exist.
    std::unique_ptr<QuorvaneApp> app;
};

// Follows the menu through the states in order: signed out, signed in without a seat, registered,
// busy, connected and disconnected. In each the toggle may act only when the round button could.
TEST_F(TrayTest, TheMenuConnectsAndDisconnectsByTheRoundButtonsRules) {
    tunnel.scriptSuccess("connect", connectedReply("n1"));
    tunnel.scriptSuccess("disconnect", idleReply());
    start(false);
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::SignIn; }));
    // Nobody signed in: nothing to toggle, no region, the grey look.
    EXPECT_EQ(icon().toggleAction()->text(), "连接");
    EXPECT_FALSE(icon().toggleAction()->isEnabled());
    EXPECT_FALSE(icon().regionAction()->isVisible());
    EXPECT_EQ(icon().toolTip(), "quorvane · 未连接");
    EXPECT_EQ(icon().look(), tray::TrayLook::Idle);
    EXPECT_EQ(icon().showAction()->text(), "显示主窗口");
    EXPECT_EQ(icon().quitAction()->text(), "退出");

    // The login task can end before the home shell is the current screen, so the shell is waited
    // for separately.
    waitForTask(
        app->sessionController().login(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
    ASSERT_TRUE(waitUntil([&] { return shell() != nullptr; }));
    // Signed in, but this device holds no seat yet: the round button cannot act, nor the menu.
    ASSERT_TRUE(waitUntil([&] { return shell()->fingerprintReady(); }));
    EXPECT_FALSE(icon().toggleAction()->isEnabled());

    openRegistered();
    EXPECT_TRUE(icon().toggleAction()->isEnabled());
    EXPECT_TRUE(icon().regionAction()->isVisible());
    // The region entry only informs: it is visible with the chosen region's name but cannot be
    // clicked.
    EXPECT_FALSE(icon().regionAction()->isEnabled());
    EXPECT_EQ(icon().regionAction()->text(), "Tokyo");

    hostReports(activeStatusReply());
    // The check right after the trigger must not wait. The client turns busy within the trigger
    // itself, and running events here could let the connect finish before the disabled state was
    // seen.
    icon().toggleAction()->trigger();
    // Busy: the menu waits as the round button does.
    EXPECT_FALSE(icon().toggleAction()->isEnabled());
    // The text alone isn't enough: the entry becomes usable again only when the connection is no
    // longer busy, which the next check needs.
    ASSERT_TRUE(waitUntil(
        [&] { return icon().toggleAction()->text() == "断开连接" && !connection().isBusy(); }));
    EXPECT_TRUE(icon().toggleAction()->isEnabled());
    EXPECT_EQ(icon().look(), tray::TrayLook::Connected);
    EXPECT_EQ(icon().toolTip(), "quorvane · 已连接 · Tokyo");
    // One trigger makes exactly one connect call, and the connect page below shows the same state
    // as the tray.
    EXPECT_EQ(tunnel.count("connect"), 1);
    EXPECT_EQ(shell()->connectScreen()->hero()->title(), "已连接");

    // The host has to report idle before the disconnect, or the next status read would find an
    // active tunnel and contradict it.
    hostReports(idleReply());
    icon().toggleAction()->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return tunnel.count("disconnect") == 1 && !connection().isBusy(); }));
    EXPECT_EQ(icon().toggleAction()->text(), "连接");
    EXPECT_EQ(icon().look(), tray::TrayLook::Idle);
    EXPECT_EQ(icon().toolTip(), "quorvane · 未连接");

    // "显示主窗口" asks the host for the window.
    icon().showAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return window.count("show") == 1; }));
}

// Covers two ways to leave the window: closing it with hiding switched on, which keeps the tunnel,
// and quitting, which the client hands to the host as a single "quit" call without a disconnect of
// its own.
TEST_F(TrayTest, HidingOnCloseKeepsTheConnectionAndQuitAsksTheHostToEnd) {
    tunnel.scriptSuccess("connect", connectedReply("n1"));
    start();
    openRegistered();
    // Waits for the first "configure" call, because a false hideOnClose could otherwise just mean
    // that the host had not been told anything yet.
    ASSERT_TRUE(waitUntil([&] { return window.count("configure") == 1; }));
    EXPECT_FALSE(window.hideOnClose);

    // The user turns hiding on in the settings.
    shell()->selectDestination(3);
    settings::SettingsScreen* page = shell()->settingsScreen();
    // A click on a disabled switch has no effect, so the page has to be ready first.
    ASSERT_TRUE(waitUntil([&] { return page->hideToTraySwitch()->isEnabled(); }));
    QTest::mouseClick(page->hideToTraySwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.hideOnClose; }));
    EXPECT_TRUE(page->hideToTraySwitch()->isChecked());
    EXPECT_EQ(window.calls.last(), "configure hideOnClose=true");
    // Telling the host and writing the store are two results of the same click, and the second is
    // waited for on its own. A stored choice is what makes the setting outlast this run.
    ASSERT_TRUE(waitUntil([&] {
        return core::DesktopPreferences::fromJson(
                   store->values.value(QString::fromLatin1(core::DesktopPreferences::kKey)))
            ->hideToTray;
    }));

    hostReports(activeStatusReply());
    icon().toggleAction()->trigger();
    ASSERT_TRUE(waitUntil(
        [&] { return icon().look() == tray::TrayLook::Connected && !connection().isBusy(); }));

    // The user closes the window; the host hides it and says so. The way back is explained
    // once, and the connection stays.
    waitForTask(window.hideToTray());
    EXPECT_EQ(icon().hintsShown(), 1);
    // The second hiding goes the same way as the first, but the count of hints has to stay at 1.
    waitForTask(window.hideToTray());
    EXPECT_EQ(icon().hintsShown(), 1);
    EXPECT_EQ(connection().snapshot().stage, ConnectionStage::connected);
    EXPECT_EQ(tunnel.count("disconnect"), 0);

    // "退出" is the host's to carry out: it ends the tunnel and the program.
    icon().quitAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return window.count("quit") == 1; }));
    EXPECT_EQ(tunnel.count("disconnect"), 0);
}

// Refreshes the dashboard three times to find the moment of the automatic connect: without a seat
// it gives 0 connects, with a seat 1, and after a disconnect by hand the count is still 1.
TEST_F(TrayTest, ConnectsOnceAfterSignInAndRegistrationWhenAsked) {
    core::DesktopPreferences preferences;
    preferences.autoConnect = true;
    storeDesktop(preferences);
    tunnel.scriptSuccess("connect", connectedReply("n1"));
    tunnel.scriptSuccess("disconnect", idleReply());
    start();
    ASSERT_TRUE(waitUntil([&] { return shell() != nullptr && shell()->fingerprintReady(); }));
    // Waits until the earlier state is restored, so that the missing seat is the reason for no
    // connect and not a start that is still under way.
    ASSERT_TRUE(waitUntil([&] { return !connection().isRestoring(); }));
    // No seat yet: nothing happens on its own.
    waitForTask(app->sessionController().refreshDashboard());
    EXPECT_EQ(tunnel.count("connect"), 0);

    // The status is switched before the refresh, because the refresh is what sets off the connect,
    // and the connect reads the status.
    hostReports(activeStatusReply());
    service.devices = Json::array({deviceJson(
        "d-me", store->values.value(QStringLiteral("quorvane.installation_fingerprint")))});
    waitForTask(app->sessionController().refreshDashboard());
    // The connect ends (and the tray follows) once the host's status was read.
    ASSERT_TRUE(waitUntil(
        [&] { return icon().look() == tray::TrayLook::Connected && !connection().isBusy(); }));
    EXPECT_EQ(connection().snapshot().stage, ConnectionStage::connected);
    EXPECT_EQ(tunnel.count("connect"), 1);

    // Once per start: after the user disconnects, nothing connects again on its own.
    hostReports(idleReply());
    icon().toggleAction()->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return tunnel.count("disconnect") == 1 && !connection().isBusy(); }));
    waitForTask(app->sessionController().refreshDashboard());
    // Lets the refresh end completely, so that a connect it had wrongly set off would have a
    // chance to be counted.
    ASSERT_TRUE(waitUntil([&] { return !app->sessionController().isRefreshing(); }));
    EXPECT_EQ(tunnel.count("connect"), 1);
}

// A failure of the automatic connect has to be visible in the window, leave the tray quiet, and
// not be repeated by later refreshes of the dashboard.
TEST_F(TrayTest, AFailedConnectOnStartIsShownAndNotRetried) {
    core::DesktopPreferences preferences;
    preferences.autoConnect = true;
    storeDesktop(preferences);
    // This error makes the client try once more on a reassigned node, so one attempt of the client
    // can show up as two calls at the host.
    tunnel.script("connect",
                  codec::MethodResponse::error(
                      "PROXY_TEST_FAILED",
                      "Proxy node connectivity check failed. Please switch nodes and retry."));
    start();
    openRegistered();
    // Not being busy is also true before the connect begins, so the count has to show that it did
    // begin.
    ASSERT_TRUE(waitUntil([&] { return tunnel.count("connect") > 0 && !connection().isBusy(); }));
    ASSERT_TRUE(connection().errorMessage().has_value());
    const QString failure = *connection().errorMessage();
    // As any failed connect: a snack message and the connect page's status line.
    EXPECT_EQ(snackTexts().count(failure), 1);
    EXPECT_EQ(shell()->connectScreen()->statusLine()->text(), failure);
    EXPECT_EQ(icon().look(), tray::TrayLook::Idle);
    // The window said it; the tray keeps quiet.
    EXPECT_TRUE(icon().noticesShown().isEmpty());

    // One attempt (with its one reassigned retry), not a loop.
    const int attempts = tunnel.count("connect");
    for (int i = 0; i < 2; ++i) {
        waitForTask(app->sessionController().refreshDashboard());
    }
    ASSERT_TRUE(waitUntil([&] { return !connection().isBusy(); }));
    EXPECT_EQ(tunnel.count("connect"), attempts);
    // At most the first call and its one retry; a loop would go beyond 2.
    EXPECT_LE(attempts, 2);
}

// Checks that each switch shows what is really stored: the login entry as the system holds it, and
// the other choices as kept in the preferences.
TEST_F(TrayTest, TheSettingsSwitchesWriteTheLoginEntryAndSayWhyTheyCannot) {
    start();
    openRegistered();
    shell()->selectDestination(3);
    settings::SettingsScreen* page = shell()->settingsScreen();
    ASSERT_TRUE(waitUntil([&] { return page->autostartSwitch()->isEnabled(); }));
    EXPECT_FALSE(page->autostartSwitch()->isChecked());
    EXPECT_FALSE(page->autoConnectSwitch()->isChecked());
    EXPECT_FALSE(page->hideToTraySwitch()->isChecked());

    QTest::mouseClick(page->autostartSwitch(), Qt::LeftButton);
    EXPECT_TRUE(page->autostartSwitch()->isChecked());
    // The entry is written within the click, so no wait is needed. The path is quoted, so a path
    // with spaces would remain one argument, and "--autostart" is added behind it.
    EXPECT_EQ(autostart->stored, "\"/opt/quorvane/quorvane\" --autostart");
    QTest::mouseClick(page->autoConnectSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app->desktopController().preferences().autoConnect; }));
    // "断线自动重连" is on until switched off, and the choice is kept.
    EXPECT_TRUE(page->autoReconnectSwitch()->isChecked());
    QTest::mouseClick(page->autoReconnectSwitch(), Qt::LeftButton);
    // fromJson gives no value when nothing usable is stored, so the presence is checked before the
    // choice is read.
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = core::DesktopPreferences::fromJson(
            store->values.value(QString::fromLatin1(core::DesktopPreferences::kKey)));
        return stored && !stored->autoReconnect;
    }));
    EXPECT_FALSE(page->autoReconnectSwitch()->isChecked());

    // The page in a picture, with the desktop switches in view.
    page->autostartSwitch()->setFocus();
    shell()->pageArea(3)->ensureWidgetVisible(page->hideToTraySwitch(), 0, 120);
    QCoreApplication::processEvents();
    // The saved picture is loaded again by its path; a null image would mean that none was
    // written.
    EXPECT_FALSE(QImage(testing::saveScreenshot(app.get(), "settings-desktop")).isNull());

    // Removed by hand while the client runs: coming back to the page shows it.
    autostart->stored.reset();
    shell()->selectDestination(0);
    shell()->selectDestination(3);
    EXPECT_FALSE(page->autostartSwitch()->isChecked());

    // A system that refuses: the switch stays as it is there, and the user is told why.
    autostart->failChanges = true;
    QTest::mouseClick(page->autostartSwitch(), Qt::LeftButton);
    EXPECT_FALSE(page->autostartSwitch()->isChecked());
    EXPECT_TRUE(snackTexts().contains(
        QStringLiteral("无法开启开机自动启动，请检查系统是否允许本程序修改启动项后重试。")));
}

// The stored wish to hide on close has to give way when there is no tray, since a hidden window
// would then have no icon to bring it back.
TEST_F(TrayTest, WithoutANotificationAreaHidingCannotBeChosenAndSaysWhy) {
    // Set before start(), because the desktop controller takes the value when it is created.
    trayAvailable = false;
    core::DesktopPreferences preferences;
    preferences.hideToTray = true;
    storeDesktop(preferences);
    start();
    openRegistered();
    shell()->selectDestination(3);
    settings::SettingsScreen* page = shell()->settingsScreen();
    // Waits for a different switch, since the one for hiding never becomes enabled here. Once this
    // one is, the page is ready and the checks below mean something.
    ASSERT_TRUE(waitUntil([&] { return page->autostartSwitch()->isEnabled(); }));
    EXPECT_FALSE(page->hideToTraySwitch()->isEnabled());
    EXPECT_FALSE(page->hideToTraySwitch()->isChecked());
    EXPECT_EQ(page->hideToTrayNote()->text(),
              "当前桌面没有通知区域（系统托盘），关闭窗口会退出程序。");
    // Closing ends the program as it always did.
    ASSERT_TRUE(waitUntil([&] { return window.count("configure") >= 1; }));
    EXPECT_FALSE(window.hideOnClose);
    EXPECT_FALSE(icon().isAvailable());
}

// The counterpart to a failure with the window open: hidden, the same failure goes to the tray
// instead.
TEST_F(TrayTest, WhileHiddenTheTrayTellsAFailedConnectOnce) {
    core::DesktopPreferences preferences;
    preferences.autoConnect = true;
    storeDesktop(preferences);
    tunnel.script("connect", codec::MethodResponse::error("PROXY_TEST_FAILED"));
    start(true, false);
    openRegistered();
    ASSERT_TRUE(waitUntil([&] { return tunnel.count("connect") > 0 && !connection().isBusy(); }));
    ASSERT_TRUE(connection().errorMessage().has_value());
    // Comparing the whole list also proves the count: the retry on a reassigned node adds no
    // second notice. Each entry is the notice's title and its text, joined by a colon.
    EXPECT_EQ(icon().noticesShown(),
              QStringList{QStringLiteral("连接失败: ") + *connection().errorMessage()});
}

// With global mode stored and the right missing, the automatic connect has to stop before the host
// is asked to connect, and the tray has to say how to go on.
TEST_F(TrayTest, AHiddenStartInGlobalModeWithoutTheRightTellsWhyInsteadOfConnecting) {
    core::DesktopPreferences preferences;
    preferences.autoConnect = true;
    storeDesktop(preferences);
    // The mode is restored from this cached state, so it is written before start(). No preference
    // of the desktop settings carries it.
    core::ConnectionStateCache state;
    state.ownerUserId = QStringLiteral("u1");
    state.preferences.proxyMode = core::ProxyMode::global;
    store->values.insert(QStringLiteral("quorvane.connection-state"),
                         QString::fromStdString(state.toJson().dump()));
    tunnel.scriptSuccess("globalModeAccess",
                         core::testing::map({{"allowed", false},
                                             {"reason", "notElevated"},
                                             {"platform", "windows"},
                                             {"corePath", "C:\\quorvane\\bin\\sing-box.exe"}}));
    start(true, false);
    openRegistered();
    // The blocked state marks the end of the attempt. Only after it does a count of 0 show that
    // the connect was held back and not merely late.
    ASSERT_TRUE(waitUntil([&] { return connection().globalModeBlocked(); }));
    EXPECT_EQ(tunnel.count("connect"), 0);
    EXPECT_EQ(icon().noticesShown(),
              QStringList{QStringLiteral("全局模式需要权限: ") + *connection().errorMessage()});
    EXPECT_TRUE(connection().errorMessage()->contains(QStringLiteral("以管理员身份重新启动")));
}

// Plays both sides of a restart with more rights: first the new copy, which connects in global
// mode once, and then the old copy, which asks its host to quit when the new one is started.
TEST_F(TrayTest, AnElevatedCopyConnectsInGlobalModeOnceAndTheCopyBeforeItEnds) {
    tunnel.scriptSuccess("globalModeAccess", core::testing::map({{"allowed", true},
                                                                 {"reason", "elevated"},
                                                                 {"platform", "windows"},
                                                                 {"corePath", "sing-box.exe"}}));
    tunnel.scriptSuccess("connect", connectedReply("n1"));
    // Up from the connect on, as the real host would be.
    tunnel.onCall = [this](const codec::MethodCall& call) {
        if (call.method == "connect") {
            hostReports(activeStatusReply());
        }
    };
    // Started with "--connect-global", without the setting to connect on start.
    start(true, true, true);
    openRegistered();
    ASSERT_TRUE(waitUntil([&] { return tunnel.count("connect") == 1; }));
    // Points into the recorded calls, so it is used before any further wait, during which new
    // calls could be added and move the stored ones. It stays null when there was no connect or
    // its arguments were not a map.
    const codec::EncodableMap* request = nullptr;
    for (const auto& call : tunnel.calls) {
        if (call.method == "connect") {
            request = call.arguments.getIf<codec::EncodableMap>();
        }
    }
    ASSERT_NE(request, nullptr);
    // Nothing in the store asks for global mode, so the value can come only from the start option.
    EXPECT_EQ(request->at(codec::EncodableValue("proxyMode")), codec::EncodableValue("global"));
    ASSERT_TRUE(
        waitUntil([&] { return connection().snapshot().stage == ConnectionStage::connected; }));

    // The client that asked for the elevated copy ends once the copy is started.
    tunnel.scriptSuccess(
        "grantGlobalModeAccess",
        core::testing::map({{"outcome", "relaunched"},
                            {"detail", ""},
                            {"access", core::testing::map({{"allowed", false},
                                                           {"reason", "notElevated"},
                                                           {"platform", "windows"},
                                                           {"corePath", "x"}})}}));
    waitForTask(connection().disconnect());
    waitForTask(connection().grantGlobalModeAccess());
    ASSERT_TRUE(waitUntil([&] { return window.count("quit") == 1; }));
    // Being granted access must not make the old copy connect as well; its count stays at the
    // first connect.
    EXPECT_EQ(tunnel.count("connect"), 1);
}

// Reconnecting is switched off, so the loss is final and the tray has exactly one thing to tell.
TEST_F(TrayTest, WhileHiddenALostConnectionIsToldOnceAndShownAtOnce) {
    core::DesktopPreferences preferences;
    preferences.autoReconnect = false;
    storeDesktop(preferences);
    connectFromTheTray(false);

    // The host's news, as it sends it when the core dies.
    hostReports(idleReply());
    // The event is sent over the application's own messenger on the channel for tunnel events, the
    // way the host would send it.
    messenger::MethodChannel events(&messenger, QStringLiteral("quorvane/tunnel-events"));
    waitForTask(events.invokeMethod(QStringLiteral("connectionLost")));
    ASSERT_TRUE(waitUntil([&] { return icon().look() == tray::TrayLook::Idle; }));
    EXPECT_EQ(icon().toolTip(), "quorvane · 未连接");
    EXPECT_EQ(icon().noticesShown(), QStringList{QStringLiteral("连接已断开: ") +
                                                 core::ConnectionController::connectionLostText()});
}

// The service no longer accepts the session while connected and hidden: the connection goes
// with it, and the tray says that a sign-in is needed and that the connection was ended.
TEST_F(TrayTest, ASessionTheServiceEndsTakesTheConnectionWithIt) {
    connectFromTheTray(false);

    tunnel.scriptSuccess("disconnect", idleReply());
    // The tunnel counts as running until the disconnect reaches the host. A status read before
    // that still finds it active, so the client really has something to end.
    tunnel.onCall = [this](const codec::MethodCall& call) {
        if (call.method == "disconnect") {
            hostReports(idleReply());
        }
    };
    // Both tokens have to fail: with only the first refused, the client could renew its session
    // and stay signed in.
    service.acceptedToken = QStringLiteral("nobody");
    service.validRefreshToken = QStringLiteral("nobody");
    waitForTask(app->sessionController().refreshDashboard());
    ASSERT_EQ(app->currentScreen(), RootScreen::SignIn);
    // The home shell is gone by now, and connection() with it, so the end of the tunnel is watched
    // at the application's tunnel closer.
    ASSERT_TRUE(waitUntil([&] { return app->tunnelCloser().closedCount() == 1; }));
    EXPECT_EQ(tunnel.count("disconnect"), 1);
    EXPECT_EQ(icon().look(), tray::TrayLook::Idle);
    // The order counts: first the reason, the expired sign-in, and then its result, the ended
    // connection.
    EXPECT_EQ(icon().noticesShown(),
              (QStringList{QStringLiteral("需要登录: 登录状态已过期，请重新登录。"),
                           QStringLiteral("连接已断开: 连接已一并断开，系统代理已关闭。")}));
    EXPECT_TRUE(snackTexts().contains(QuorvaneApp::connectionEndedText()));
}

// Signing out while connected ends the connection first; one that cannot be ended keeps the user
// signed in with the connection shown, and a new press that fails again says so again.
TEST_F(TrayTest, SigningOutEndsTheConnectionFirst) {
    connectFromTheTray(true);
    shell()->selectDestination(3);
    // The button belongs to the shell's settings page, so the pointer is good only until the
    // sign-out succeeds and the sign-in screen takes over.
    QPushButton* signOut = shell()->settingsScreen()->signOutButton();

    tunnel.script("disconnect", codec::MethodResponse::error("IO_ERROR", "Could not stop."));
    // After press 1 the message has been given once, after press 2 twice, so an equal text is not
    // swallowed as a repetition. The button has to be usable again after each failure.
    for (int press = 1; press <= 2; ++press) {
        QTest::mouseClick(signOut, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !shell()->isSigningOut(); }));
        EXPECT_EQ(app->currentScreen(), RootScreen::Home);
        EXPECT_EQ(snackTexts().count(HomeShell::signOutDisconnectFailedText()), press);
        EXPECT_TRUE(signOut->isEnabled());
        EXPECT_EQ(signOut->text(), "退出登录");
    }

    // Replaces the failing reply instead of adding one behind it, so the third press succeeds.
    tunnel.scripts["disconnect"] = {codec::MethodResponse::success(idleReply())};
    tunnel.onCall = [this](const codec::MethodCall& call) {
        if (call.method == "disconnect") {
            hostReports(idleReply());
        }
    };
    QTest::mouseClick(signOut, Qt::LeftButton);
    // Read straight after the click, while the disconnect is still open. Waiting here could skip
    // the state in which the button is locked.
    EXPECT_FALSE(signOut->isEnabled());
    EXPECT_EQ(signOut->text(), "正在退出登录...");
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::SignIn; }));
    // Two failed presses and the one that worked.
    EXPECT_EQ(tunnel.count("disconnect"), 3);
    EXPECT_TRUE(snackTexts().contains(QuorvaneApp::connectionEndedText()));
    EXPECT_EQ(icon().look(), tray::TrayLook::Idle);
    // The window said it all; nothing went to the tray.
    EXPECT_TRUE(icon().noticesShown().isEmpty());
    // What the user reads on the sign-in screen, in order.
    while (app->snacks().current().has_value() &&
           app->snacks().current()->text != QStringLiteral("已退出登录。")) {
        app->snacks().dismissCurrent();
    }
    ASSERT_TRUE(app->snacks().current().has_value());
    ASSERT_FALSE(app->snacks().pending().isEmpty());
    // The message about the ended connection has to come directly after the sign-out, with nothing
    // between.
    EXPECT_EQ(app->snacks().pending().first().text, QuorvaneApp::connectionEndedText());
    app->snacks().dismissCurrent();
    // A picture taken during the animation would show the next message half moved in.
    ASSERT_TRUE(waitUntil([&] { return !app->snacks().isAnimating(); }));
    testing::saveScreenshot(app.get(), QStringLiteral("sign-in-after-signing-out-while-connected"));
}

// A start at login before the network is up: the dashboard cannot load, and the client tries
// again on its own while hidden, then connects as it was asked to.
TEST_F(TrayTest, AHiddenStartAtLoginWaitsForTheNetworkAndThenConnects) {
    core::DesktopPreferences preferences;
    preferences.autoConnect = true;
    storeDesktop(preferences);
    // The fingerprint is fixed in advance so that the matching seat can exist before the start.
    // openRegistered() would refresh the dashboard by hand, and that is just what the client has
    // to do on its own here.
    store->values.insert(QStringLiteral("quorvane.installation_fingerprint"),
                         QStringLiteral("fp-hidden-start"));
    service.devices = Json::array({deviceJson("d-me", QStringLiteral("fp-hidden-start"))});
    int refused = 0;
    // The first request for the plans is cut off without an answer, which raises the counter from
    // 0 to 1; later requests get the normal list. The dashboard therefore fails to load once and
    // then works.
    service.server.on("*", "/api/plans", [&](const testing::RecordedRequest&) {
        if (refused < 1) {
            ++refused;
            return testing::ScriptedResponse::closeWithoutAnswer();
        }
        return testing::ScriptedResponse::json(200, service.plans);
    });
    tunnel.scriptSuccess("connect", connectedReply("n1"));
    tunnel.onCall = [this](const codec::MethodCall& call) {
        if (call.method == "connect") {
            hostReports(activeStatusReply());
        }
    };
    start(true, false);
    // The longer limit leaves room for the client's own pause before it loads the dashboard again.
    // The shell is checked before connection(), which cannot be used without it.
    ASSERT_TRUE(
        waitUntil([&] { return tunnel.count("connect") == 1 && shell() && !connection().isBusy(); },
                  std::chrono::seconds(20)));
    // Confirms that the first load really was refused, or the test would only show an ordinary
    // start.
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(connection().snapshot().stage, ConnectionStage::connected);
    EXPECT_EQ(icon().look(), tray::TrayLook::Connected);
}

// The host's news that the core died, with the host idle afterwards.
void tellConnectionLost(messenger::BinaryMessenger& messenger) {
    // Sends only the event. The caller makes the host report idle beforehand, so that the news and
    // the status agree.
    messenger::MethodChannel events(&messenger, QStringLiteral("quorvane/tunnel-events"));
    waitForTask(events.invokeMethod(QStringLiteral("connectionLost")));
}

// With the default preferences a loss starts the reconnect by itself, and success has to leave no
// trace of it in the status text or the tray.
TEST_F(TrayTest, ALostConnectionComesBackOnItsOwnToTheSameRegion) {
    connectFromTheTray(false);
    // Set only after the first connect, so it serves the reconnect alone: the status is idle after
    // the loss and turns active with the new connect call.
    tunnel.onCall = [this](const codec::MethodCall& call) {
        if (call.method == "connect") {
            hostReports(activeStatusReply());
        }
    };
    hostReports(idleReply());
    tellConnectionLost(messenger);
    // The count of 2 is the connect from the tray plus one successful try. The reconnector has to
    // be finished too, since the tray can change before its status text is gone.
    ASSERT_TRUE(waitUntil([&] {
        return tunnel.count("connect") == 2 && icon().look() == tray::TrayLook::Connected &&
               !shell()->reconnector().isActive();
    }));
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n1"));
    EXPECT_FALSE(shell()->reconnector().statusText().has_value());
    EXPECT_EQ(icon().toolTip(), "quorvane · 已连接 · Tokyo");
}

TEST_F(TrayTest, AReconnectStopsAtARefusedNodeAndAfterTheLastTry) {
    connectFromTheTray(true);
    // The service will not hand the node out any more: one try, then the user is told why.
    service.answer("/nodes/assign", testing::ScriptedResponse::json(
                                        403, Json{{"message", "当前套餐不可使用该地区"}}));
    hostReports(idleReply());
    tellConnectionLost(messenger);
    // Being inactive is also true before the first try, so the status text is needed to show that
    // the tries have ended.
    ASSERT_TRUE(waitUntil(
        [&] { return !shell()->reconnector().isActive() && shell()->reconnector().statusText(); }));
    // Still the first connect only: the try ended when the service refused the node, before the
    // host was asked. A refusal is final, so no second try follows.
    EXPECT_EQ(tunnel.count("connect"), 1);
    EXPECT_EQ(*shell()->reconnector().statusText(),
              reconnect::reconnectRefusedText(QStringLiteral("当前套餐不可使用该地区")));
    EXPECT_EQ(shell()->connectScreen()->statusLine()->text(), *shell()->reconnector().statusText());
}

TEST_F(TrayTest, AReconnectThatNeverWorksGivesUpAfterFiveTriesAndSaysHowToGoOn) {
    connectFromTheTray(false);
    // Replaces the earlier success; this one failing reply then answers the connects of all the
    // tries.
    tunnel.scripts["connect"] = {codec::MethodResponse::error("PROXY_TEST_FAILED")};
    hostReports(idleReply());
    tellConnectionLost(messenger);
    ASSERT_TRUE(waitUntil(
        [&] { return !shell()->reconnector().isActive() && shell()->reconnector().statusText(); }));
    // Each try is a connect with its one retry on a reassigned node.
    EXPECT_EQ(tunnel.count("connect"), 1 + 5 * 2);
    EXPECT_EQ(*shell()->reconnector().statusText(), reconnect::reconnectGaveUpText());
    // Hidden: the loss and the end of the tries, one notification each; not one per try.
    EXPECT_EQ(icon().noticesShown(),
              (QStringList{
                  QStringLiteral("连接已断开: ") + core::ConnectionController::connectionLostText(),
                  QStringLiteral("quorvane: ") + reconnect::reconnectGaveUpText()}));
}

// The loss itself still has to be shown in the window; only the tries are left out.
TEST_F(TrayTest, WithTheSwitchOffALostConnectionStaysDown) {
    core::DesktopPreferences preferences;
    preferences.autoReconnect = false;
    storeDesktop(preferences);
    connectFromTheTray(true);
    hostReports(idleReply());
    tellConnectionLost(messenger);
    ASSERT_TRUE(waitUntil([&] { return icon().look() == tray::TrayLook::Idle; }));
    // Runs what is still waiting, so that a reconnect that was set off by the loss would show
    // before it is ruled out.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell()->reconnector().isActive());
    EXPECT_EQ(tunnel.count("connect"), 1);
    EXPECT_EQ(shell()->connectScreen()->statusLine()->text(),
              core::ConnectionController::connectionLostText());
}

// A host with the protection against leaks, as the real one keeps it: the choice it was given,
// a block that begins when the test says the core died, and ends at a connect or a disconnect.
class KillSwitchTest : public TrayTest {
protected:
    KillSwitchTest() {
        // Acts as the host's memory: a call first changes the two flags, and then the replies are
        // written anew from them, so that the client reads the present state. This takes up the
        // tunnel's one hook, so a test of this fixture uses onConnect instead of setting
        // tunnel.onCall itself.
        tunnel.onCall = [this](const codec::MethodCall& call) {
            if (call.method == "setBlockOnDrop") {
                // The protection counts as on only for an argument map whose "enabled" is true; a
                // missing entry or other arguments switch it off.
                hostArmed = false;
                if (const auto* args = call.arguments.getIf<codec::EncodableMap>()) {
                    const auto found = args->find(codec::EncodableValue("enabled"));
                    hostArmed =
                        found != args->end() && found->second == codec::EncodableValue(true);
                }
                // Switching the protection off also lifts a block, while switching it on keeps one
                // but never starts one: blocked and armed stays true, blocked and not armed
                // becomes false, not blocked stays false.
                hostBlocked = hostBlocked && hostArmed;
            }
            if (call.method == "connect") {
                // Runs before the flags change, so a test can look at the client while the block
                // still stands.
                if (onConnect) {
                    onConnect();
                }
                // A failing connect leaves both the block and the idle status as they were.
                if (connectsSucceed) {
                    hostBlocked = false;
                    hostReports(activeStatusReply());
                }
            }
            if (call.method == "disconnect") {
                hostBlocked = false;
                hostReports(idleReply());
            }
            const auto reply = codec::MethodResponse::success(
                core::testing::map({{"blockOnDrop", hostArmed}, {"blocked", hostBlocked}}));
            tunnel.scripts["blockStatus"] = {reply};
            tunnel.scripts["setBlockOnDrop"] = {reply};
        };
        // The answer for a client that asks before any call has run the hook.
        tunnel.scriptSuccess("blockStatus",
                             core::testing::map({{"blockOnDrop", false}, {"blocked", false}}));
        tunnel.scriptSuccess("disconnect", idleReply());
    }

    // Has to be called before start(). Reconnecting is off by default here, so that a block stays
    // until the test or the user ends it.
    void protect(bool autoReconnect = false) {
        core::DesktopPreferences preferences;
        preferences.autoReconnect = autoReconnect;
        preferences.blockOnDrop = true;
        storeDesktop(preferences);
    }

    // The core dies: the host keeps the proxy on the local port and tells the application.
    void coreDies() {
        // The flag, the idle status and the block reply are all in place before the event goes
        // out, since the client may ask for them as soon as it hears of it. The block reply is
        // written by hand because the hook runs only when a call arrives. A test waits for
        // hostArmed first, so that the reply shows the protection as on.
        hostBlocked = true;
        hostReports(idleReply());
        tunnel.scripts["blockStatus"] = {codec::MethodResponse::success(
            core::testing::map({{"blockOnDrop", hostArmed}, {"blocked", true}}))};
        tellConnectionLost(messenger);
    }

    // The tray as a picture: its icon, its tooltip and its menu side by side.
    void saveTrayPicture(const QString& name) {
        // The layout gives the labels to this widget as children, so they go with it at the end of
        // the function.
        QWidget picture;
        auto* row = new QHBoxLayout(&picture);
        auto* mark = new QLabel;
        mark->setPixmap(icon().systemIcon()->icon().pixmap(48, 48));
        row->addWidget(mark, 0, Qt::AlignTop);
        row->addWidget(new QLabel(icon().toolTip()), 0, Qt::AlignTop);
        auto* menu = new QLabel;
        // grab() draws the menu into a picture without opening it, so no popup takes the focus
        // during a test.
        menu->setPixmap(icon().menu()->grab());
        row->addWidget(menu, 0, Qt::AlignTop);
        // The widget is never shown, so it has to be told to take the size its layout needs.
        picture.adjustSize();
        testing::saveScreenshot(&picture, name);
    }

    // What the client last asked of the host, not what the preferences hold; the two agree only
    // after the setBlockOnDrop call has arrived.
    bool hostArmed = false;
    bool hostBlocked = false;
    // Decides only what the host's state becomes. The reply to "connect" is scripted apart from
    // it, so a test of failing connects has to set both.
    bool connectsSucceed = true;
    // Called at each connect while it is set. When it captures a test's local variables, it has to
    // be cleared before they go.
    std::function<void()> onConnect;
};

TEST_F(KillSwitchTest, WhileHiddenABlockIsToldOnceAndTheTrayMenuGivesTheNetworkBack) {
    protect();
    connectFromTheTray(false);
    // Both sides have to know of the protection before the core dies: the host, so that its
    // replies show it as on, and the client, so that it expects a block.
    ASSERT_TRUE(waitUntil([&] { return hostArmed && app->networkGuard().blockOnDrop(); }));

    coreDies();
    ASSERT_TRUE(waitUntil([&] { return icon().look() == tray::TrayLook::Blocked; }));
    EXPECT_EQ(icon().toolTip(), "quorvane · 网络已阻止（断线保护）");
    EXPECT_TRUE(icon().restoreAction()->isVisible());
    EXPECT_TRUE(icon().noticesShown().contains(
        QStringLiteral("网络已阻止: ") +
        tray::trayNotice(tray::TrayEvent::NetworkBlocked, {}, false)->text));
    // The window is hidden, so isVisible() would be false for anything in it. isVisibleTo() asks
    // whether the card would be seen if the shell were.
    EXPECT_TRUE(shell()->connectScreen()->blockCard()->isVisibleTo(shell()));

    // Giving the network back is done by a disconnect, which ends the block in the scripted host,
    // even though the tunnel is already down.
    icon().restoreAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return icon().look() == tray::TrayLook::Idle; }));
    EXPECT_EQ(tunnel.count("disconnect"), 1);
    EXPECT_FALSE(icon().restoreAction()->isVisible());
    EXPECT_FALSE(shell()->connectScreen()->blockCard()->isVisibleTo(shell()));
    // The block's notice says the connection dropped: one notification, not two.
    EXPECT_EQ(icon().noticesShown(),
              QStringList{QStringLiteral("网络已阻止: ") +
                          tray::trayNotice(tray::TrayEvent::NetworkBlocked, {}, false)->text});
}

// Both switches, the window open: while the tries run, the network stays blocked and the page
// says both; after the last one the block stands until the user chooses.
TEST_F(KillSwitchTest, WithBothSwitchesTheWindowShowsTheBlockWhileItReconnects) {
    protect(/*autoReconnect=*/true);
    connectFromTheTray(true);
    ASSERT_TRUE(waitUntil([&] { return app->networkGuard().blockOnDrop(); }));
    // The reply makes the client see the failure, and the flag below keeps the scripted host
    // blocked; either alone would leave the two in disagreement.
    tunnel.scripts["connect"] = {codec::MethodResponse::error("PROXY_TEST_FAILED")};
    connectsSucceed = false;
    QString reconnecting;
    // Reads the page in the middle of the first try. The text is empty only until then, so later
    // tries change neither it nor the pictures.
    onConnect = [&] {
        if (reconnecting.isEmpty() && shell()->reconnector().isActive()) {
            reconnecting = shell()->connectScreen()->statusLine()->text();
            shell()->pageArea(0)->ensureWidgetVisible(shell()->connectScreen()->statusLine(), 0,
                                                      60);
            testing::saveScreenshot(app.get(),
                                    QStringLiteral("connect-reconnecting-while-blocked"));
            saveTrayPicture(QStringLiteral("tray-network-blocked"));
        }
    };
    coreDies();
    ASSERT_TRUE(waitUntil(
        [&] { return !shell()->reconnector().isActive() && shell()->reconnector().statusText(); }));
    // The function refers to a local variable of this test, so it is removed before that variable
    // ends.
    onConnect = nullptr;
    EXPECT_EQ(reconnecting, reconnect::reconnectingText(1));
    EXPECT_TRUE(app->networkGuard().isBlocked());
    EXPECT_EQ(icon().look(), tray::TrayLook::Blocked);
    EXPECT_TRUE(shell()->connectScreen()->blockCard()->isVisibleTo(shell()));
}

TEST_F(KillSwitchTest, ABlockFoundAtStartOffersBothWaysOnAndReconnectingEndsIt) {
    // The stored choice matters for a block found at the start: the client tells the host its
    // choice, and an "off" would lift the block before the page could show it.
    protect();
    hostArmed = true;
    hostBlocked = true;
    // Written by hand along with the two flags, because the hook brings the replies up to date
    // only once a first call has come in.
    tunnel.scripts["blockStatus"] = {codec::MethodResponse::success(
        core::testing::map({{"blockOnDrop", true}, {"blocked", true}}))};
    tunnel.scriptSuccess("connect", connectedReply("n1"));
    start();
    openRegistered();
    connect::ConnectScreen* page = shell()->connectScreen();
    ASSERT_TRUE(waitUntil([&] { return page->blockCard()->isVisibleTo(shell()); }));
    EXPECT_EQ(page->blockCard()->subtitle(), connect::networkBlockNotice(true, true)->text);
    EXPECT_EQ(icon().look(), tray::TrayLook::Blocked);
    // The window is open: it says it itself.
    EXPECT_TRUE(icon().noticesShown().isEmpty());
    testing::saveScreenshot(app.get(), QStringLiteral("connect-network-blocked"));

    ASSERT_TRUE(page->blockReconnectButton()->isEnabled());
    QTest::mouseClick(page->blockReconnectButton(), Qt::LeftButton);
    // The tray and the page learn of the end of the block separately, so both are waited for.
    ASSERT_TRUE(waitUntil([&] {
        return icon().look() == tray::TrayLook::Connected &&
               !page->blockCard()->isVisibleTo(shell());
    }));
    EXPECT_EQ(tunnel.count("connect"), 1);
}

// Starts without a stored choice, so the protection is first off and the click has to carry it to
// the host, to the client's guard and into the store.
TEST_F(KillSwitchTest, TheSwitchReachesTheHostAndSigningOutWhileBlockedGivesTheNetworkBack) {
    start();
    openRegistered();
    shell()->selectDestination(3);
    settings::SettingsScreen* page = shell()->settingsScreen();
    ASSERT_TRUE(waitUntil([&] { return page->blockOnDropSwitch()->isEnabled(); }));
    EXPECT_FALSE(page->blockOnDropSwitch()->isChecked());
    QTest::mouseClick(page->blockOnDropSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hostArmed && app->networkGuard().blockOnDrop(); }));
    const auto stored = core::DesktopPreferences::fromJson(
        store->values.value(QString::fromLatin1(core::DesktopPreferences::kKey)));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->blockOnDrop);

    coreDies();
    ASSERT_TRUE(waitUntil([&] { return app->networkGuard().isBlocked(); }));
    // The note on the page follows the guard's state in its own time, so it gets a wait of its
    // own.
    ASSERT_TRUE(waitUntil([&] {
        return page->blockOnDropNote()->text().startsWith(QStringLiteral("网络当前已被阻止"));
    }));
    // No tunnel is running any more, but signing out still has to send one disconnect, because
    // that is what frees the network.
    QTest::mouseClick(page->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app->currentScreen() == RootScreen::SignIn; }));
    EXPECT_EQ(tunnel.count("disconnect"), 1);
    EXPECT_FALSE(hostBlocked);
    ASSERT_TRUE(waitUntil([&] { return icon().look() == tray::TrayLook::Idle; }));
    EXPECT_TRUE(snackTexts().contains(QuorvaneApp::connectionEndedText()));
}

TEST(ReconnectRules, PausesTextsAndWhatStopsAWait) {
    using namespace std::chrono_literals;
    // Checks the real pauses, not the fixture's single milliseconds: 1, 2, 5, 10 and 30 seconds,
    // 48 in total, and then no value, which means giving up.
    const std::vector<std::optional<std::chrono::milliseconds>> pauses = {
        reconnect::reconnectDelay(1), reconnect::reconnectDelay(2), reconnect::reconnectDelay(3),
        reconnect::reconnectDelay(4), reconnect::reconnectDelay(5), reconnect::reconnectDelay(6)};
    EXPECT_EQ(pauses, (std::vector<std::optional<std::chrono::milliseconds>>{1s, 2s, 5s, 10s, 30s,
                                                                             std::nullopt}));
    EXPECT_EQ(reconnect::reconnectingText(2), "连接已断开，正在重新连接（第 2 次）…");
    struct Row {
        reconnect::ReconnectWatch watch;
        bool goesOn;
    };
    // The first row is the one case in which the wait goes on. Each other row differs from it in
    // exactly one flag, so each reason to stop is shown to be enough alone.
    const std::vector<Row> rows = {
        {{true, true, false}, true},
        {{false, true, false}, false},  // the switch turned off
        {{true, false, false}, false},  // another region chosen
        {{true, true, true}, false},    // the user connects or disconnects by hand
    };
    for (const Row& row : rows) {
        EXPECT_EQ(reconnect::reconnectMayGoOn(row.watch), row.goesOn);
    }
}

}  // namespace
}  // namespace quorvane::ui
