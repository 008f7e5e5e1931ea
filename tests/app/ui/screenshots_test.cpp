#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>

#include "app.h"
#include "features/auth/auth_screen.h"
#include "features/bootstrap/bootstrap_screen.h"
#include "styles/app_theme.h"
#include "ui_test_support.h"
#include "widgets/filled_button.h"
#include "widgets/snack_overlay.h"
#include "widgets/text_field.h"

namespace quorvane::ui {
namespace {

// Screens at the window's size, saved for a person to look at. The assertions only check that
// something was drawn; the pictures are for review.
class Screenshots : public ::testing::Test {
protected:
    void show(QWidget* screen) {
        host.resize(430, 860);
        applyAppTheme(&host, buildAppTheme());
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        snacks->raise();
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    void save(const QString& name) {
        // Layouts settle through posted requests, one level per pass.
        for (int pass = 0; pass < 8; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(testing::waitUntil([this] {
            const auto fields = host.findChildren<TextField*>();
            return !snacks->isAnimating() &&
                   std::none_of(fields.begin(), fields.end(),
                                [](TextField* field) { return field->isAnimating(); });
        }));
        const QString path = testing::saveScreenshot(&host, name);
        const QImage image(path);
        ASSERT_EQ(image.size(), QSize(430, 860));
        EXPECT_NE(image.pixel(200, 400), image.pixel(5, 5));
    }

    QWidget host;
    SnackOverlay* snacks = new SnackOverlay(&host);
};

TEST_F(Screenshots, BootstrapScreen) {
    show(new BootstrapScreen);
    save("bootstrap");
}

TEST_F(Screenshots, SignInAndSignUp) {
    testing::ControllerFixture fixture;
    auto* screen = new AuthScreen(*fixture.controller, *snacks);
    show(screen);
    save("sign-in");

    QTest::mouseClick(screen->signupModeButton(), Qt::LeftButton);
    save("sign-up");

    QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
    screen->emailField()->editor()->setFocus();
    save("sign-up-errors");

    QTest::mouseClick(screen->loginModeButton(), Qt::LeftButton);
    screen->emailField()->setText("ada@example.com");
    screen->passwordField()->setText("wrong password");
    fixture.service.answer("/auth/login",
                           testing::ScriptedResponse::json(401, {{"message", "邮箱或密码错误"}}));
    screen->passwordField()->setError(std::nullopt);
    QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return !snacks->history().isEmpty(); }));
    save("sign-in-error-snack");
}

}  // namespace
}  // namespace quorvane::ui
