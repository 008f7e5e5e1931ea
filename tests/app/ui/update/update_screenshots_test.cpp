/*
 * Brings the update page into its main states, from pending and failed manifests to forced,
 * downloading and failed cards, and saves a picture of the window in each. A test registers its
 * routes, calls open(), moves the card along where needed and ends with save(), which lets the
 * layout settle and checks the picture's size. States are reached by waiting on conditions or on a
 * stalled transfer, not by sleeping, so the same moment is caught in each run.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollArea>

#include "features/shell/home_chrome.h"
#include "features/shell/page_stack.h"
#include "support/qt/wait_until.h"
#include "ui_test_support.h"
#include "update_test_support.h"
#include "widgets/filled_button.h"

namespace quorvane::testing {
namespace {

using ui::update::UpdateScreen;

// The update page as the application shows it (the bar, the backdrop, the scrolling column), at
// the window's size, for a person to look at.
class UpdateScreenshots : public ::testing::Test {
protected:
    // Routes must be registered first, because the page asks for the manifest on its own. Pass
    // wait = false to stay in the Pending state. The wait uses EXPECT, since ASSERT cannot be used
    // in a function that returns a value.
    UpdateScreen* open(bool forced, bool wait = true) {
        h.screen = new UpdateScreen(forced, h.options());
        page = new ui::home::PageOnTop(QStringLiteral("检查更新"), h.screen);
        if (forced) {
            page->titleBar()->backButton()->hide();
            page->titleBar()->layout()->setContentsMargins(20, 12, 20, 12);
        }
        h.window.layout()->addWidget(page);
        // The page was just added to the window, so the snack layer is raised above it or it could
        // be covered.
        h.snacks->raise();
        h.window.show();
        if (wait) {
            EXPECT_TRUE(
                waitUntil([this] { return h.screen->state() != UpdateScreen::State::Pending; }));
        }
        return h.screen;
    }
    void save(const QString& name) {
        // One layout pass can post further layout requests from nested widgets, so several rounds
        // run before the picture is taken.
        for (int pass = 0; pass < 8; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([this] { return !h.snacks->isAnimating(); }));
        const QImage image(saveScreenshot(&h.window, name));
        ASSERT_EQ(image.size(), QSize(430, 860));
    }
    Json manifest(bool forceWindows) {
        Json windows = releaseChannel("windows", artifact);
        windows["forceUpgrade"] = forceWindows;
        // When forced, the minimum equals the offered release, 1.0.23, so the pills agree with the
        // warning. Otherwise it stays below, at 1.0.20.
        windows["minimumSupportedVersion"] = forceWindows ? "1.0.23" : "1.0.20";
        Json android = releaseChannel("android", artifact);
        android["artifactName"] = "quorvane-1.0.23.apk";
        return Json{{"generatedAt", "2025-03-07T09:05:00Z"},
                    {"channels", Json::array({windows, android})}};
    }

    UpdateHarness h;
    // The screen belongs to the page, which the harness's window deletes.
    ui::home::PageOnTop* page = nullptr;
    Artifact artifact{5 * 1024 * 1024};
    // Runs before the harness member is destroyed. Deleting the page deletes the screen inside it,
    // and clearing h.screen keeps the harness from using or deleting it again.
    ~UpdateScreenshots() override {
        delete page;
        h.screen = nullptr;
    }
};

TEST_F(UpdateScreenshots, ForcedAndNotForced) {
    h.server.on("GET", "/api/releases", ScriptedResponse::json(200, manifest(true)));
    open(true);
    save("update-forced");
}

TEST_F(UpdateScreenshots, NotForced) {
    h.server.on("GET", "/api/releases", ScriptedResponse::json(200, manifest(false)));
    open(false);
    save("update");
}

TEST_F(UpdateScreenshots, PendingAndFailed) {
    h.server.on("GET", "/api/releases",
                ScriptedResponse::json(503, Json{{"message", "服务暂时不可用，请稍后重试。"}}));
    h.server.holdAnswers();
    open(false, false);
    ASSERT_TRUE(h.server.waitForRequests(1));
    save("update-pending");
    h.server.releaseAnswers();
    ASSERT_TRUE(waitUntil([this] { return h.screen->state() == UpdateScreen::State::Failed; }));
    save("update-failed");
}

TEST_F(UpdateScreenshots, ACardMidDownloadAndAFailedDownload) {
    h.server.on("GET", "/api/releases", ScriptedResponse::json(200, manifest(false)));
    // 2 of 5 MB is 0.4, so the wait for 0.39 ends just before the transfer goes silent and the
    // picture shows a still bar.
    h.server.on("GET", "/api/releases/download/windows",
                ScriptedResponse::resource(artifact.bytes).stallAfter(2 * 1024 * 1024));
    open(false);
    ui::update::ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return card->progress().value_or(0) >= 0.39; }));
    save("update-downloading");

    h.server.dropConnections();
    h.server.clearRoutes();
    // Registered before the wait, so a resumed attempt finds the 404 and not the stalling answer.
    h.server.on("GET", "/api/releases/download/windows", ScriptedResponse::status(404));
    ASSERT_TRUE(waitUntil([&] { return !card->isWorking(); }, std::chrono::seconds(20)));
    if (card->statusText() != QStringLiteral("更新失败：下载失败（404）")) {
        // A downloader that resumes asks again and meets the 404; one that does not reports
        // the broken connection. Either way the card shows a failure line.
        ASSERT_TRUE(card->statusText()->startsWith(QStringLiteral("更新失败：")));
    }
    save("update-download-failed");
}

TEST_F(UpdateScreenshots, AFailedDownloadSaysWhatToDo) {
    // Nothing listens on port 1: every attempt is refused, and the card says what to do about
    // it instead of the socket's words.
    Json manifestJson = manifest(false);
    // Channel 0 is the Windows one, the only card here with a usable main button. Its absolute
    // address replaces the server's path.
    manifestJson["channels"][0]["downloadUrl"] = "http://127.0.0.1:1/quorvane-setup-1.0.23.exe";
    h.server.on("GET", "/api/releases", ScriptedResponse::json(200, manifestJson));
    open(false);
    ui::update::ReleaseCard* card = h.card(0);
    card->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !card->isWorking(); }, std::chrono::seconds(20)));
    EXPECT_EQ(card->statusText(), QStringLiteral("更新失败：无法连接到服务器，请检查网络后重试。"));
    save("update-failed-in-chinese");
}

}  // namespace
}  // namespace quorvane::testing
