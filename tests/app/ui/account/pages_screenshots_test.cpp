/*
 * Saves pictures of the settings screen and of the plans, notices, update and diagnostics pages,
 * each with data scripted to fill it well. A test scripts the fake service or the host, opens the
 * shell on the settings screen, and then clicks a tile, saves the picture and goes back. The
 * assertions mainly make sure that a page has reached the wanted state before its picture is
 * taken, and the look itself is not compared with anything. The steps within a test depend on
 * their order, because the page stack and the service's data carry over from one picture to the
 * next.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include "features/account/settings_screen.h"
#include "features/shell/page_controls.h"
#include "features/shell/page_stack.h"
#include "features/shell/pull_to_refresh.h"
#include "features/update/update_screen.h"
#include "shell_test_support.h"

namespace quorvane::ui {
namespace {

using testing::deviceJson;
using testing::Json;
using testing::waitUntil;

// The user's own page and the pages it opens, at the window's size, for a person to look at.
class PagesScreenshots : public ::testing::Test {
protected:
    void openMine() { ASSERT_NO_FATAL_FAILURE(h.openMine()); }
    void save(const QString& name) { ASSERT_NO_FATAL_FAILURE(h.saveWindow(name)); }
    // What is in front, at its top and scrolled to its end.
    void saveFront(const QString& name) {
        // With nothing on top, the picture is taken of the shell's area 3, the settings screen.
        // Otherwise it is the first scroll area found inside the page in front.
        home::PageOnTop* front = h.shell->pageStack()->front();
        QScrollArea* area =
            front != nullptr ? front->findChild<QScrollArea*>() : h.shell->pageArea(3);
        ASSERT_NO_FATAL_FAILURE(h.saveScrolled(area, name));
    }

    testing::HomeShellHarness h;
};

TEST_F(PagesScreenshots, SettingsOfATrialUser) {
    // The profile's end date and status drive the trial pills, while the subscription without a
    // plan code drives the account label. Both are set before openMine so that the first dashboard
    // already has them.
    h.fixture.service.profile["trialEndsAt"] = "2999-03-07T09:05:00Z";
    h.fixture.service.profile["subscription"] = Json{{"status", "trial"}};
    h.fixture.service.subscription = Json{{"id", "s1"}, {"status", "trial"}};
    openMine();
    saveFront("settings-trial");
}

TEST_F(PagesScreenshots, SettingsOfASubscribedUserAndThePagesOnTop) {
    // The code "quarterly" makes p2 the current plan. As its interval also makes it the
    // recommended one, a single card shows both pills.
    h.fixture.service.subscription =
        Json{{"id", "s1"}, {"status", "active"}, {"planCode", "quarterly"}};
    // The last argument marks d2 as revoked, so the screen counts one active device out of two.
    h.fixture.service.devices =
        Json::array({deviceJson("d1", "fp-1"), deviceJson("d2", "fp-2", false, true)});
    h.fixture.service.plans = Json::array({Json{{"id", "p1"},
                                                {"code", "monthly"},
                                                {"name", "Monthly"},
                                                {"priceAmount", 1999},
                                                {"billingInterval", "monthly"},
                                                {"deviceLimit", 3},
                                                {"trialEnabled", true}},
                                           Json{{"id", "p2"},
                                                {"code", "quarterly"},
                                                {"name", "Quarterly"},
                                                {"priceAmount", 4999},
                                                {"billingInterval", "quarterly"},
                                                {"deviceLimit", 5}},
                                           Json{{"id", "p3"},
                                                {"code", "yearly"},
                                                {"name", "Yearly"},
                                                {"priceAmount", 15999},
                                                {"billingInterval", "yearly"},
                                                {"deviceLimit", 8}}});
    h.fixture.service.announcements = Json::array(
        {Json{{"id", "a1"},
              {"title", "东京节点维护"},
              {"body", "东京节点将在今晚 23:00 至 23:30 维护，期间会自动切换到其他地区。"},
              {"publishedAt", "2025-03-07T09:05:00Z"}},
         Json{{"id", "a2"},
              {"title", "新加坡地区上线"},
              {"body", "现在可以选择新加坡地区。"},
              {"publishedAt", "2025-03-01T12:00:00Z"}}});
    openMine();
    saveFront("settings-subscribed");
    settings::SettingsScreen* page = h.shell->settingsScreen();

    page->plansTile()->click();
    saveFront("plans");
    // Going back before the next tile is clicked keeps the stack one page deep, so front() is the
    // page that was just opened.
    h.shell->pageStack()->back();

    page->noticesTile()->click();
    save("notices");
    h.shell->pageStack()->back();

    // Changing the service alone alters nothing on screen. The refresh has to bring the empty list
    // into the dashboard, and the shell has to settle, before the page is opened again.
    h.fixture.service.announcements = Json::array();
    testing::waitForTask(h.fixture.controller->refreshDashboard());
    ASSERT_TRUE(h.settled());
    page->noticesTile()->click();
    save("notices-empty");
    h.shell->pageStack()->back();

    page->updateTile()->click();
    auto* update = qobject_cast<update::UpdateScreen*>(h.shell->pageStack()->front()->page());
    ASSERT_NE(update, nullptr);
    // An update page opened from the settings tile is one the user chose to see, so it must not be
    // in its forced form.
    EXPECT_FALSE(update->forced());
    EXPECT_EQ(h.shell->pageStack()->front()->title(), "检查更新");
    // The check runs after the page has opened. Without this wait the picture could show a check
    // still in progress.
    ASSERT_TRUE(waitUntil([&] { return update->state() == update::UpdateScreen::State::Done; }));
    save("update-from-settings");
    h.shell->pageStack()->back();
}

TEST_F(PagesScreenshots, DiagnosticsBeforeAndAfterAReadinessCheck) {
    // Every readiness check and status query fails with an answer the client cannot read, so
    // none completes.
    for (const char* method : {"prepare", "status"}) {
        // The usual answers are removed before the shell opens, since opening it already queries
        // the host and a readable reply would fill in the lines that should be blank here.
        h.host.scripts.erase(method);
        h.host.scriptSuccess(method, codec::EncodableValue("unreadable"));
    }
    openMine();
    h.shell->settingsScreen()->diagnosticsTile()->click();
    saveFront("diagnostics-before");

    // The unreadable answers are dropped before the good ones are added, so that the next calls
    // cannot receive the old ones.
    h.host.scripts.erase("prepare");
    h.host.scriptSuccess("prepare",
                         core::testing::map({{"ready", false},
                                             {"permissionRequired", true},
                                             {"platform", "windows"},
                                             {"message", "需要管理员授权后才能接管系统代理。"}}));
    h.host.scripts.erase("status");
    h.host.scriptSuccess("status", core::testing::idleReply());
    auto& connection = h.shell->connectionController();
    // The diagnostics page stays open while both queries run to their end. It redraws from the
    // connection controller, so the second picture shows the same page with the new report and
    // status.
    testing::waitForTask(connection.refreshNativePreparation());
    testing::waitForTask(connection.refreshNativeStatus());
    saveFront("diagnostics-after");
}

}  // namespace
}  // namespace quorvane::ui
