/*
 * Checks how a controller's error and notice turn into at most one snack message at a time. The
 * table covers the bare rule, feedbackText(), which picks a text by comparing both with the one
 * shown last. The other tests drive ControllerFeedback, which remembers that last text between
 * calls and passes new ones to a SnackOverlay. The result of each show() therefore depends on the
 * calls before it, and the order of the lines matters.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "styles/app_theme.h"
#include "widgets/controller_feedback.h"
#include "widgets/snack_overlay.h"

namespace quorvane::ui {
namespace {

TEST(ControllerFeedback, WhatIsWorthAMessageTable) {
    struct Row {
        const char* what;
        std::optional<QString> error, notice, last;
        std::optional<FeedbackText> expected;
    };
    // The error is looked at first, and a repeated one ends the matter: the notice beside it is
    // not shown in its place. The comparison is by text alone, so a notice that reads like the
    // last error counts as already shown.
    const std::vector<Row> rows = {
        {"nothing", {}, {}, {}, {}},
        {"an error", "同步失败", {}, {}, FeedbackText{"同步失败", true}},
        {"a notice", {}, "已登录。", {}, FeedbackText{"已登录。", false}},
        {"the error wins", "同步失败", "已登录。", {}, FeedbackText{"同步失败", true}},
        {"the error shown last", "同步失败", {}, "同步失败", {}},
        {"the notice shown last", {}, "已登录。", "已登录。", {}},
        {"a repeated error hides a new notice", "同步失败", "已登录。", "同步失败", {}},
        {"a notice equal to the last error", {}, "同步失败", "同步失败", {}},
        {"a new text", "网络错误", {}, "同步失败", FeedbackText{"网络错误", true}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(feedbackText(row.error, row.notice, row.last), row.expected) << row.what;
    }
}

TEST(ControllerFeedback, ShowsEachDistinctTextOnceInTheLookItWasGiven) {
    QWidget host;
    SnackOverlay snacks(&host, 10'000);
    const QColor plain = appTheme().snack.background;
    ControllerFeedback standard(snacks);
    ControllerFeedback coloured(snacks, [](const FeedbackText& feedback) -> std::optional<QColor> {
        return feedback.isError ? QColor(Qt::red) : QColor(Qt::green);
    });

    EXPECT_EQ(standard.show("同步失败", std::nullopt), (FeedbackText{"同步失败", true}));
    EXPECT_EQ(standard.show("同步失败", "已登录。"), std::nullopt);
    EXPECT_EQ(standard.lastShown(), "同步失败");
    EXPECT_EQ(standard.show(std::nullopt, "已登录。"), (FeedbackText{"已登录。", false}));
    // Each ControllerFeedback keeps its own last text, so the notice that standard has just shown
    // is still news to coloured, although both write to the same overlay.
    EXPECT_EQ(coloured.show(std::nullopt, "已登录。"), (FeedbackText{"已登录。", false}));
    EXPECT_EQ(coloured.show("同步失败", std::nullopt), (FeedbackText{"同步失败", true}));
    EXPECT_EQ(coloured.show(std::nullopt, std::nullopt), std::nullopt);

    // The first message is already on display and so is missing from pending(); putting it in
    // front gives the full order. Six calls were made, two returned nothing, and four messages
    // remain.
    QList<SnackMessage> shown = snacks.pending();
    shown.prepend(*snacks.current());
    EXPECT_EQ(shown, (QList<SnackMessage>{{"同步失败", plain},
                                          {"已登录。", plain},
                                          {"已登录。", Qt::green},
                                          {"同步失败", Qt::red}}));
}

TEST(ControllerFeedback, ANoticeStillStandingIsNotShownAgainBetweenTwoErrors) {
    QWidget host;
    SnackOverlay snacks(&host, 10'000);
    ControllerFeedback feedback(snacks);
    // Signed in, then two refreshes fail alike; each refresh clears only the error.
    EXPECT_TRUE(feedback.show(std::nullopt, "已登录。").has_value());
    EXPECT_TRUE(feedback.show("服务暂不可用", "已登录。").has_value());
    // The notice stood all along while the error was shown over it, so its return is no news. It
    // does not replace the last text either, which is why the same error on the next line stays
    // silent too.
    EXPECT_EQ(feedback.show(std::nullopt, "已登录。"), std::nullopt);
    EXPECT_EQ(feedback.show("服务暂不可用", "已登录。"), std::nullopt);
    // Once the controller dropped the notice, the same text is news again after an error.
    EXPECT_EQ(feedback.show(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_TRUE(feedback.show("网络异常", std::nullopt).has_value());
    EXPECT_EQ(feedback.show(std::nullopt, "已登录。"), (FeedbackText{"已登录。", false}));
    // The four are the notice, the first error, the second error, and the notice once more after
    // it had been dropped.
    EXPECT_EQ(snacks.history().size() + snacks.pending().size(), 4);
}

}  // namespace
}  // namespace quorvane::ui
