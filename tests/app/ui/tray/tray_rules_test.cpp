/*
 * Table tests for the decisions behind the tray icon, the desktop switches, automatic connection
 * at start and tray notices. The rules are plain functions: each test fills a struct of inputs or
 * passes the values directly, calls the rule and compares what comes back, so no tray, window or
 * connection is needed. Most tables start from one ready state and change a single condition per
 * row, which shows what that condition alone does.
 */
#include <gtest/gtest.h>

#include "features/account/settings_rules.h"
#include "features/shell/home_rules.h"
#include "features/tray/tray_notices.h"
#include "features/tray/tray_rules.h"
#include "support/qt/sample_records.h"

namespace quorvane::ui {
namespace {

using core::ConnectionStage;

TEST(TrayRules, TooltipLookAndToggleFollowTheStage) {
    struct Row {
        ConnectionStage stage;
        std::optional<QString> region;
        QString toolTip;
        tray::TrayLook look;
        QString toggle;
    };
    const QString tokyo = QStringLiteral("东京");
    // The region is added only while connected, and only if it is more than blanks: two spaces
    // give the same text as no region. Connecting and disconnecting look just like disconnected,
    // down to the label of the toggle.
    const std::vector<Row> rows = {
        {ConnectionStage::connected, tokyo, "quorvane · 已连接 · 东京", tray::TrayLook::Connected,
         "断开连接"},
        {ConnectionStage::connected, std::nullopt, "quorvane · 已连接", tray::TrayLook::Connected,
         "断开连接"},
        {ConnectionStage::connected, QStringLiteral("  "), "quorvane · 已连接",
         tray::TrayLook::Connected, "断开连接"},
        {ConnectionStage::disconnected, tokyo, "quorvane · 未连接", tray::TrayLook::Idle, "连接"},
        {ConnectionStage::connecting, tokyo, "quorvane · 未连接", tray::TrayLook::Idle, "连接"},
        {ConnectionStage::disconnecting, tokyo, "quorvane · 未连接", tray::TrayLook::Idle, "连接"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.toolTip.toStdString());
        EXPECT_EQ(tray::trayToolTip(row.stage, row.region), row.toolTip);
        EXPECT_EQ(tray::trayLook(row.stage), row.look);
        EXPECT_EQ(tray::trayToggleLabel(row.stage), row.toggle);
    }
}

TEST(TrayRules, ABlockedNetworkHasItsOwnLookTooltipAndRestoreItem) {
    struct Row {
        const char* name;
        ConnectionStage stage;
        bool blocked;
        std::optional<QString> reconnect;
        tray::TrayLook look;
        QString toolTip;
    };
    const QString retrying = QStringLiteral("连接已断开，正在重新连接（第 2 次）…");
    // The tooltip is put together from parts joined by " · ": the name, then the block if there is
    // one, then the text about reconnecting. The second row has all three, the third has no block
    // and so keeps the idle look.
    const std::vector<Row> rows = {
        {"blocked", ConnectionStage::disconnected, true, std::nullopt, tray::TrayLook::Blocked,
         "quorvane · 网络已阻止（断线保护）"},
        {"blocked, reconnecting", ConnectionStage::connecting, true, retrying,
         tray::TrayLook::Blocked, "quorvane · 网络已阻止（断线保护） · " + retrying},
        {"reconnecting, not blocked", ConnectionStage::connecting, false, retrying,
         tray::TrayLook::Idle, "quorvane · " + retrying},
        // A connection that came back ends the block whatever was last read.
        {"connected", ConnectionStage::connected, true, std::nullopt, tray::TrayLook::Connected,
         "quorvane · 已连接"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The inputs are made anew for each row, so nothing set for one row carries over into the
        // next.
        tray::TrayInputs inputs;
        inputs.signedIn = true;
        inputs.stage = row.stage;
        inputs.networkBlocked = row.blocked;
        inputs.reconnectText = row.reconnect;
        EXPECT_EQ(tray::trayLookFor(inputs), row.look);
        EXPECT_EQ(tray::trayToolTipFor(inputs), row.toolTip);
    }
}

TEST(TrayRules, TheToggleActsOnlyForASignedInUserWhenTheRoundButtonWould) {
    struct Row {
        bool signedIn;
        bool buttonHasAction;
        std::optional<QString> region;
        bool enabled;
        std::optional<QString> regionLine;
    };
    const QString tokyo = QStringLiteral("Tokyo");
    // Without a live connection the toggle needs both a signed-in user and an action on the round
    // button. The region line needs a signed-in user and a name that is not empty, but no action:
    // the second row still shows Tokyo while its toggle is off.
    const std::vector<Row> rows = {
        {true, true, tokyo, true, tokyo},
        // Busy, restoring or without a seat: the round button has no action, nor the toggle.
        {true, false, tokyo, false, tokyo},
        {false, true, tokyo, false, std::nullopt},
        {false, false, std::nullopt, false, std::nullopt},
        {true, true, std::nullopt, true, std::nullopt},
        {true, true, QString(), true, std::nullopt},
    };
    for (const Row& row : rows) {
        tray::TrayInputs inputs;
        inputs.signedIn = row.signedIn;
        inputs.buttonHasAction = row.buttonHasAction;
        inputs.regionName = row.region;
        SCOPED_TRACE(::testing::Message() << row.signedIn << row.buttonHasAction
                                          << row.region.value_or("none").toStdString());
        EXPECT_EQ(tray::trayToggleEnabled(inputs), row.enabled);
        EXPECT_EQ(tray::trayRegionLine(inputs), row.regionLine);
    }
    // Signed out with a connection that outlived the session: the toggle can end it.
    tray::TrayInputs outlived;
    // signedIn keeps its default here. The connected stage is what makes the difference from the
    // third row, where a signed-out user with an available action gets a disabled toggle.
    outlived.stage = ConnectionStage::connected;
    outlived.buttonHasAction = true;
    EXPECT_TRUE(tray::trayToggleEnabled(outlived));
    EXPECT_EQ(tray::trayToggleLabel(outlived.stage), "断开连接");
    // The toggle works for the signed-out user, but the region stays hidden.
    EXPECT_FALSE(tray::trayRegionLine(outlived).has_value());
}

TEST(TrayRules, TheRegionIsTheConnectionsWhileOneIsUnderWayElseTheShownOne) {
    const core::NodeRecord chosen =
        core::NodeRecord::fromJson(testing::nodeJson("n1", "jp", "Tokyo"));
    const core::NodeRecord assigned =
        core::NodeRecord::fromJson(testing::nodeJson("n7", "jp", "Osaka"));

    core::ConnectionSnapshot snapshot;
    // A fresh snapshot has no connection under way, so the chosen region is used, and without a
    // choice there is no name at all.
    EXPECT_EQ(tray::trayRegionName(snapshot, chosen), "Tokyo");
    EXPECT_EQ(tray::trayRegionName(snapshot, std::nullopt), std::nullopt);
    for (const auto stage : {ConnectionStage::connecting, ConnectionStage::connected,
                             ConnectionStage::disconnecting}) {
        snapshot.stage = stage;
        // The three steps walk down the order of sources: the connection's own node gives Osaka,
        // without it the bare node name is used, and without either the chosen region returns.
        // Both fields are empty again at the end of a round, so the next stage starts from the
        // same state.
        snapshot.node = assigned;
        EXPECT_EQ(tray::trayRegionName(snapshot, chosen), "Osaka");
        snapshot.node.reset();
        snapshot.nodeName = QStringLiteral("Osaka (host)");
        EXPECT_EQ(tray::trayRegionName(snapshot, chosen), "Osaka (host)");
        snapshot.nodeName.reset();
        EXPECT_EQ(tray::trayRegionName(snapshot, chosen), "Tokyo");
    }
    // A disconnected snapshot still naming its last node does not count.
    snapshot.stage = ConnectionStage::disconnected;
    // The node is set again because the loop cleared it; otherwise this would pass merely for lack
    // of another name.
    snapshot.node = assigned;
    EXPECT_EQ(tray::trayRegionName(snapshot, chosen), "Tokyo");
}

TEST(DesktopSwitchRules, WhatEachSwitchShowsAndWhetherItCanBeUsed) {
    using settings::DesktopSwitch;
    // The starting point of the table: everything is available and loaded, and the preferences the
    // rows look at are off.
    settings::DesktopSwitchInputs ready;
    ready.loaded = true;
    ready.trayAvailable = true;
    ready.autostartAvailable = true;

    const QString autostartNote =
        QStringLiteral("登录系统后自动启动 quorvane，有系统托盘时在后台运行。");
    const QString autoConnectNote =
        QStringLiteral("每次启动后，登录并完成设备登记时自动连接上次选择的地区。");
    const QString hideNote =
        QStringLiteral("关闭窗口后在通知区域继续运行并保持连接，从托盘菜单选择“退出”结束程序。");
    const QString noTray = QStringLiteral("当前桌面没有通知区域（系统托盘），关闭窗口会退出程序。");

    struct Row {
        const char* name;
        settings::DesktopSwitchInputs inputs;
        DesktopSwitch autostart;
        DesktopSwitch autoConnect;
        DesktopSwitch hide;
    };
    // Works on a copy of the ready inputs, so each row differs from them only by its own change.
    auto with = [&ready](auto change) {
        settings::DesktopSwitchInputs inputs = ready;
        change(inputs);
        return inputs;
    };
    // The braces give, in order, whether the switch is on, whether it can be used, and the note
    // beneath it. Off and unusable are separate states: the first row is off but usable
    // throughout.
    const std::vector<Row> rows = {
        {"all off",
         ready,
         {false, true, autostartNote},
         {false, true, autoConnectNote},
         {false, true, hideNote}},
        {"all on",
         with([](auto& i) { i.autostartEnabled = i.autoConnect = i.hideToTray = true; }),
         {true, true, autostartNote},
         {true, true, autoConnectNote},
         {true, true, hideNote}},
        {"no tray: hiding cannot be used and shows off",
         with([](auto& i) {
             // The stored preference is on, yet the switch shows off, because without a tray
             // closing the window ends the program. The other two switches are unaffected.
             i.trayAvailable = false;
             i.hideToTray = true;
         }),
         {false, true, autostartNote},
         {false, true, autoConnectNote},
         {false, false, noTray}},
        {"entry unreadable",
         with([](auto& i) {
             // The problem text decides between two notes. With one, the note says that the entry
             // could not be read and quotes the reason; with none, as in the next row, it says
             // that the system has no such feature.
             i.autostartAvailable = false;
             i.autostartProblem = QStringLiteral("cannot read /x");
         }),
         {false, false, QStringLiteral("无法读取开机启动项：cannot read /x")},
         {false, true, autoConnectNote},
         {false, true, hideNote}},
        {"no entry on this system",
         with([](auto& i) { i.autostartAvailable = false; }),
         {false, false, QStringLiteral("当前系统不支持开机自动启动。")},
         {false, true, autoConnectNote},
         {false, true, hideNote}},
        {"not loaded yet",
         with([](auto& i) {
             // Not being loaded takes precedence over a missing autostart entry: both are set
             // here, yet the note stays the ordinary one. A message about an unsupported system
             // must not show before the real state is known.
             i.loaded = false;
             i.autostartAvailable = false;
         }),
         {false, false, autostartNote},
         {false, false, autoConnectNote},
         {false, false, hideNote}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settings::autostartSwitch(row.inputs), row.autostart);
        EXPECT_EQ(settings::autoConnectSwitch(row.inputs), row.autoConnect);
        EXPECT_EQ(settings::hideToTraySwitch(row.inputs), row.hide);
        // "断线自动重连" follows its preference once the settings are loaded.
        EXPECT_EQ(settings::autoReconnectSwitch(row.inputs).enabled, row.inputs.loaded);
        EXPECT_EQ(settings::autoReconnectSwitch(row.inputs).checked, row.inputs.autoReconnect);
    }
}

TEST(AutoConnectRules, DecidesOnceTheClientCouldConnect) {
    using home::AutoConnectStep;
    // Every condition for connecting is met here, so a row that expects another step owes it to
    // its own change.
    home::AutoConnectInputs ready;
    ready.settingsLoaded = true;
    ready.enabled = true;
    ready.hasDashboard = true;
    ready.deviceRegistered = true;
    ready.hasSelectedNode = true;
    ready.buttonToggles = true;

    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; one with a
        // capture would not convert and would not compile.
        void (*change)(home::AutoConnectInputs&);
        AutoConnectStep step;
    };
    // Wait stands for something that may still arrive, such as the settings, the sign-in, the
    // device or a region. Skip stands for a connection that is not wanted or is already being
    // made. Where both apply, Skip wins: turned off and not signed in gives Skip, although the
    // missing sign-in alone gives Wait.
    const std::vector<Row> rows = {
        {"ready", [](auto&) {}, AutoConnectStep::Connect},
        {"settings not read yet", [](auto& i) { i.settingsLoaded = false; }, AutoConnectStep::Wait},
        {"turned off", [](auto& i) { i.enabled = false; }, AutoConnectStep::Skip},
        {"turned off, not signed in yet",
         [](auto& i) {
             i.enabled = false;
             i.hasDashboard = false;
         },
         AutoConnectStep::Skip},
        {"not signed in yet", [](auto& i) { i.hasDashboard = false; }, AutoConnectStep::Wait},
        {"stored state loading", [](auto& i) { i.isRestoring = true; }, AutoConnectStep::Wait},
        {"device not registered", [](auto& i) { i.deviceRegistered = false; },
         AutoConnectStep::Wait},
        {"no region yet", [](auto& i) { i.hasSelectedNode = false; }, AutoConnectStep::Wait},
        {"button not ready", [](auto& i) { i.buttonToggles = false; }, AutoConnectStep::Wait},
        {"the user connects already", [](auto& i) { i.isBusy = true; }, AutoConnectStep::Skip},
        {"already connected", [](auto& i) { i.stage = core::ConnectionStage::connected; },
         AutoConnectStep::Skip},
        {"connecting", [](auto& i) { i.stage = core::ConnectionStage::connecting; },
         AutoConnectStep::Skip},
        {"the system asks for permission",
         [](auto& i) {
             // A button that does not toggle would mean Wait by itself, as in the row "button not
             // ready". The pending permission turns it into Skip, so the request for it is not
             // started without the user.
             i.buttonToggles = false;
             i.buttonAsksPermission = true;
         },
         AutoConnectStep::Skip},
    };
    for (const Row& row : rows) {
        // The change is applied to a copy, which keeps the ready state intact for the following
        // rows.
        home::AutoConnectInputs inputs = ready;
        row.change(inputs);
        EXPECT_EQ(home::autoConnectStep(inputs), row.step) << row.name;
    }
}

}  // namespace
}  // namespace quorvane::ui

