#include <gtest/gtest.h>

#include "support/qt/scripted_http_server.h"
#include "widgets/snack_overlay.h"

namespace quorvane::ui {
namespace {

using testing::waitUntil;

TEST(SnackOverlay, ShowsQueuedMessagesOneAfterAnother) {
    QWidget host;
    host.resize(430, 860);
    SnackOverlay overlay(&host, 40);
    host.show();
    overlay.showMessage("一", Qt::black);
    overlay.showMessage("二", Qt::green);
    overlay.showMessage("三", Qt::red);
    ASSERT_TRUE(overlay.current().has_value());
    EXPECT_EQ(overlay.current()->text, "一");
    EXPECT_EQ(overlay.pending().size(), 2);
    EXPECT_TRUE(overlay.isVisible());

    ASSERT_TRUE(waitUntil([&] { return overlay.history().size() == 3; }));
    EXPECT_EQ(overlay.history().at(1), (SnackMessage{"二", Qt::green}));
    ASSERT_TRUE(waitUntil([&] { return !overlay.current().has_value(); }));
    EXPECT_FALSE(overlay.isVisible());
}

TEST(SnackOverlay, FloatsAtTheBottomAndLetsClicksThrough) {
    QWidget host;
    host.resize(430, 860);
    SnackOverlay overlay(&host);
    host.show();
    overlay.showMessage("同步失败，请检查网络后重试。");
    const QRect bubble = overlay.bubbleRect();
    EXPECT_GT(bubble.top(), 700);
    EXPECT_LT(bubble.bottom(), 860);
    EXPECT_GT(bubble.left(), 0);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Follows the host's size.
    host.resize(600, 500);
    EXPECT_EQ(overlay.size(), QSize(600, 500));
    EXPECT_LT(overlay.bubbleRect().bottom(), 500);
}

TEST(SnackOverlay, DismissShowsTheNextAndClearDropsAll) {
    QWidget host;
    SnackOverlay overlay(&host);
    overlay.showMessage("a");
    overlay.showMessage("b");
    overlay.dismissCurrent();
    EXPECT_EQ(overlay.current()->text, "b");
    overlay.showMessage("c");
    overlay.clear();
    EXPECT_FALSE(overlay.current().has_value());
    EXPECT_TRUE(overlay.pending().isEmpty());
}

}  // namespace
}  // namespace quorvane::ui
