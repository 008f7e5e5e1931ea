/*
 * Checks the rule functions behind the connect page: plain records and flags go in, and the texts,
 * button action and colours that the page shows come out. No widget is created here, so each
 * expectation depends only on the values its own test sets up. The small label rules come first,
 * then a table that passes one ConnectInputs per row to the label, action and status functions
 * together. Texts are compared in full, so a change of wording in the rules has to be repeated
 * here.
 */
#include <gtest/gtest.h>

#include "features/connect/connect_rules.h"
#include "record_builders.h"

namespace quorvane::ui {
namespace {

using core::ConnectionStage;
using core::DashboardState;
using core::NodeRecord;
using testing::device;
using testing::nodeWith;

TEST(ConnectRules, LatencyLabel) {
    EXPECT_EQ(connect::_latencyLabel(std::nullopt), "-- ms");
    EXPECT_EQ(connect::_latencyLabel(nodeWith("n", std::nullopt)), "-- ms");
    // Zero and negative values count as no measurement, the same as a missing node or a missing
    // latency. The smallest number that can be shown is therefore 1.
    EXPECT_EQ(connect::_latencyLabel(nodeWith("n", 0)), "-- ms");
    EXPECT_EQ(connect::_latencyLabel(nodeWith("n", -5)), "-- ms");
    EXPECT_EQ(connect::_latencyLabel(nodeWith("n", 1)), "1 ms");
    EXPECT_EQ(connect::_latencyLabel(nodeWith("n", 85)), "85 ms");
}

TEST(ConnectRules, SubscriptionLabel) {
    struct Row {
        std::optional<QString> code;
        const char* expected;
    };
    // Plans are recognised by a part of the code, whatever its case: "Monthly-Pro" matches on
    // month and "pro_yearly" on year. When two parts occur, quarter also goes before year.
    // Missing, empty and blank codes read as a trial. A code that matches nothing comes back as it
    // was, outer spaces included, as " Pro " shows.
    const std::vector<Row> rows = {
        {std::nullopt, "试用中"},
        {QStringLiteral(""), "试用中"},
        {QStringLiteral("   "), "试用中"},
        {QStringLiteral("Monthly-Pro"), "月度套餐"},
        {QStringLiteral("QUARTERLY"), "季度套餐"},
        {QStringLiteral("pro_yearly"), "年度套餐"},
        // Month is tested first.
        {QStringLiteral("month-then-year"), "月度套餐"},
        {QStringLiteral("quarter-year"), "季度套餐"},
        {QStringLiteral(" Pro "), " Pro "},
    };
    for (const Row& row : rows) {
        // The streamed code names the failing row, with "(none)" standing in for the row that has
        // no code.
        EXPECT_EQ(connect::_subscriptionLabel(row.code), QString::fromUtf8(row.expected))
            << row.code.value_or("(none)").toStdString();
    }
}

// One dashboard is changed step by step, so each expectation builds on the state left by the lines
// before it, and reordering the steps changes what is tested.
TEST(ConnectRules, AccessExpiryLabel) {
    const auto at = [](const char* text) {
        return core::DateTime::parseIso8601(QString::fromLatin1(text));
    };
    DashboardState dashboard;
    EXPECT_EQ(connect::_accessExpiryLabel(dashboard), "暂无有效到期时间");

    dashboard.subscription.planCode = QStringLiteral("pro-quarter");
    dashboard.subscription.endsAt = at("2031-04-05T06:07:00Z");
    // The hour expected is the UTC hour of the input, 06:07, so the label must not convert to
    // local time. Seconds are dropped.
    EXPECT_EQ(connect::_accessExpiryLabel(dashboard), "季度套餐到期：2031-04-05 06:07");

    // The plan code stays "pro-quarter", yet without an end date it no longer produces a line, and
    // the label moves on to the trial.
    dashboard.subscription.endsAt.reset();
    core::SubscriptionSummary trial;
    trial.status = QStringLiteral("trial");
    dashboard.profile.subscription = trial;
    dashboard.profile.trialStartedAt = at("2020-01-01T00:00:00Z");
    dashboard.profile.trialEndsAt = at("2099-01-02T03:04:00Z");
    // The trial runs from 2020 to 2099 so that the current time falls inside it. The assertion
    // stops the test here if that does not hold, instead of letting the label fail for an unclear
    // reason.
    ASSERT_TRUE(dashboard.profile.trialActive());
    EXPECT_EQ(connect::_accessExpiryLabel(dashboard), "试用到期：2099-01-02 03:04");

    // The status still says "trial", but the end date has passed, so the date is no longer shown.
    dashboard.profile.trialEndsAt = at("2020-01-02T03:04:00Z");
    EXPECT_EQ(connect::_accessExpiryLabel(dashboard), "暂无有效到期时间");
}

TEST(ConnectRules, DropdownShowsOnlyAnIdItHasAnItemFor) {
    const QList<NodeRecord> nodes = {nodeWith("a", 10), nodeWith("b", 20)};
    // The match is by id alone: the list holds b with 20 ms and the node asked for has 1 ms, and b
    // is still found.
    EXPECT_EQ(connect::_dropdownNodeId(nodes, nodeWith("b", 1)), QStringLiteral("b"));
    EXPECT_EQ(connect::_dropdownNodeId(nodes, nodeWith("gone", 1)), std::nullopt);
    EXPECT_EQ(connect::_dropdownNodeId(nodes, std::nullopt), std::nullopt);
    EXPECT_EQ(connect::_dropdownNodeId({}, nodeWith("a", 1)), std::nullopt);
    EXPECT_EQ(connect::nodeItemText(nodeWith("a", 85, "jp")), "Tokyo · JP · 85 ms");
    // The region code is put in upper case, and a latency of 0 gets the same placeholder as in the
    // latency label.
    EXPECT_EQ(connect::nodeItemText(nodeWith("a", 0, "Us-West")), "Tokyo · US-WEST · -- ms");
}

TEST(ConnectRules, ShownNodeFallsBackToTheRecommendation) {
    DashboardState dashboard;
    EXPECT_EQ(connect::shownNode(std::nullopt, dashboard), std::nullopt);
    EXPECT_EQ(connect::regionMetric(std::nullopt),
              (connect::MetricText{"自动选择", "同步后会显示推荐地区"}));
    EXPECT_EQ(connect::recommendedRegionName(dashboard), "暂无");
    core::AssignedNodeRecord assigned;
    assigned.node = nodeWith("rec", 30, "sg");
    assigned.node.name = QStringLiteral("Singapore");
    dashboard.assignedNode = assigned;
    EXPECT_EQ(connect::shownNode(std::nullopt, dashboard)->id, "rec");
    // The assigned node is still set, so this shows that an explicit selection goes before the
    // recommendation.
    EXPECT_EQ(connect::shownNode(nodeWith("sel", 1), dashboard)->id, "sel");
    EXPECT_EQ(connect::regionMetric(assigned.node), (connect::MetricText{"Singapore", "SG"}));
    EXPECT_EQ(connect::recommendedRegionName(dashboard), "Singapore");
}

// The caption changes with the source of the number, so the user can tell a connection's own 120
// ms from the node's reference value of 85 ms.
TEST(ConnectRules, LatencyMetricPrefersTheConnection) {
    EXPECT_EQ(connect::latencyMetric(120, nodeWith("a", 85)),
              (connect::MetricText{"120 ms", "最近一次连接状态"}));
    EXPECT_EQ(connect::latencyMetric(std::nullopt, nodeWith("a", 85)),
              (connect::MetricText{"85 ms", "节点延迟参考"}));
    EXPECT_EQ(connect::latencyMetric(std::nullopt, std::nullopt),
              (connect::MetricText{"-- ms", "节点延迟参考"}));
}

TEST(ConnectRules, DeviceUsageCountsActiveDevices) {
    DashboardState dashboard;
    dashboard.profile.deviceLimit = 3;
    // Three devices are listed, but b, built with other flags, is not counted. The result is 2,
    // followed by the profile's limit of 3 and not by the length of the list.
    dashboard.devices = {device("a"), device("b", false, true), device("c")};
    EXPECT_EQ(connect::deviceUsage(dashboard), "2/3");
}

// One row of the button and status tables: the inputs and what the page shows.
struct ButtonRow {
    // Printed when an expectation fails, to tell which row it came from.
    const char* name;
    connect::ConnectInputs inputs;
    const char* label;
    connect::ConnectAction action;
    const char* status;
};

core::NativeTunnelPreparation preparation(bool ready, bool permission) {
    core::NativeTunnelPreparation p;
    p.ready = ready;
    p.permissionRequired = permission;
    return p;
}

TEST(ConnectRules, ButtonLabelActionAndStatusTable) {
    using connect::ConnectAction;
    // The four booleans are positional: busy, restoring, fingerprint ready, device registered.
    // Swapping two of them in a row still compiles and silently tests another case.
    const auto inputs = [](ConnectionStage stage, std::optional<core::NativeTunnelPreparation> prep,
                           bool busy, bool restoring, bool fingerprintReady, bool registered,
                           std::optional<QString> message = std::nullopt) {
        connect::ConnectInputs in;
        in.stage = stage;
        in.preparation = prep;
        in.isBusy = busy;
        in.isRestoring = restoring;
        in.fingerprintReady = fingerprintReady;
        in.deviceRegistered = registered;
        in.snapshotMessage = message;
        // The same summary is in every row but expected only in the one without a core, so the
        // other rows also prove that it does not leak into their status.
        in.bridgeSummary = QStringLiteral("Windows 代理内核缺失。");
        return in;
    };
    const auto idle = ConnectionStage::disconnected;
    const auto connected = ConnectionStage::connected;
    const char* ready = "连接后将自动保持当前账号和设备状态。";
    // The rows fix which condition wins. Restoring goes before busy, a needed permission goes
    // before a missing core, and an established connection ignores a missing seat or core so that
    // the user can still disconnect. A fingerprint still loading and a missing seat share one
    // label and differ only in the status line.
    const std::vector<ButtonRow> rows = {
        {"restoring wins", inputs(idle, preparation(true, false), true, true, true, true),
         "恢复中...", ConnectAction::None, ready},
        {"busy", inputs(idle, preparation(true, false), true, false, true, true), "处理中...",
         ConnectAction::None, ready},
        {"fingerprint loading", inputs(idle, preparation(true, false), false, false, false, false),
         "设备未登记", ConnectAction::None, "正在准备当前设备身份，完成后会自动登记并启用连接。"},
        {"waiting for a seat", inputs(idle, preparation(true, false), false, false, true, false),
         "设备未登记", ConnectAction::None,
         "当前设备还没有占用账号席位，请等待自动登记完成；如果席位已满，请先移除旧设备。"},
        {"no core keeps the action",
         inputs(idle, preparation(false, false), false, false, true, true), "内核未接入",
         ConnectAction::Toggle, "Windows 代理内核缺失。"},
        {"permission", inputs(idle, preparation(false, true), false, false, true, true), "允许权限",
         ConnectAction::RequestPermission, "首次连接前需要系统授权。"},
        {"connected", inputs(connected, preparation(true, false), false, false, true, true),
         "断开连接", ConnectAction::Toggle, ready},
        {"connected without a seat keeps its action",
         inputs(connected, preparation(true, false), false, false, true, false), "断开连接",
         ConnectAction::Toggle, ready},
        {"connected without a core",
         inputs(connected, preparation(false, false), false, false, true, true), "断开连接",
         ConnectAction::Toggle, ready},
        {"ready", inputs(idle, preparation(true, false), false, false, true, true), "立即连接",
         ConnectAction::Toggle, ready},
        {"no report yet", inputs(idle, std::nullopt, false, false, true, true), "立即连接",
         ConnectAction::Toggle, ready},
        {"the snapshot's message wins",
         inputs(idle, preparation(false, true), false, false, true, true,
                QStringLiteral("连接失败")),
         "允许权限", ConnectAction::RequestPermission, "连接失败"},
    };
    for (const ButtonRow& row : rows) {
        EXPECT_EQ(connect::connectButtonLabel(row.inputs), QString::fromUtf8(row.label))
            << row.name;
        EXPECT_EQ(connect::connectButtonAction(row.inputs), row.action) << row.name;
        EXPECT_EQ(connect::connectStatusLine(row.inputs), QString::fromUtf8(row.status))
            << row.name;
    }
}

TEST(ConnectRules, ButtonLooks) {
    using connect::ConnectLook;
    // Once connected, the look is the same for both values of the flag. In the other two stages
    // checked here, false goes with Disabled and true with Ready.
    EXPECT_EQ(connect::connectButtonLook(ConnectionStage::connected, false),
              ConnectLook::Connected);
    EXPECT_EQ(connect::connectButtonLook(ConnectionStage::connected, true), ConnectLook::Connected);
    EXPECT_EQ(connect::connectButtonLook(ConnectionStage::connecting, false),
              ConnectLook::Disabled);
    EXPECT_EQ(connect::connectButtonLook(ConnectionStage::disconnected, true), ConnectLook::Ready);

    // rgba() packs alpha into the top byte, so 0xFF means opaque. In the shadow 0x2E is 46 of 255,
    // which gives about 18 %.
    const auto connected = connect::connectLookColors(ConnectLook::Connected);
    EXPECT_EQ(connected.fill.rgba(), 0xFF3B73FFu);
    EXPECT_EQ(connected.ring.rgba(), 0xFF3B73FFu);
    // The accent at 18 % opacity.
    EXPECT_EQ(connected.shadow.rgba(), 0x2E3B73FFu);
    EXPECT_TRUE(connected.shieldIcon);
    const auto disabled = connect::connectLookColors(ConnectLook::Disabled);
    EXPECT_EQ(disabled.fill.rgba(), 0xFFF1F5F9u);
    EXPECT_EQ(disabled.ring.rgba(), 0xFFD6DEE8u);
    EXPECT_EQ(disabled.icon.rgba(), 0xFF8A97A8u);
    EXPECT_EQ(disabled.label.rgba(), 0xFF7A8798u);
    // Only the alpha is compared, because the colour of a fully transparent shadow cannot be seen.
    EXPECT_EQ(disabled.shadow.alpha(), 0);
    const auto ready = connect::connectLookColors(ConnectLook::Ready);
    EXPECT_EQ(ready.fill.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(ready.ring.rgba(), 0xFFE5EBF3u);
    EXPECT_EQ(ready.icon.rgba(), 0xFF3B73FFu);
    EXPECT_EQ(ready.label.rgba(), 0xFF152033u);
    EXPECT_EQ(ready.shadow.rgba(), 0x14131E31u);
}

TEST(ConnectRules, HeroTexts) {
    EXPECT_EQ(connect::heroTitle(ConnectionStage::connected), "已连接");
    EXPECT_EQ(connect::heroSubtitle(ConnectionStage::connected),
              "当前地区已经生效，你可以保持连接或随时切换地区。");
    // Connecting has no title of its own and shares the one used while not connected.
    EXPECT_EQ(connect::heroTitle(ConnectionStage::connecting), "一键连接");
    EXPECT_EQ(connect::heroSubtitle(ConnectionStage::disconnected),
              "选择地区后点击按钮即可连接，保持和手机端一致的简单体验。");
}

}  // namespace
}  // namespace quorvane::ui