namespace quorvane::ui::tray {
namespace {

TEST(TrayNoticeRules, EachEventHasItsNoticeAndNoneWhileTheWindowShows) {
    struct Row {
        TrayEvent event;
        QString detail;
        TrayNotice expected;
    };
    // The detail is passed on word for word, including the prefix in front of the readable part,
    // so any tidying has to happen before the rule is called.
    const QString failure = QStringLiteral("Bad state: 代理节点连通性测试失败，请切换节点后重试。");
    // The title depends on the event alone. The body is the detail where one is given, and
    // otherwise a fixed sentence for that event: ConnectFailed and SignInNeeded appear in both
    // forms. The two NetworkBlocked events share a title but differ in the body, since one tells
    // of a drop just now and the other of a block left from the last run.
    const std::vector<Row> rows = {
        {TrayEvent::ConnectFailed, failure, {QStringLiteral("连接失败"), failure}},
        {TrayEvent::ConnectFailed,
         {},
         {QStringLiteral("连接失败"), QStringLiteral("未能建立连接，请打开窗口重试。")}},
        {TrayEvent::ConnectionDropped,
         QStringLiteral("连接已断开：代理内核意外退出，请重新连接。"),
         {QStringLiteral("连接已断开"),
          QStringLiteral("连接已断开：代理内核意外退出，请重新连接。")}},
        {TrayEvent::SignInNeeded,
         QStringLiteral("登录状态已过期，请重新登录。"),
         {QStringLiteral("需要登录"), QStringLiteral("登录状态已过期，请重新登录。")}},
        {TrayEvent::SignInNeeded,
         {},
         {QStringLiteral("需要登录"), QStringLiteral("请打开窗口登录后继续使用。")}},
        {TrayEvent::ForcedUpgrade,
         {},
         {QStringLiteral("需要更新"),
          QStringLiteral("当前版本已停止支持，请打开窗口更新到最新版本。")}},
        {TrayEvent::ConnectionEndedSignedOut,
         {},
         {QStringLiteral("连接已断开"), QStringLiteral("连接已一并断开，系统代理已关闭。")}},
        {TrayEvent::UpdateReady,
         {},
         {QStringLiteral("更新已下载"), QStringLiteral("新版本已下载并校验，打开窗口即可安装。")}},
        {TrayEvent::UpdateFailed,
         QStringLiteral("更新失败：磁盘空间不足。"),
         {QStringLiteral("更新失败"), QStringLiteral("更新失败：磁盘空间不足。")}},
        {TrayEvent::GlobalModeNeedsRights,
         QStringLiteral("全局模式需要管理员权限：当前以普通用户身份运行。"),
         {QStringLiteral("全局模式需要权限"),
          QStringLiteral("全局模式需要管理员权限：当前以普通用户身份运行。")}},
        {TrayEvent::NetworkBlocked,
         {},
         {QStringLiteral("网络已阻止"),
          QStringLiteral("连接意外断开，断线保护正在阻止网络，以免流量绕过代理。重新连接成功后自动"
                         "恢复，也可在托盘菜单选择“恢复网络”。")}},
        {TrayEvent::NetworkBlockedSinceStart,
         {},
         {QStringLiteral("网络已阻止"),
          QStringLiteral("上次退出时连接没有正常断开，断线保护仍在阻止网络。打开窗口重新连接，或在"
                         "托盘菜单选择“恢复网络”。")}},
    };
    for (const Row& row : rows) {
        // The last argument tells whether the window is showing. Each row is tried both ways with
        // the same event and detail, so that flag alone is what suppresses the notice.
        EXPECT_EQ(trayNotice(row.event, row.detail, false), row.expected)
            << row.expected.title.toStdString();
        EXPECT_FALSE(trayNotice(row.event, row.detail, true).has_value());
    }
}

}  // namespace
}  // namespace quorvane::ui::tray
