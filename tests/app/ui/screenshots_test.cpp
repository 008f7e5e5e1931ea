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

// The scale the run draws at, from QT_SCALE_FACTOR: pictures at 100 % keep their plain names,
// others get the percentage appended ("sign-up-errors@125").
QString scaleSuffix() {
    const double factor = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                              ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                              : 1.0;
    const int percent = static_cast<int>(std::lround(factor * 100));
    return percent == 100 ? QString() : QStringLiteral("@%1").arg(percent);
}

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
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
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
        const QString path = testing::saveScreenshot(&host, name + scaleSuffix());
        const QImage image(path);
        const double ratio = host.devicePixelRatioF();
        ASSERT_EQ(image.size(), (QSizeF(430, 860) * ratio).toSize());
        EXPECT_NE(image.pixel(static_cast<int>(200 * ratio), static_cast<int>(400 * ratio)),
                  image.pixel(5, 5));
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

    // A click leaves no ring on the segment; moving on with the keyboard shows one.
    QTest::mouseClick(screen->signupModeButton(), Qt::LeftButton);
    save("sign-up-errors-clicked");
    QTest::keyClick(screen->signupModeButton(), Qt::Key_Backtab);
    save("sign-up-errors-backtab");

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
