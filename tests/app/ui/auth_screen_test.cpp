/*
 * Drives a real AuthScreen through clicks and key presses and checks what the user sees and what
 * reaches the scripted service. The host window holds the form in its layout, with the snack
 * overlay as a separate child for messages. A submit that fails the local rules ends at the
 * fields' own errors; one that passes goes to the controller, whose error or notice comes back as
 * a snack. Tests with a request wait for it to arrive and for authentication to end before they
 * look at the result.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "features/auth/auth_screen.h"
#include "support/qt/wine.h"
#include "ui_test_support.h"
#include "widgets/filled_button.h"
#include "widgets/overlay_scroll_area.h"
#include "widgets/progress_ring.h"
#include "widgets/snack_overlay.h"
#include "widgets/surfaces.h"
#include "widgets/text_field.h"

namespace quorvane::ui {
namespace {

using testing::waitUntil;

const QString kEmailError = "请输入正确的邮箱地址";
const QString kPasswordError = "密码至少需要 6 位";
const QString kNameError = "请输入昵称";

class AuthScreenTest : public ::testing::Test {
protected:
    // The overlay comes first because the screen takes a reference to it. Both end up as children
    // of the host, the screen through the layout, and are deleted with it.
    void SetUp() override {
        host.resize(430, 860);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        snacks = new SnackOverlay(&host);
        screen = new AuthScreen(*fixture.controller, *snacks);
        layout->addWidget(screen);
        host.show();
        // Focus and isVisible() checks need a window that is really on display, since a child of a
        // hidden window never counts as visible.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // Sends keys to the editor, so the text is added to what is already there and passes through
    // the same handling as a user's typing.
    void type(TextField* field, const QString& text) { QTest::keyClicks(field->editor(), text); }
    void submit() { QTest::mouseClick(screen->submitButton(), Qt::LeftButton); }
    void chooseSignUp() { QTest::mouseClick(screen->signupModeButton(), Qt::LeftButton); }
    void chooseSignIn() { QTest::mouseClick(screen->loginModeButton(), Qt::LeftButton); }
    // Returns at once if nothing is running. Callers therefore first make sure that a request has
    // gone out.
    bool authenticationEnded() {
        return waitUntil([this] { return !fixture.controller->isAuthenticating(); });
    }

    // Declared before the host, so the controller outlives the screen that refers to it.
    testing::ControllerFixture fixture;
    QWidget host;
    SnackOverlay* snacks = nullptr;
    AuthScreen* screen = nullptr;
};

TEST_F(AuthScreenTest, StartsInSignInModeWithEmailAndPassword) {
    EXPECT_TRUE(screen->isLoginMode());
    EXPECT_FALSE(screen->nameField()->isVisible());
    EXPECT_TRUE(screen->emailField()->isVisible());
    EXPECT_TRUE(screen->passwordField()->isVisible());
    EXPECT_EQ(screen->submitButton()->text(), "登录");
    EXPECT_EQ(screen->modeLine()->text(), "登录后继续使用");
    EXPECT_EQ(screen->footerLine()->text(), "同一账号可在多个设备上使用。");
    EXPECT_EQ(screen->passwordField()->editor()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen->passwordField()->hint(), "至少 6 位");
    const QStringList texts = testing::visibleTexts(screen);
    for (const char* text :
         {"简单、安全、开箱即用", "一个账号即可在 Android 和 Windows 上同步使用。",
          "登录后即可查看设备、套餐和地区，并在同一套界面内完成连接。", "quorvane"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    }
}

TEST_F(AuthScreenTest, SignUpWithEveryFieldEmptyShowsAllThreeErrorsAndSendsNothing) {
    chooseSignUp();
    EXPECT_FALSE(screen->isLoginMode());
    EXPECT_TRUE(screen->nameField()->isVisible());
    EXPECT_EQ(screen->submitButton()->text(), "注册");
    EXPECT_EQ(screen->modeLine()->text(), "注册后即可开启试用并进入主界面");
    EXPECT_EQ(screen->footerLine()->text(), "完成注册后会自动进入下一步。");
    submit();
    EXPECT_EQ(screen->nameField()->error(), kNameError);
    EXPECT_EQ(screen->emailField()->error(), kEmailError);
    EXPECT_EQ(screen->passwordField()->error(), kPasswordError);
    // Nothing was handed to the controller, so nothing goes out.
    EXPECT_FALSE(fixture.controller->isAuthenticating());
    // The check on isAuthenticating() matters too: a request just started might not have reached
    // the server yet.
    EXPECT_TRUE(fixture.service.server.requests().isEmpty());
    // Local errors never become snack messages.
    EXPECT_TRUE(snacks->history().isEmpty());
}

// The password " 1234 " has exactly six characters with its spaces and would fall to four if
// trimmed, so the form would refuse it. The address "  a@.  " is sent as "a@.".
TEST_F(AuthScreenTest, SendsTrimmedAddressAndNicknameAndThePasswordAsTyped) {
    chooseSignUp();
    type(screen->nameField(), "  Ada  ");
    type(screen->emailField(), "  a@.  ");
    type(screen->passwordField(), " 1234 ");
    submit();
    ASSERT_TRUE(fixture.service.server.waitForRequests(1));
    const auto requests = fixture.service.requestsTo("/auth/signup");
    ASSERT_EQ(requests.size(), 1);
    const auto body = requests[0].json();
    EXPECT_EQ(body.value("email", ""), "a@.");
    EXPECT_EQ(body.value("name", ""), "Ada");
    EXPECT_EQ(body.value("password", ""), " 1234 ");
    EXPECT_TRUE(authenticationEnded());
}

// Each mode switch only shows or hides the nickname field. Its error stays set while hidden, but
// signing in does not check the nickname, so the submit goes through.
TEST_F(AuthScreenTest, SwitchingModesKeepsContentsAndErrorsAndAHiddenNicknameErrorDoesNotBlock) {
    chooseSignUp();
    type(screen->emailField(), "bad");
    submit();
    ASSERT_EQ(screen->nameField()->error(), kNameError);

    chooseSignIn();
    EXPECT_TRUE(screen->isLoginMode());
    EXPECT_FALSE(screen->nameField()->isVisible());
    EXPECT_EQ(screen->emailField()->text(), "bad");
    EXPECT_EQ(screen->emailField()->error(), kEmailError);
    EXPECT_EQ(screen->passwordField()->error(), kPasswordError);

    chooseSignUp();
    EXPECT_TRUE(screen->nameField()->isVisible());
    EXPECT_EQ(screen->nameField()->error(), kNameError);

    // Tapping the current mode changes nothing.
    chooseSignUp();
    EXPECT_FALSE(screen->isLoginMode());
    EXPECT_TRUE(screen->signupModeButton()->isChecked());
    EXPECT_FALSE(screen->loginModeButton()->isChecked());

    chooseSignIn();
    type(screen->emailField(), "@x.io");
    type(screen->passwordField(), "secret");
    submit();
    ASSERT_TRUE(fixture.service.server.waitForRequests(1));
    EXPECT_EQ(fixture.service.requestsTo("/auth/login").size(), 1);
    EXPECT_EQ(fixture.service.requestsTo("/auth/login")[0].json().value("email", ""), "bad@x.io");
    EXPECT_TRUE(authenticationEnded());
}

// An edit clears the field's error at once, without a new check: "a" is still no valid address,
// yet its error goes.
TEST_F(AuthScreenTest, EditingAFieldClearsOnlyItsOwnError) {
    chooseSignUp();
    submit();
    type(screen->emailField(), "a");
    EXPECT_FALSE(screen->emailField()->error().has_value());
    EXPECT_EQ(screen->passwordField()->error(), kPasswordError);
    EXPECT_EQ(screen->nameField()->error(), kNameError);
    type(screen->nameField(), "A");
    EXPECT_FALSE(screen->nameField()->error().has_value());
    EXPECT_EQ(screen->passwordField()->error(), kPasswordError);
}

// Runs both modes on the same screen, sign-in first, so the second round also shows that the
// button recovers and can become busy again.
TEST_F(AuthScreenTest, TheButtonIsBusyWhileSigningIn) {
    for (const bool signIn : {true, false}) {
        SCOPED_TRACE(signIn ? "sign-in" : "sign-up");
        // Held anew in each round, because the previous one released the answers and the busy
        // state would otherwise be over too soon.
        fixture.service.server.holdAnswers();
        if (!signIn) {
            chooseSignUp();
            type(screen->nameField(), "Ada");
        }
        // setText() replaces the first round's contents, where typing would add to them.
        screen->emailField()->setText("ada@example.com");
        screen->passwordField()->setText("secret");
        submit();
        ASSERT_TRUE(fixture.controller->isAuthenticating());
        FilledButton* button = screen->submitButton();
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(button->isBusy());
        EXPECT_TRUE(button->spinner()->isVisible());
        // rgb() leaves the alpha out of the comparison.
        EXPECT_EQ(button->spinner()->color().rgb(), QColor(Qt::white).rgb());
        EXPECT_EQ(button->text(), signIn ? "登录中..." : "注册中...");

        fixture.service.server.releaseAnswers();
        ASSERT_TRUE(authenticationEnded());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(button->spinner()->isVisible());
        EXPECT_EQ(button->text(), signIn ? "登录" : "注册");
    }
}

TEST_F(AuthScreenTest, AnErrorIsADarkSnackShownOnceAndWinsOverTheNotice) {
    fixture.service.answer("/auth/login",
                           testing::ScriptedResponse::json(401, {{"message", "邮箱或密码错误"}}));
    screen->emailField()->setText("ada@example.com");
    screen->passwordField()->setText("wrong password");
    // A refused password answers 401, which also sets the expired-session notice.
    submit();
    // Counts all requests since the fixture began, hence 2 for the second attempt further down.
    ASSERT_TRUE(fixture.service.server.waitForRequests(1));
    ASSERT_TRUE(authenticationEnded());
    ASSERT_TRUE(fixture.controller->noticeMessage().has_value());
    ASSERT_EQ(snacks->history().size(), 1);
    EXPECT_EQ(snacks->history()[0].text, "邮箱或密码错误");
    EXPECT_EQ(snacks->history()[0].background.rgba(), 0xFF152033);
    // The form keeps its contents for a retry.
    EXPECT_EQ(screen->emailField()->text(), "ada@example.com");

    submit();
    ASSERT_TRUE(fixture.service.server.waitForRequests(2));
    ASSERT_TRUE(authenticationEnded());
    // The second refusal brings the same text, so the history stays at one. It must not fall back
    // to the waiting notice either.
    EXPECT_EQ(snacks->history().size(), 1);
}

// Clearing the session leaves a notice and no error, so the notice is what gets shown.
TEST_F(AuthScreenTest, ANoticeIsAGreenSnack) {
    (void)fixture.controller->clearSession();
    ASSERT_TRUE(waitUntil([this] { return !snacks->history().isEmpty(); }));
    EXPECT_EQ(snacks->history()[0].text, "已退出登录。");
    EXPECT_EQ(snacks->history()[0].background.rgba(), 0xFF0EBD8B);
}

TEST_F(AuthScreenTest, TheActionKeyMovesToTheNextFieldAndThePasswordDoesNotSubmit) {
    chooseSignUp();
    screen->nameField()->editor()->setFocus();
    QTest::keyClick(screen->nameField()->editor(), Qt::Key_Return);
    EXPECT_TRUE(screen->emailField()->editor()->hasFocus());
    QTest::keyClick(screen->emailField()->editor(), Qt::Key_Return);
    EXPECT_TRUE(screen->passwordField()->editor()->hasFocus());
    QTest::keyClick(screen->passwordField()->editor(), Qt::Key_Return);
    // The password is empty, so a submit would have set an error here. Its absence shows that
    // Return did not even start the validation.
    EXPECT_FALSE(screen->passwordField()->error().has_value());
    EXPECT_FALSE(fixture.controller->isAuthenticating());
}

// The scroll bar lies over the page and takes no width from it. If it did, the cards would shrink
// and the hero's text could wrap differently.
TEST_F(AuthScreenTest, TheCardsKeepTheirWidthWhenTheErrorsMakeThePageScroll) {
    QUORVANE_SKIP_UNDER_WINE(
        "Wine's substitutes for the theme's fonts lay the page out shorter, so the errors fit "
        "without scrolling");
    chooseSignUp();
    auto* hero = screen->findChild<HeroCard*>();
    auto* form = screen->submitButton()->parentWidget();
    auto* scroll = screen->findChild<OverlayScrollArea*>();
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(scroll, nullptr);
    // The page has to fit at first; otherwise the sizes taken next would already include the
    // effect of a scroll bar.
    ASSERT_FALSE(scroll->overlayScrollBar()->isVisible());
    const int heroWidth = hero->width();
    const int formWidth = form->width();
    const int heroHeight = hero->height();

    submit();
    // The errors add height and the layout follows in its own time, so the bar is waited for
    // before the sizes are compared.
    ASSERT_TRUE(waitUntil([&] { return scroll->overlayScrollBar()->isVisible(); }));
    EXPECT_EQ(hero->width(), heroWidth);
    EXPECT_EQ(form->width(), formWidth);
    // The host is 430 wide, so 40 remain for the margins and nothing is set aside for the bar.
    EXPECT_EQ(form->width(), 390);
    // The hero's paragraph keeps its wrapping.
    EXPECT_EQ(hero->height(), heroHeight);
}

}  // namespace
}  // namespace quorvane::ui
