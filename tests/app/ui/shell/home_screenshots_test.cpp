/*
 * Drives the home shell through its loading, error and connect page states and saves a picture of
 * each. A test first scripts the account service and the tunnel host, then waits for the shell to
 * settle or holds the service's answers to freeze a passing state. The pictures are not compared
 * with references; the checks cover the state reached and the image size.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include "features/connect/connect_button.h"
#include "features/connect/connect_screen.h"
#include "features/shell/pull_to_refresh.h"
#include "shell_test_support.h"

namespace quorvane::ui {
namespace {

using core::testing::connectedReply;
using testing::deviceJson;
using testing::Json;
using testing::waitUntil;

// The home shell's states at the window's size, saved for a person to look at.
class HomeScreenshots : public ::testing::Test {
protected:
    void save(const QString& name) {
        // Handling one layout request can post another for a nested widget, hence several passes.
        for (int pass = 0; pass < 8; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([this] {
            auto* page = h.shell->connectScreen();
            return !h.snacks->isAnimating() && !page->connectButton()->isAnimating();
        }));
        const QString path = testing::saveScreenshot(&h.window, name);
        // Reading the file back also proves that it was written: an image that fails to load has
        // size 0x0.
        const QImage image(path);
        ASSERT_EQ(image.size(), QSize(430, 860));
    }
    // The page at its top and scrolled to its end.
    void savePage(const QString& name) {
        QScrollBar* bar = h.shell->pageArea(0)->verticalScrollBar();
        bar->setValue(bar->minimum());
        save(name);
        bar->setValue(bar->maximum());
        save(name + "-end");
        bar->setValue(bar->minimum());
    }
    void registerThisDevice() {
        // Needs an open, settled shell, because the fingerprint comes from the store. The new list
        // replaces the three devices set earlier.
        h.fixture.service.devices = Json::array({deviceJson("d-me", h.fingerprint())});
        testing::waitForTask(h.fixture.controller->refreshDashboard());
        ASSERT_TRUE(h.settled());
    }

    testing::HomeShellHarness h;
};

TEST_F(HomeScreenshots, LoadingAndError) {
    h.fixture.service.answer(
        "/me", testing::ScriptedResponse::json(500, Json{{"message", "服务器开小差了"}}));
    h.signIn();
    // Held only after the sign-in, which needs its own answers; the fetch that open() starts then
    // stays pending.
    h.fixture.service.server.holdAnswers();
    h.open();
    save("home-loading");
    h.fixture.service.server.releaseAnswers();
    ASSERT_TRUE(waitUntil([&] { return h.shell->body() == home::HomeBody::Error; }));
    h.snacks->clear();
    save("home-error");
}

TEST_F(HomeScreenshots, ConnectPageStates) {
    h.fixture.service.devices =
        Json::array({deviceJson("d1", "fp-1"), deviceJson("d2", "fp-2"), deviceJson("d3", "fp-3")});
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    h.snacks->clear();
    savePage("connect-device-not-registered");

    registerThisDevice();
    h.snacks->clear();
    savePage("connect-ready-with-trial");

    h.host.scriptSuccess("connect", connectedReply("n1"));
    // Drops the idle reply scripted by the harness, so that the next status call reports an active
    // tunnel.
    h.host.scripts["status"].clear();
    h.host.scriptSuccess("status", core::testing::activeStatusReply());
    h.store->holding = false;
    // The node assignment is held, so the page stays busy for the picture.
    h.fixture.service.server.holdAnswers();
    (void)h.shell->connectionController().connect();
    // The coroutine runs at once up to its first wait, so the button already shows the busy text
    // here.
    ASSERT_EQ(h.shell->connectScreen()->connectButton()->text(), "处理中...");
    save("connect-busy");
    h.fixture.service.server.releaseAnswers();
    ASSERT_TRUE(h.settled());

    Json trialUser = testing::userJson();
    // Dates this far apart keep the trial running whenever the test is run.
    trialUser["trialStartedAt"] = "2020-01-01T00:00:00Z";
    trialUser["trialEndsAt"] = "2099-01-01T00:00:00Z";
    h.fixture.service.profile = trialUser;
    testing::waitForTask(h.fixture.controller->refreshDashboard());
    ASSERT_TRUE(h.settled());
    h.snacks->clear();
    savePage("connect-connected-without-trial");
}

}  // namespace
}  // namespace quorvane::ui
