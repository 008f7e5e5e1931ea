/*
 * Opens the plans, notices and diagnostics pages by clicking tiles on the settings screen of a
 * full home shell, and compares their texts, pills and buttons with scripted data. A test fills
 * the fake account service or the scripted tunnel host, calls openMine to load the shell, and then
 * openFrom to click a tile and get the page in front. Data that a page must show on opening has to
 * be scripted before openMine or brought in by a refresh. The plans page keeps the values it
 * opened with, while the diagnostics page follows the connection controller and redraws in place.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/connection_controller.h"
#include "core/failure_texts.h"
#include "features/account/diagnostics_screen.h"
#include "features/account/notices_screen.h"
#include "features/account/plans_screen.h"
#include "features/account/settings_screen.h"
#include "features/shell/page_controls.h"
#include "features/shell/page_stack.h"
#include "quorvane/build_config.h"
#include "shell_test_support.h"
#include "widgets/format_date.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {
namespace {

using codec::MethodResponse;
using core::testing::map;
using testing::Json;
using testing::waitUntil;

// The price is in hundredths, so the default 1999 shows as "USD 19.99". Interval and code are
// passed on unchanged, which lets a test try mixed case and unknown values. The name comes from
// the id, so the title "Plan p3" proves that the page fell back to the name because it did not
// know the code.
Json planJson(const char* id, const char* code, const char* interval, bool trial,
              int price = 1999) {
    return Json{{"id", id},
                {"code", code},
                {"name", "Plan " + std::string(id)},
                {"priceAmount", price},
                {"billingInterval", interval},
                {"deviceLimit", 3},
                {"trialEnabled", trial}};
}

// A page returned by openFrom belongs to the shell's page stack, so a test must fetch a new
// pointer after going back.
class PagesOnTopTest : public ::testing::Test {
protected:
    // A fatal failure in the harness ends this helper before settings is set, so settings is valid
    // only after a successful call.
    void openMine() {
        ASSERT_NO_FATAL_FAILURE(h.openMine());
        settings = h.shell->settingsScreen();
    }
    // Returns null when nothing opened and also when the page in front is of another type, so
    // callers assert the result before using it.
    template <typename Page>
    Page* openFrom(home::ActionTile* tile) {
        // The stack is read straight after the click without waiting, so a tile has to put its
        // page in front while the click is being handled.
        QTest::mouseClick(tile, Qt::LeftButton);
        home::PageOnTop* front = h.shell->pageStack()->front();
        return front == nullptr ? nullptr : qobject_cast<Page*>(front->page());
    }
    core::ConnectionController& connection() { return h.shell->connectionController(); }

    testing::HomeShellHarness h;
    settings::SettingsScreen* settings = nullptr;
};

TEST_F(PagesOnTopTest, PlansMarkTheCurrentPlanByCodeIgnoringCase) {
    // The code is in upper case here and in lower case on plan p1, so the match below holds only
    // if case is ignored.
    h.fixture.service.subscription =
        Json{{"id", "s1"}, {"status", "active"}, {"planCode", "MONTHLY"}};
    // The three plans cover the three kinds of card: p1 is the current plan, p2 is recommended and
    // allows a trial, and p3 has a code and an interval that the page does not know.
    h.fixture.service.plans = Json::array({planJson("p1", "monthly", "monthly", false),
                                           planJson("p2", "pro-quarterly", "Quarterly", true, 4999),
                                           planJson("p3", "starter", "weekly", false)});
    openMine();
    auto* page = openFrom<plans::PlansScreen>(settings->plansTile());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->hero()->title(), "选择合适的套餐");
    EXPECT_TRUE(page->trialButton()->isEnabled());
    ASSERT_EQ(page->planCards().size(), 3);

    auto* monthly = page->planCards()[0];
    EXPECT_EQ(monthly->card()->title(), "月度套餐");
    EXPECT_EQ(monthly->card()->subtitle(), "USD 19.99 · 月付 · 3 台设备");
    ASSERT_EQ(monthly->pills().size(), 1);
    EXPECT_EQ(monthly->pills()[0]->label(), "当前套餐");
    EXPECT_EQ(monthly->note()->text(), "这是当前账号正在使用的套餐层级。");
    EXPECT_EQ(monthly->button()->text(), "当前正在使用");
    EXPECT_FALSE(monthly->button()->isEnabled());

    // The interval "Quarterly" gives the recommendation whatever its case, and trialEnabled gives
    // the second pill. The subscription is on another plan, so the "current" pill is absent.
    auto* quarterly = page->planCards()[1];
    EXPECT_EQ(quarterly->card()->title(), "季度套餐");
    EXPECT_EQ(quarterly->card()->subtitle(), "USD 49.99 · 季付 · 3 台设备");
    ASSERT_EQ(quarterly->pills().size(), 2);
    EXPECT_EQ(quarterly->pills()[0]->label(), "推荐选择");
    EXPECT_EQ(quarterly->pills()[1]->label(), "支持试用");
    EXPECT_EQ(quarterly->note()->text(),
              "在正式开通购买前，这个套餐仍然可以配合免费试用路径使用。");
    EXPECT_EQ(quarterly->button()->text(), "即将开放购买");
    EXPECT_FALSE(quarterly->button()->isEnabled());

    // Unknown values pass through: the title is the plan's own name and the interval appears as
    // the raw word "weekly". With no pill to show, the note is the general one.
    auto* starter = page->planCards()[2];
    EXPECT_EQ(starter->card()->title(), "Plan p3");
    EXPECT_EQ(starter->card()->subtitle(), "USD 19.99 · weekly · 3 台设备");
    EXPECT_TRUE(starter->pills().isEmpty());
    EXPECT_EQ(starter->note()->text(), "这个套餐已经准备就绪，待购买入口开放后即可直接使用。");
}

TEST_F(PagesOnTopTest, PlansMarkNothingWithoutAPlanCode) {
    // The subscription has no planCode at all, while p1 below has an empty code. The two must not
    // count as equal, or p1 would be marked as the current plan.
    h.fixture.service.subscription = Json{{"id", "s1"}, {"status", "trial"}};
    h.fixture.service.plans = Json::array(
        {planJson("p1", "", "monthly", false), planJson("p2", "monthly", "monthly", false)});
    openMine();
    auto* page = openFrom<plans::PlansScreen>(settings->plansTile());
    ASSERT_NE(page, nullptr);
    for (plans::PlanCard* card : page->planCards()) {
        EXPECT_TRUE(card->pills().isEmpty());
        EXPECT_EQ(card->button()->text(), "即将开放购买");
    }
}

TEST_F(PagesOnTopTest, TheTrialButtonStaysAsItWasUntilThePageIsOpenedAgain) {
    h.fixture.service.plans = Json::array();
    openMine();
    auto* page = openFrom<plans::PlansScreen>(settings->plansTile());
    ASSERT_NE(page, nullptr);
    // Without plans only the hero card shows.
    EXPECT_TRUE(page->planCards().isEmpty());
    ASSERT_TRUE(page->trialButton()->isEnabled());

    // The profile is changed before the click because the dashboard loaded after the activation
    // must already report the trial. The end date in 2999 keeps the trial active whatever the
    // clock says.
    h.fixture.service.profile["trialEndsAt"] = "2999-01-01T00:00:00Z";
    h.fixture.service.profile["subscription"] = Json{{"status", "trial"}};
    QTest::mouseClick(page->trialButton(), Qt::LeftButton);
    // Waits for all three: one activation request received, a dashboard with an active trial, and
    // no refresh still running. Checking the button earlier would prove nothing, as the old
    // dashboard would still be in use.
    ASSERT_TRUE(waitUntil([&] {
        return h.fixture.service.requestsTo("/trial/activate").size() == 1 &&
               h.fixture.controller->dashboard()->profile.trialActive() &&
               !h.fixture.controller->isRefreshing();
    }));
    // The controller already knows about the trial, yet the open page still shows the state from
    // when it was built.
    EXPECT_TRUE(page->trialButton()->isEnabled());

    // Going back drops the old page, so the pointer is fetched again. The new page is built from
    // the newest dashboard and therefore disables the button.
    ASSERT_TRUE(h.shell->pageStack()->back());
    page = openFrom<plans::PlansScreen>(settings->plansTile());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->trialButton()->isEnabled());
}

TEST_F(PagesOnTopTest, NoticesListTheAnnouncementsOrSayThereAreNone) {
    // The second announcement has no publishedAt, which must show as "Not available" and not as an
    // empty line. The first one's time is shown to the minute, without its seconds.
    h.fixture.service.announcements =
        Json::array({Json{{"id", "a1"},
                          {"title", "维护通知"},
                          {"body", "东京节点今晚维护。"},
                          {"publishedAt", "2025-03-07T09:05:00Z"}},
                     Json{{"id", "a2"}, {"title", "新地区"}, {"body", "新加坡已上线。"}}});
    openMine();
    auto* page = openFrom<notices::NoticesScreen>(settings->noticesTile());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->hero()->title(), "服务更新");
    EXPECT_EQ(page->countPill()->label(), "2 条更新");
    // The label for an empty list does not exist while there are items, so its accessor returns
    // null.
    EXPECT_EQ(page->emptyLabel(), nullptr);
    ASSERT_EQ(page->items().size(), 2);
    EXPECT_EQ(testing::visibleTexts(page->items()[0]),
              (QStringList{"维护通知", "东京节点今晚维护。", "2025-03-07 09:05"}));
    EXPECT_EQ(testing::visibleTexts(page->items()[1]),
              (QStringList{"新地区", "新加坡已上线。", "Not available"}));

    // The page is closed first, and the refresh is awaited before the tile is clicked again, so
    // that the new page is built from a dashboard without announcements.
    ASSERT_TRUE(h.shell->pageStack()->back());
    h.fixture.service.announcements = Json::array();
    testing::waitForTask(h.fixture.controller->refreshDashboard());
    page = openFrom<notices::NoticesScreen>(settings->noticesTile());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->countPill()->label(), "0 条更新");
    ASSERT_NE(page->emptyLabel(), nullptr);
    EXPECT_EQ(page->emptyLabel()->text(), "当前没有新的服务更新。");
    EXPECT_TRUE(page->items().isEmpty());
}

TEST_F(PagesOnTopTest, DiagnosticsBeforeAnyReadinessCheck) {
    // Every readiness check and status query fails with an answer the client cannot read, so
    // none completes.
    for (const char* method : {"prepare", "status"}) {
        // Erasing drops the answers already scripted for the method, so the unreadable one is all
        // that is left. This has to happen before openMine, because opening the shell already
        // queries the host.
        h.host.scripts.erase(method);
        h.host.scriptSuccess(method, codec::EncodableValue("unreadable"));
    }
    openMine();
    auto* page = openFrom<diagnostics::DiagnosticsScreen>(settings->diagnosticsTile());
    ASSERT_NE(page, nullptr);
    // These two checks guard the rest of the test: with a report or a status present, the lines
    // below would show its values instead of the defaults.
    ASSERT_FALSE(connection().nativePreparation().has_value());
    ASSERT_FALSE(connection().nativeStatus().has_value());
    // The build's own address (the Windows test build answers on localhost).
    EXPECT_EQ(page->line("API 地址："),
              "API 地址：" + QString::fromUtf8(quorvane::build::kApiBaseUrl));
    EXPECT_EQ(page->line("当前账号："), "当前账号：ada@example.com");
    EXPECT_EQ(page->line("首选协议："), "首选协议：自动");
    EXPECT_EQ(page->line("会话状态："), "会话状态：已缓存到本地");
    // No core beside the test program.
    EXPECT_EQ(page->line("内核版本："), "内核版本：未安装（bin 文件夹中没有 sing-box）");
    // With no report, the yes-or-no lines read "否", while the platform reads "未知". The permission
    // button also stays hidden, since nothing has asked for a permission.
    EXPECT_EQ(page->line("已准备："), "已准备：否");
    EXPECT_EQ(page->line("需要权限："), "需要权限：否");
    EXPECT_EQ(page->line("平台："), "平台：未知");
    EXPECT_EQ(page->line("说明："), "说明：暂时还没有运行准备检查。");
    EXPECT_EQ(page->line("阶段："), "阶段：未知");
    EXPECT_EQ(page->line("协议："), "协议：自动");
    EXPECT_FALSE(page->permissionButton()->isVisible());
    EXPECT_TRUE(page->checkButton()->isVisible());
    EXPECT_TRUE(page->refreshButton()->isVisible());
}

TEST_F(PagesOnTopTest, DiagnosticsOfferPermissionWhenTheHostAsksForIt) {
    openMine();
    auto* page = openFrom<diagnostics::DiagnosticsScreen>(settings->diagnosticsTile());
    ASSERT_NE(page, nullptr);
    // The harness's own answer to "prepare" reports a ready host, so this test starts from the
    // normal state and then changes it.
    EXPECT_EQ(page->line("已准备："), "已准备：是");
    EXPECT_EQ(page->line("平台："), "平台：windows");
    EXPECT_FALSE(page->permissionButton()->isVisible());

    // The earlier ready answer is removed so that the next check can get only the one asking for
    // permission.
    h.host.scripts["prepare"].clear();
    h.host.scriptSuccess("prepare", map({{"ready", false},
                                         {"permissionRequired", true},
                                         {"platform", "windows"},
                                         {"message", "需要管理员授权。"}}));
    // The count is taken just before the click, so the later comparison with checks + 1 shows that
    // one click causes exactly one check, whatever ran while the shell was loading.
    const int checks = h.host.count("prepare");
    QTest::mouseClick(page->checkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->line("需要权限：") == "需要权限：是"; }));
    EXPECT_EQ(h.host.count("prepare"), checks + 1);
    EXPECT_EQ(page->line("已准备："), "已准备：否");
    EXPECT_EQ(page->line("说明："), "说明：需要管理员授权。");
    EXPECT_TRUE(page->permissionButton()->isVisible());
    EXPECT_EQ(page->permissionButton()->text(), "申请系统权限");

    // Both methods now answer ready, so the outcome is the same whether the page takes the reply
    // to the permission request or runs another check afterwards.
    h.host.scripts["prepare"].clear();
    h.host.scriptSuccess("prepare", core::testing::preparationReply(true));
    h.host.scriptSuccess("requestPermission", core::testing::preparationReply(true));
    QTest::mouseClick(page->permissionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->line("需要权限：") == "需要权限：否"; }));
    EXPECT_EQ(h.host.count("requestPermission"), 1);
    EXPECT_EQ(page->line("已准备："), "已准备：是");
    EXPECT_FALSE(page->permissionButton()->isVisible());
}

TEST_F(PagesOnTopTest, DiagnosticsRedrawTheLastRefreshInPlace) {
    openMine();
    auto* page = openFrom<diagnostics::DiagnosticsScreen>(settings->diagnosticsTile());
    ASSERT_NE(page, nullptr);
    // Opening the shell has already synchronised once. The time is kept so that the refresh can be
    // seen to have moved it.
    const auto before = connection().lastNativeSyncAt();
    ASSERT_TRUE(before.has_value());
    h.host.scripts["status"].clear();
    h.host.scriptSuccess("status", core::testing::activeStatusReply());
    const int calls = h.host.count("status");
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    // An answer to a query made before the click may still be on its way; the click's own
    // answer is the one that reports the connection.
    ASSERT_TRUE(waitUntil([&] {
        const auto& status = connection().nativeStatus();
        return h.host.count("status") > calls && status.has_value() &&
               status->protocol == core::TunnelProtocol::vlessWs;
    }));
    // The expected lines are built from the controller's present values, because the refresh time
    // is known only at run time. They prove that the page shows what the controller holds now.
    EXPECT_NE(connection().lastNativeSyncAt(), before);
    EXPECT_EQ(page->line("最近刷新："), "最近刷新：" + formatDate(connection().lastNativeSyncAt()));
    EXPECT_EQ(page->line("协议："), "协议：VLESS");
    EXPECT_EQ(page->line("摘要："), "摘要：" + connection().bridgeSummary());
    EXPECT_EQ(page->line("阶段："), "阶段：" + connection().bridgeStageLabel());
    // Still the same page, redrawn where it stands.
    EXPECT_EQ(h.shell->pageStack()->front()->page(), page);
}

TEST_F(PagesOnTopTest, DiagnosticsKeepTheRawTextOfAFailureTheSummaryPutsInWords) {
    // The failure log is shared by the whole process, so entries left by other tests would break
    // the checks for an empty log and for a single line below.
    core::FailureLog::shared().clear();
    openMine();
    auto* page = openFrom<diagnostics::DiagnosticsScreen>(settings->diagnosticsTile());
    ASSERT_NE(page, nullptr);
    // An empty log still gives one line, so the calls to front() below have something to read.
    EXPECT_EQ(page->failureLines(), QStringList{"暂时没有错误记录。"});

    // The host answers the status query with something that is not a status.
    h.host.scripts["status"].clear();
    h.host.scriptSuccess("status", codec::EncodableValue("unreadable"));
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->failureLines().front() != "暂时没有错误记录。"; }));
    ASSERT_EQ(page->failureLines().size(), 1);
    // Only the end of the line is compared: the source of the failure and its raw text. Whatever
    // comes before the first separator is left open.
    EXPECT_TRUE(
        page->failureLines().front().endsWith(" · 连接 · tunnel reply to status: expected a map"))
        << page->failureLines().front().toStdString();
    // The same failure reads differently in the two places: the summary has a sentence for the
    // user, while the log line keeps the technical text.
    EXPECT_EQ(page->line("摘要："),
              "摘要：收到的数据格式异常，请稍后重试；如果问题持续，请更新客户端。");
    // Leaves the shared log empty for tests that run later in the same process.
    core::FailureLog::shared().clear();
}

}  // namespace
}  // namespace quorvane::ui
