/*
 * Checks which controls show a focus ring after focus arrives in different ways. The first two
 * tests install the ring tracker, build a small window, move focus with an explicit reason and ask
 * showsFocusRing for the answer. The third works on the real sign-in screen with clicks and key
 * presses, and also compares grabbed images. The tests wait for an active window before they move
 * focus, because a widget in an inactive window does not report hasFocus().
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "features/auth/auth_screen.h"
#include "ui_test_support.h"
#include "widgets/focus_ring.h"
#include "widgets/snack_overlay.h"
#include "widgets/surfaces.h"
#include "widgets/text_field.h"

namespace quorvane::ui {
namespace {

TEST(FocusRing, ShowsOnlyForFocusFromTheKeyboardTable) {
    installFocusRingTracker();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* capsule = new CapsuleButton(QStringLiteral("移除"));
    auto* stock = new QPushButton(QStringLiteral("退出登录"));
    auto* field = new TextField(QStringLiteral("邮箱"));
    layout->addWidget(capsule);
    layout->addWidget(stock);
    layout->addWidget(field);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Row {
        Qt::FocusReason reason;
        bool ring;
    };
    const std::vector<Row> rows = {
        {Qt::TabFocusReason, true},      {Qt::BacktabFocusReason, true},
        {Qt::ShortcutFocusReason, true}, {Qt::MouseFocusReason, false},
        {Qt::OtherFocusReason, false},   {Qt::ActiveWindowFocusReason, false},
        {Qt::PopupFocusReason, false},
    };
    // Showing the window focused the first control; every row starts from another one.
    field->setFocus(Qt::OtherFocusReason);
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.reason));
        // The order matters across rows too. A row ends on the field, so the next row's first
        // setFocus on the capsule is a real change of focus; setting focus on a widget that
        // already holds it would send no event, and the new reason would be lost.
        for (QWidget* widget : std::initializer_list<QWidget*>{capsule, stock, field}) {
            widget->setFocus(row.reason);
            ASSERT_TRUE(widget->hasFocus());
            EXPECT_EQ(showsFocusRing(widget), row.ring);
            // Stock controls draw their focus frame from the window's keyboard state.
            EXPECT_EQ(window.testAttribute(Qt::WA_KeyboardFocusChange), row.ring);
        }
        // Only the focused widget shows a ring.
        EXPECT_FALSE(showsFocusRing(capsule));
        EXPECT_FALSE(showsFocusRing(stock));
    }
}

TEST(FocusRing, ComingBackWithTheWindowKeepsTheRingItHad) {
    installFocusRingTracker();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new CapsuleButton(QStringLiteral("一"));
    auto* second = new CapsuleButton(QStringLiteral("二"));
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Sends the event that a returning window causes, while the widget keeps its focus throughout.
    // The event's own reason says nothing about keyboard or mouse, so the expected answer has to
    // come from how the focus was first given.
    auto returnFocus = [](QWidget* widget) {
        QFocusEvent event(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(widget, &event);
    };

    // Moves focus off the first button, which may hold it since the window was shown; otherwise
    // the Tab reason below might not arrive.
    second->setFocus(Qt::OtherFocusReason);
    first->setFocus(Qt::TabFocusReason);
    returnFocus(first);
    EXPECT_TRUE(showsFocusRing(first));

    second->setFocus(Qt::MouseFocusReason);
    returnFocus(second);
    EXPECT_FALSE(showsFocusRing(second));
}

// The sign-in screen's mode segments, drawn: no ring after a click, a ring after Backtab.
TEST(FocusRing, TheModeSegmentsRingAfterTheKeyboardOnly) {
    testing::ControllerFixture fixture;
    QWidget host;
    host.resize(430, 860);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* snacks = new SnackOverlay(&host);
    auto* screen = new AuthScreen(*fixture.controller, *snacks);
    layout->addWidget(screen);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QAbstractButton* login = screen->loginModeButton();
    QAbstractButton* signup = screen->signupModeButton();
    auto drawn = [](QWidget* widget) { return widget->grab().toImage(); };

    QTest::mouseClick(signup, Qt::LeftButton);
    ASSERT_TRUE(signup->hasFocus());
    EXPECT_FALSE(showsFocusRing(signup));
    // Equal images with and without focus show that a click leaves no painted trace, which
    // showsFocusRing alone could not prove.
    const QImage clicked = drawn(signup);
    signup->clearFocus();
    EXPECT_EQ(clicked, drawn(signup));

    const QImage loginWithoutFocus = drawn(login);
    // clearFocus() left nothing focused, so focus goes back to the signup segment to give Backtab
    // a starting point.
    signup->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(login->hasFocus());
    EXPECT_TRUE(showsFocusRing(login));
    const QImage ringed = drawn(login);
    ASSERT_NE(ringed, loginWithoutFocus);
    // The ring runs down the segment's left edge in the accent colour.
    const QColor edge =
        ringed.pixelColor(static_cast<int>(1 * ringed.devicePixelRatio()), ringed.height() / 2);
    // The grabbed image counts device pixels, so the sampled column is scaled: one logical pixel
    // in becomes column 2 at a ratio of 2. The margin of 20 asks for a clearly blue pixel, not an
    // exact colour.
    EXPECT_GT(edge.blue(), edge.red() + 20) << edge.name().toStdString();
    EXPECT_FALSE(screen->isLoginMode());

    // Clicking the ringed segment itself moves no focus, but the ring goes with the click.
    QTest::mouseClick(login, Qt::LeftButton);
    ASSERT_TRUE(login->hasFocus());
    EXPECT_FALSE(showsFocusRing(login));
    EXPECT_TRUE(screen->isLoginMode());
    const QImage afterClick = drawn(login);
    login->clearFocus();
    EXPECT_EQ(afterClick, drawn(login));
}

}  // namespace
}  // namespace quorvane::ui
