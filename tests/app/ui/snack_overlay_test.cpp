/*
 * Exercises a message bubble laid over a host widget: queueing and timed advance, placement,
 * manual dismissal and the softness of its shadow. Each test builds its own host and overlay,
 * feeds text in through showMessage and reads the result back from the queue accessors, the
 * bubble's rectangle or grabbed pixels. Where a result depends on time passing, the test asserts
 * on waitUntil first, so later checks do not run against a state that never arrived.
 */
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
    // The first message is taken up inside showMessage itself, so three calls leave one current
    // and two pending. The ASSERT protects the optional that the next line dereferences.
    ASSERT_TRUE(overlay.current().has_value());
    EXPECT_EQ(overlay.current()->text, "一");
    EXPECT_EQ(overlay.pending().size(), 2);
    EXPECT_TRUE(overlay.isVisible());

    ASSERT_TRUE(waitUntil([&] { return overlay.history().size() == 3; }));
    EXPECT_EQ(overlay.history().at(1), (SnackMessage{"二", Qt::green}));
    // The last message may still be up when the history already holds three, so the end of the
    // queue needs its own wait.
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
    // Nothing waits between the resize and this check, so the overlay has to follow the host
    // synchronously.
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
    // At this point "b" is showing and "c" is queued, so clear has to empty both places.
    overlay.clear();
    EXPECT_FALSE(overlay.current().has_value());
    EXPECT_TRUE(overlay.pending().isEmpty());
}

TEST(SnackOverlay, TheShadowFadesSoftlyBelowTheBubble) {
    QWidget host;
    host.resize(430, 860);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    SnackOverlay overlay(&host);
    host.show();
    overlay.showMessage("已退出登录。", QColor::fromRgba(0xFF0EBD8B));
    // A grab taken during the animation could catch a half-drawn bubble, and the grey levels below
    // would mean nothing.
    ASSERT_TRUE(waitUntil([&] { return !overlay.isAnimating(); }));
    const QImage image = host.grab().toImage();
    const QRect bubble = overlay.bubbleRect();
    const int x = bubble.center().x();
    // Under the bubble the page darkens a little and lightens again row by row, with no edge:
    // a blurred shadow, not a grey copy of the bubble.
    std::vector<int> below;
    // QRect::bottom() is the last row inside the rectangle, so the first row outside it is one
    // further down.
    for (int y = bubble.bottom() + 1; y < host.height(); ++y) {
        below.push_back(qGray(image.pixel(x, y)));
    }
    ASSERT_GE(below.size(), 12u);
    EXPECT_LT(below.front(), 250);
    for (std::size_t i = 1; i < below.size(); ++i) {
        EXPECT_GE(below[i], below[i - 1]) << i;
        // The fade may brighten by at most 4 levels per row: 240 to 243 passes, 240 to 250 would
        // count as an edge.
        EXPECT_LE(below[i] - below[i - 1], 4) << i;
    }
    // It also shows beside the bubble, which an offset copy never did.
    EXPECT_LT(qGray(image.pixel(bubble.left() - 3, bubble.center().y())), 255);
}

}  // namespace
}  // namespace quorvane::ui
