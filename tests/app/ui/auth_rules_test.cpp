/*
 * Checks the sign-in form's rules as plain functions, without a window or a controller. Input
 * passes through normalizeAuthInput and then validateAuthInput, in that order, because the
 * validation rows count on the trimming having been done. The labels depend on the mode and on
 * whether a request is running. For messages, feedbackText picks at most one from the error, the
 * notice and the text shown last, and feedbackKindColour gives its background.
 */
#include <gtest/gtest.h>

#include "features/auth/auth_screen.h"
#include "widgets/feedback_colour.h"

namespace quorvane::ui {
namespace {

// Spelled out here instead of taken from the code under test, so that a changed text is noticed.
const QString kEmailError = "请输入正确的邮箱地址";
const QString kPasswordError = "密码至少需要 6 位";
const QString kNameError = "请输入昵称";

// An address passes when it contains both an @ and a dot, in any order, so "@." is enough. A
// password needs six characters, spaces included: "12345" fails and "12345 " passes. The nickname
// counts only when signing up.
TEST(AuthRules, ValidationTable) {
    struct Row {
        const char* what;
        bool isLogin;
        QString name, email, password;
        // An empty optional means that the field must show no error.
        std::optional<QString> nameError, emailError, passwordError;
    };
    const std::vector<Row> rows = {
        {"valid sign-in", true, "", "ada@example.com", "secret", {}, {}, {}},
        {"@ without dot", true, "", "ada@example", "secret", {}, kEmailError, {}},
        {"dot without @", true, "", "ada.example.com", "secret", {}, kEmailError, {}},
        {"both characters alone pass", true, "", "@.", "secret", {}, {}, {}},
        {"a@. passes", true, "", "a@.", "secret", {}, {}, {}},
        {"dot before @ passes", true, "", ".x@y", "secret", {}, {}, {}},
        {"five characters", true, "", "a@b.c", "12345", {}, {}, kPasswordError},
        {"five and a space is six", true, "", "a@b.c", "12345 ", {}, {}, {}},
        {"empty sign-in", true, "", "", "", {}, kEmailError, kPasswordError},
        {"nickname ignored when signing in", true, "", "a@b.c", "123456", {}, {}, {}},
        {"sign-up all empty", false, "", "", "", kNameError, kEmailError, kPasswordError},
        {"sign-up blank nickname", false, "   ", "a@b.c", "123456", kNameError, {}, {}},
        {"sign-up valid", false, "Ada", "a@b.c", "123456", {}, {}, {}},
        {"spaces around the address are not part of it",
         true,
         "",
         "  a@b  ",
         "123456",
         {},
         kEmailError,
         {}},
    };
    for (const Row& row : rows) {
        // Trimming comes first: "  a@b  " turns into "a@b", which has no dot and fails, and a
        // nickname of three spaces becomes empty.
        const AuthInput input = normalizeAuthInput(row.name, row.email, row.password);
        const AuthInputErrors errors = validateAuthInput(row.isLogin, input);
        EXPECT_EQ(errors.name, row.nameError) << row.what;
        EXPECT_EQ(errors.email, row.emailError) << row.what;
        EXPECT_EQ(errors.password, row.passwordError) << row.what;
        EXPECT_EQ(errors.isValid(), !row.nameError && !row.emailError && !row.passwordError)
            << row.what;
    }
}

// Mind the order: the function takes name, address, password, while AuthInput lists address,
// password, name.
TEST(AuthRules, TrimsAddressAndNicknameButNotThePassword) {
    EXPECT_EQ(normalizeAuthInput("  Ada Lovelace ", " ada@example.com\t", "  pass word  "),
              (AuthInput{"ada@example.com", "  pass word  ", "Ada Lovelace"}));
}

// The first argument is true for signing in; the second, on the submit label, is true while a
// request is running.
TEST(AuthRules, LabelsTable) {
    EXPECT_EQ(authSubmitLabel(true, false), "登录");
    EXPECT_EQ(authSubmitLabel(false, false), "注册");
    EXPECT_EQ(authSubmitLabel(true, true), "登录中...");
    EXPECT_EQ(authSubmitLabel(false, true), "注册中...");
    EXPECT_EQ(authModeLine(true), "登录后继续使用");
    EXPECT_EQ(authModeLine(false), "注册后即可开启试用并进入主界面");
    EXPECT_EQ(authFooterLine(true), "同一账号可在多个设备上使用。");
    EXPECT_EQ(authFooterLine(false), "完成注册后会自动进入下一步。");
}

// The error is chosen before the comparison with the last text. In the last row the error equals
// what was shown, so the result is empty; the rule does not fall back to the notice "x".
TEST(AuthRules, FeedbackTable) {
    // What the sign-in screen shows: the feedback rule with its colours.
    const QColor navy = QColor::fromRgba(0xFF152033);
    const QColor green = QColor::fromRgba(0xFF0EBD8B);
    struct Shown {
        QString text;
        QColor background;
    };
    struct Row {
        const char* what;
        // The last column is the text shown most recently; a message equal to it is suppressed.
        std::optional<QString> error, notice, last;
        std::optional<Shown> expected;
    };
    const std::vector<Row> rows = {
        {"nothing", {}, {}, {}, {}},
        {"error is dark", "邮箱或密码错误", {}, {}, Shown{"邮箱或密码错误", navy}},
        {"notice is green", {}, "已退出登录。", {}, Shown{"已退出登录。", green}},
        {"error wins over notice",
         "邮箱或密码错误",
         "登录状态已过期，请重新登录。",
         {},
         Shown{"邮箱或密码错误", navy}},
        {"same text again is not shown", "邮箱或密码错误", {}, "邮箱或密码错误", {}},
        {"same notice again is not shown", {}, "已退出登录。", "已退出登录。", {}},
        {"a different text after one shown",
         "网络连接失败，请检查网络后重试。",
         {},
         "邮箱或密码错误",
         Shown{"网络连接失败，请检查网络后重试。", navy}},
        {"the error repeats while a notice differs", "邮箱或密码错误", "x", "邮箱或密码错误", {}},
    };
    for (const Row& row : rows) {
        const auto feedback = feedbackText(row.error, row.notice, row.last);
        // An ASSERT, because the block below dereferences row.expected and may do so only when
        // both sides agree.
        ASSERT_EQ(feedback.has_value(), row.expected.has_value()) << row.what;
        if (feedback) {
            EXPECT_EQ(feedback->text, row.expected->text) << row.what;
            EXPECT_EQ(feedbackKindColour(*feedback), row.expected->background) << row.what;
        }
    }
}

}  // namespace
}  // namespace quorvane::ui
