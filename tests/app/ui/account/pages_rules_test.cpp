/*
 * Checks the functions that choose the texts, pills and switch states of the settings, plans,
 * notices, diagnostics and connect pages, without building a page or a shell. Records are filled
 * in by hand or through the helpers code and plan, passed straight to a rule, and the result is
 * compared with a literal. Rules with several cases run over a table of rows, where each row is
 * one input with its expected output. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "features/account/diagnostics_rules.h"
#include "features/account/plans_rules.h"
#include "features/account/settings_rules.h"
#include "features/connect/connect_rules.h"

namespace quorvane::ui {
namespace {

using core::NativeTunnelPreparation;
using core::PlanRecord;

// Keeps a missing code apart from an empty one: null gives an empty optional, while "" gives an
// optional that holds an empty string. The rules below must treat both as no plan.
std::optional<QString> code(const char* text) {
    return text == nullptr ? std::nullopt : std::optional<QString>(QString::fromUtf8(text));
}

TEST(SettingsRules, SubscriptionLabelDiffersFromTheConnectPageOnlyWithoutACode) {
    struct Row {
        const char* planCode;
        const char* settings;
        const char* connect;
    };
    // A missing, empty or blank code counts as no code, and only there do the two pages differ.
    // Otherwise the code is searched for a known word without regard to case, so "pro-quarterly"
    // gives the quarterly name, and a code with no known word, such as "Pro", is shown as it is.
    const std::vector<Row> rows = {
        {nullptr, "试用账号", "试用中"},
        {"", "试用账号", "试用中"},
        {"   ", "试用账号", "试用中"},
        {"MONTHLY", "月度套餐", "月度套餐"},
        {"pro-quarterly", "季度套餐", "季度套餐"},
        {"Yearly", "年度套餐", "年度套餐"},
        // Month is tested before year.
        {"month-of-year", "月度套餐", "月度套餐"},
        {"Pro", "Pro", "Pro"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(settings::_subscriptionLabel(code(row.planCode)), QString::fromUtf8(row.settings))
            << (row.planCode ? row.planCode : "none");
        EXPECT_EQ(connect::_subscriptionLabel(code(row.planCode)), QString::fromUtf8(row.connect))
            << (row.planCode ? row.planCode : "none");
    }
}

TEST(SettingsRules, HeroSubtitleCountsDevicesThatAreNotRevoked) {
    core::DashboardState dashboard;
    dashboard.profile.email = QStringLiteral("ada@example.com");
    // Of the devices 0, 1 and 2, only number 1 gets a revocation time, so 3 - 1 = 2 remain active.
    for (int i = 0; i < 3; ++i) {
        core::DeviceRecord device;
        device.id = QString::number(i);
        if (i == 1) {
            device.revokedAt = core::DateTime::utc(2025, 1, 1);
        }
        dashboard.devices.append(device);
    }
    EXPECT_EQ(settings::activeDeviceCount(dashboard), 2);
    EXPECT_EQ(settings::heroSubtitle(dashboard), "ada@example.com · 试用账号 · 已启用 2 台设备");
    // With a plan code the middle part changes from the trial account to the plan's name. With the
    // list emptied, the device part still appears and says 0.
    dashboard.subscription.planCode = QStringLiteral("monthly");
    dashboard.devices.clear();
    EXPECT_EQ(settings::heroSubtitle(dashboard), "ada@example.com · 月度套餐 · 已启用 0 台设备");
}

TEST(SettingsRules, TrialPills) {
    // A default profile has neither a trial end nor a subscription, and both labels must cope with
    // that.
    core::UserProfile none;
    EXPECT_EQ(settings::trialPillLabel(none), "未开启试用");
    EXPECT_EQ(settings::trialPathLabel(none), "套餐已准备");

    core::UserProfile trial;
    trial.trialEndsAt = core::DateTime::utc(2999, 3, 7, 9, 5);
    // The subscription is optional and has to be given a value before its status can be set
    // through the arrow on the next line.
    trial.subscription = core::SubscriptionSummary{};
    trial.subscription->status = QStringLiteral("trial");
    // The labels below make sense only for an active trial, so the test stops here if the profile
    // does not count as one. The year 2999 keeps the result independent of the clock.
    ASSERT_TRUE(trial.trialActive());
    EXPECT_EQ(settings::trialPillLabel(trial), "试用到期：2999-03-07 09:05");
    EXPECT_EQ(settings::trialPathLabel(trial), "试用路径可用");

    // A trial that has ended counts as none.
    trial.trialEndsAt = core::DateTime::utc(2001, 1, 1);
    // The status still says "trial", so it is the end date in the past that switches the label
    // back.
    EXPECT_EQ(settings::trialPillLabel(trial), "未开启试用");
    // The version is written out here and in settings_screen_test.cpp, so both literals must
    // change together with the value that versionLabel returns.
    EXPECT_EQ(settings::versionLabel(), "当前版本 1.0.22");
}

// Price and device limit keep the record's defaults, so a test that prints them must set them
// itself.
PlanRecord plan(const char* code, const char* name, const char* interval, bool trial = false) {
    PlanRecord record;
    record.code = QString::fromUtf8(code);
    record.name = QString::fromUtf8(name);
    record.billingInterval = QString::fromUtf8(interval);
    record.trialEnabled = trial;
    return record;
}

TEST(PlansRules, NamesAndIntervals) {
    struct Row {
        const char* code;
        const char* interval;
        const char* name;
        const char* intervalLabel;
        bool recommended;
    };
    // Each plan is built with the name "Starter", so that name can appear only when the code
    // contains no known word, as in the fourth row. An unknown interval such as "fortnightly" is
    // likewise returned unchanged.
    const std::vector<Row> rows = {
        {"monthly", "monthly", "月度套餐", "月付", false},
        {"pro-QUARTER", "Quarterly", "季度套餐", "季付", true},
        {"yearly", "YEAR", "年度套餐", "年付", false},
        {"starter", "fortnightly", "Starter", "fortnightly", false},
        // The interval decides the recommendation, not the code.
        {"monthly", "quarter", "月度套餐", "季付", true},
    };
    for (const Row& row : rows) {
        const PlanRecord record = plan(row.code, "Starter", row.interval);
        EXPECT_EQ(plans::_planDisplayName(record), QString::fromUtf8(row.name)) << row.code;
        EXPECT_EQ(plans::_intervalLabel(record.billingInterval),
                  QString::fromUtf8(row.intervalLabel))
            << row.interval;
        EXPECT_EQ(plans::isRecommendedPlan(record), row.recommended) << row.interval;
    }
}

TEST(PlansRules, CurrentPlanIgnoresCaseAndNeedsACode) {
    struct Row {
        const char* subscriptionCode;
        const char* planCode;
        bool current;
    };
    // Two codes match when they differ only in case. Equal codes are not enough, though: "" with
    // "" and blank with blank must both be false, or a plan without a code would be marked as
    // current for a user without a plan.
    const std::vector<Row> rows = {
        {"MONTHLY", "monthly", true}, {"monthly", "Monthly", true}, {"yearly", "monthly", false},
        {nullptr, "monthly", false},  {nullptr, "", false},         {"", "", false},
        {"  ", "  ", false},
    };
    for (const Row& row : rows) {
        core::SubscriptionSummary subscription;
        subscription.planCode = code(row.subscriptionCode);
        EXPECT_EQ(plans::isCurrentPlan(plan(row.planCode, "x", "monthly"), subscription),
                  row.current)
            << (row.subscriptionCode ? row.subscriptionCode : "none") << " " << row.planCode;
    }
}

TEST(PlansRules, CardTexts) {
    PlanRecord record = plan("quarterly", "Q", "quarterly", true);
    // 4999 hundredths are printed as 49.99. The record is given no currency here, and the text
    // still says USD.
    record.priceAmount = 4999;
    record.deviceLimit = 5;
    EXPECT_EQ(plans::planSubtitle(record), "USD 49.99 · 季付 · 5 台设备");

    using Pills = QList<plans::PlanPill>;
    // All three conditions hold for this record: it is passed as current, its interval is
    // quarterly and it allows a trial. The comparison also fixes the order of the pills: current,
    // recommended, trial.
    EXPECT_EQ(plans::planPills(record, true), (Pills{{"当前套餐", home::pills::kBlue},
                                                     {"推荐选择", home::pills::kGreen},
                                                     {"支持试用", home::pills::kAmber}}));
    // Neither current, nor quarterly, nor open to a trial: the result is an empty list, not a
    // placeholder pill.
    EXPECT_EQ(plans::planPills(plan("monthly", "M", "monthly"), false), Pills{});
    // The numbers are in the order alpha, red, green, blue, so the leading FF means fully opaque.
    EXPECT_EQ(home::pills::kAmber.background, QColor::fromRgba(0xFFFFF4E2));
    EXPECT_EQ(home::pills::kAmber.foreground, QColor::fromRgba(0xFF9A6200));

    struct Row {
        bool current;
        bool trial;
        const char* note;
        const char* button;
    };
    // The first row is both current and open to a trial, which shows that being current wins when
    // the note is chosen. The button's text depends on being current alone, so the last two rows
    // share it.
    const std::vector<Row> rows = {
        {true, true, "这是当前账号正在使用的套餐层级。", "当前正在使用"},
        {false, true, "在正式开通购买前，这个套餐仍然可以配合免费试用路径使用。", "即将开放购买"},
        {false, false, "这个套餐已经准备就绪，待购买入口开放后即可直接使用。", "即将开放购买"},
    };
    for (const Row& row : rows) {
        const PlanRecord candidate = plan("monthly", "M", "monthly", row.trial);
        EXPECT_EQ(plans::planNote(candidate, row.current), QString::fromUtf8(row.note));
        EXPECT_EQ(plans::planButtonLabel(row.current), QString::fromUtf8(row.button));
    }
    // Zero uses the same wording as any other count. The separate text for an empty list belongs
    // to the page, not to this function.
    EXPECT_EQ(notices::countLabel(0), "0 条更新");
    EXPECT_EQ(notices::countLabel(12), "12 条更新");
}

TEST(DiagnosticsRules, ReadinessLinesWithAndWithoutAReport) {
    // Stands for the time before the first check. The yes-or-no labels fall back to "否", the
    // platform to "未知", and the message says that no check has run yet.
    const std::optional<NativeTunnelPreparation> none;
    EXPECT_EQ(diagnostics::readyLabel(none), "否");
    EXPECT_EQ(diagnostics::permissionLabel(none), "否");
    EXPECT_EQ(diagnostics::platformLabel(none), "未知");
    EXPECT_EQ(diagnostics::messageLabel(none), "暂时还没有运行准备检查。");
    EXPECT_FALSE(diagnostics::showsPermissionButton(none));

    // Ready and permissionRequired are both true here, so the test shows that each label reads its
    // own field and that a ready host does not hide the permission button.
    NativeTunnelPreparation report;
    report.ready = true;
    report.permissionRequired = true;
    report.platform = QStringLiteral("windows");
    report.message = QStringLiteral("ok");
    EXPECT_EQ(diagnostics::readyLabel(report), "是");
    EXPECT_EQ(diagnostics::permissionLabel(report), "是");
    EXPECT_EQ(diagnostics::platformLabel(report), "windows");
    EXPECT_EQ(diagnostics::messageLabel(report), "ok");
    EXPECT_TRUE(diagnostics::showsPermissionButton(report));
    // Only this field changes while ready stays true, so it alone decides on the button and the
    // label.
    report.permissionRequired = false;
    EXPECT_FALSE(diagnostics::showsPermissionButton(report));
    EXPECT_EQ(diagnostics::permissionLabel(report), "否");
}

TEST(DiagnosticsRules, EnvironmentAndBridgeLines) {
    // Without a region or a status the label reads "自动". With one, it is the node's own name or
    // the display name of the protocol.
    EXPECT_EQ(diagnostics::preferredRegionLabel(std::nullopt), "自动");
    core::NodeRecord node;
    node.name = QStringLiteral("Tokyo");
    EXPECT_EQ(diagnostics::preferredRegionLabel(node), "Tokyo");
    EXPECT_EQ(diagnostics::sessionStateLabel(true), "已缓存到本地");
    EXPECT_EQ(diagnostics::sessionStateLabel(false), "未缓存");
    EXPECT_EQ(diagnostics::statusProtocolLabel(std::nullopt), "自动");
    core::ConnectionSnapshot status;
    status.protocol = core::TunnelProtocol::reality;
    EXPECT_EQ(diagnostics::statusProtocolLabel(status), "Reality");
}

// What the connect page, the settings switch and the diagnostics page say about the switches
// for drops and a network blocked on purpose.
TEST(NetworkBlockRules, EachPlaceSaysWhetherTheNetworkIsBlockedAndWhy) {
    // The first argument says whether the network is blocked. When it is false there is no notice,
    // even though the second argument is true. When it is true, the second one picks the reason: a
    // dropped connection, or a block left from the last exit.
    EXPECT_FALSE(connect::networkBlockNotice(false, true).has_value());
    const auto dropped = connect::networkBlockNotice(true, false);
    const auto atStart = connect::networkBlockNotice(true, true);
    // Both notices are dereferenced below, which is allowed only if they hold a value.
    ASSERT_TRUE(dropped && atStart);
    EXPECT_EQ(dropped->title, QStringLiteral("网络已阻止"));
    EXPECT_TRUE(dropped->text.startsWith(QStringLiteral("连接意外断开")));
    EXPECT_TRUE(atStart->text.startsWith(QStringLiteral("上次退出时")));

    struct Row {
        const char* name;
        settings::DesktopSwitchInputs inputs;
        bool enabled;
        const char* noteStart;
        QStringList diagnostics;
    };
    // Builds the inputs as they are once loading is done. Only the three values that the rows vary
    // are parameters, and the other fields keep their defaults.
    auto with = [](bool available, bool on, bool blocked) {
        settings::DesktopSwitchInputs inputs;
        inputs.loaded = true;
        inputs.blockAvailable = available;
        inputs.blockOnDrop = on;
        inputs.networkBlocked = blocked;
        return inputs;
    };
    // In the last row the saved choice is on but no host can carry it out: the switch is disabled
    // yet stays checked, and the network state is unknown rather than normal.
    const std::vector<Row> rows = {
        {"off",
         with(true, false, false),
         true,
         "连接意外断开时阻止网络",
         {"断线自动重连：开启", "断线保护：关闭", "网络状态：正常"}},
        {"on, blocking now",
         with(true, true, true),
         true,
         "网络当前已被阻止",
         {"断线自动重连：开启", "断线保护：开启", "网络状态：已阻止（断线保护）"}},
        {"no host to block",
         with(false, true, false),
         false,
         "没有本机连接组件",
         {"断线自动重连：开启", "断线保护：开启", "网络状态：未知"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto state = settings::blockOnDropSwitch(row.inputs);
        // The switch shows the saved choice even when it is disabled, so checked is compared with
        // the input and not with a column of its own.
        EXPECT_EQ(state.checked, row.inputs.blockOnDrop);
        EXPECT_EQ(state.enabled, row.enabled);
        EXPECT_TRUE(state.subtitle.startsWith(QString::fromUtf8(row.noteStart)))
            << state.subtitle.toStdString();
        // The same inputs feed the diagnostics lines, so the two places cannot drift apart
        // unnoticed. The reconnect setting is left at its default, which is why its line reads
        // "开启" in each row.
        diagnostics::DropHandling handling;
        handling.blockOnDrop = row.inputs.blockOnDrop;
        handling.blockAvailable = row.inputs.blockAvailable;
        handling.networkBlocked = row.inputs.networkBlocked;
        EXPECT_EQ(diagnostics::dropHandlingLines(handling), row.diagnostics);
    }
}

}  // namespace
}  // namespace quorvane::ui
