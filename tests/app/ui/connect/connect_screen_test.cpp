/*
 * Drives the connect page inside the whole shell, with a scripted native host and a test service
 * in place of the real ones. A test usually sets up what the host and service will answer, opens
 * the shell signed in, gives this device a seat if it needs one, and then clicks or types as a
 * user would. Work started by a click finishes later, so the tests wait for a visible state or for
 * the connection to stop being busy before they check results. Answers needed by the first load
 * must be in place before the shell is opened.
 */
#include <gtest/gtest.h>

#include "core/desktop_controller.h"

#include <QtTest/qtestspontaneevent.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "core/connection_controller.h"
#include "features/connect/connect_button.h"
#include "features/connect/connect_screen.h"
#include "features/shell/choice_controls.h"
#include "features/shell/pull_to_refresh.h"
#include "shell_test_support.h"
#include "styles/app_theme.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {
namespace {

using core::testing::connectedReply;
using core::testing::idleReply;
using core::testing::preparationReply;
using testing::deviceJson;
using testing::Json;
using testing::nodeJson;
using testing::waitUntil;

class ConnectScreenTest : public ::testing::Test {
protected:
    // Signing in comes before opening, so the shell starts with an account. The page pointer is
    // set only once the first load has settled, so nothing may use it earlier.
    void openSignedIn() {
        h.signIn();
        h.open();
        ASSERT_TRUE(h.settled());
        page = h.shell->connectScreen();
    }
    // This installation holds a seat from now on.
    void registerThisDevice() {
        // The seat is tied to this installation by the harness's fingerprint. The list is
        // replaced, not extended, so devices set earlier are gone. The refresh after it is what
        // lets the page learn of the change.
        h.fixture.service.devices = Json::array({deviceJson("d-me", h.fingerprint())});
        testing::waitForTask(h.fixture.controller->refreshDashboard());
        ASSERT_TRUE(h.settled());
    }
    // Goes through the shell on each call, so it can be used only after the shell has been opened.
    core::ConnectionController& connection() { return h.shell->connectionController(); }

    testing::HomeShellHarness h;
    // Borrowed from the shell and null until openSignedIn has run.
    connect::ConnectScreen* page = nullptr;
};

TEST_F(ConnectScreenTest, ConnectsAndDisconnectsWithTheRoundButton) {
    h.host.scriptSuccess("connect", connectedReply("n1"));
    h.host.scriptSuccess("disconnect", idleReply());
    openSignedIn();
    registerThisDevice();
    EXPECT_EQ(page->connectButton()->text(), "立即连接");
    EXPECT_TRUE(page->connectButton()->isInteractive());
    EXPECT_EQ(page->connectButton()->look(), connect::ConnectLook::Ready);
    EXPECT_EQ(page->regionDropdown()->value(), QStringLiteral("n1"));
    EXPECT_EQ(page->regionDropdown()->comboBox()->currentText(), "Tokyo · JP · 42 ms");

    // The status answers with the connected state once connected.
    h.host.scripts["status"].clear();
    h.host.scriptSuccess("status", core::testing::activeStatusReply());
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    // Checked straight after the click without waiting: the button has to turn busy within the
    // click itself, so that a second press cannot start another attempt.
    EXPECT_EQ(page->connectButton()->text(), "处理中...");
    EXPECT_FALSE(page->connectButton()->isInteractive());
    ASSERT_TRUE(waitUntil([&] { return page->connectButton()->text() == "断开连接"; }));
    EXPECT_EQ(page->connectButton()->look(), connect::ConnectLook::Connected);
    EXPECT_EQ(page->hero()->title(), "已连接");
    EXPECT_EQ(page->summaryValues()[0]->text(), "已连接");
    EXPECT_EQ(h.host.count("connect"), 1);

    // Connected, the button keeps its action even when the seat goes away.
    h.fixture.service.devices = Json::array();
    // The host is left alone here and only the account data changes, which separates losing the
    // seat from losing the connection.
    testing::waitForTask(h.fixture.controller->refreshDashboard());
    EXPECT_FALSE(h.shell->isCurrentDeviceRegistered());
    EXPECT_EQ(page->connectButton()->text(), "断开连接");
    EXPECT_TRUE(page->connectButton()->isInteractive());

    // The status answer has to turn idle before the click. If it still reported an active
    // connection, the page could go back to connected after the disconnect.
    h.host.scripts["status"].clear();
    h.host.scriptSuccess("status", idleReply());
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.host.count("disconnect") == 1; }));
    // The host receives the disconnect call before the controller has finished with it, so the
    // title is read only after the second wait.
    ASSERT_TRUE(waitUntil([&] { return !connection().isBusy(); }));
    EXPECT_EQ(page->hero()->title(), "一键连接");
}

TEST_F(ConnectScreenTest, WithoutACoreThePressStillTriesToConnect) {
    // The answers already scripted are removed first, so that the report of a missing core is the
    // one the page receives.
    h.host.scripts["prepare"].clear();
    h.host.scriptSuccess("prepare", preparationReply(false));
    // As the host answers a connect without its core.
    h.host.script("connect",
                  codec::MethodResponse::error(
                      "UNAVAILABLE", "Windows sing-box proxy core is missing.",
                      core::testing::map({{"snapshot", idleReply()}, {"method", "connect"}})));
    openSignedIn();
    registerThisDevice();
    ASSERT_TRUE(waitUntil([&] { return page->connectButton()->text() == "内核未接入"; }));
    EXPECT_TRUE(page->connectButton()->isInteractive());
    EXPECT_EQ(page->statusLine()->text(), connection().bridgeSummary());
    // Counted beforehand because opening the page may already have asked for an assignment. Only
    // the growth after the click belongs to the attempt.
    const auto assignsBefore = h.fixture.service.requestsTo("/nodes/assign").size();
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !connection().isBusy(); }));
    // The attempt went to the service and the host, and the page says why it failed.
    EXPECT_GT(h.fixture.service.requestsTo("/nodes/assign").size(), assignsBefore);
    // At least one call, not exactly one, because a failed attempt may be repeated on a reassigned
    // node.
    EXPECT_GE(h.host.count("connect"), 1);
    EXPECT_NE(connection().snapshot().stage, core::ConnectionStage::connected);
    ASSERT_TRUE(connection().errorMessage().has_value());
    // The label still tells of the missing core, while the status line has moved from the bridge
    // summary to the error of this attempt.
    EXPECT_EQ(page->connectButton()->text(), "内核未接入");
    EXPECT_EQ(page->statusLine()->text(), *connection().errorMessage());
}

// Every snack message's text so far, queued ones included.
QStringList snackTexts(const SnackOverlay& snacks) {
    QStringList texts;
    for (const SnackMessage& message : snacks.history() + snacks.pending()) {
        texts.append(message.text);
    }
    return texts;
}

TEST_F(ConnectScreenTest, AFailedConnectionSaysWhyOncePerAttemptUntilTheNextOne) {
    // The probe through the core fails, on the first node and on the reassigned one.
    h.host.script("connect",
                  codec::MethodResponse::error(
                      "PROXY_TEST_FAILED",
                      "Proxy node connectivity check failed. Please switch nodes and retry."));
    openSignedIn();
    registerThisDevice();
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    // This wait works because the click turns the connection busy at once. If that happened later,
    // the condition would already be true and the checks below would run too early.
    ASSERT_TRUE(waitUntil([&] { return !connection().isBusy(); }));
    ASSERT_TRUE(connection().errorMessage().has_value());
    const QString failure = *connection().errorMessage();
    EXPECT_EQ(page->connectButton()->text(), "立即连接");
    // The probe fails on two nodes within one attempt, yet the user gets a single message.
    EXPECT_EQ(snackTexts(*h.snacks).count(failure), 1);
    EXPECT_EQ(page->statusLine()->text(), failure);
    EXPECT_EQ(page->statusLine()->palette().color(QPalette::WindowText), palette::kDanger);
    // The picture shows the failure's own message and the status line that keeps it.
    while (h.snacks->current().has_value() && h.snacks->current()->text != failure) {
        h.snacks->dismissCurrent();
    }
    // The status line may lie outside the visible part of the page, so it is scrolled into view
    // before the picture is taken.
    h.shell->pageArea(0)->ensureWidgetVisible(page->statusLine());
    ASSERT_NO_FATAL_FAILURE(h.saveWindow("connect-failed"));

    // Another tab and back: the line is the page's own again.
    h.shell->selectDestination(1);
    h.shell->selectDestination(0);
    ASSERT_TRUE(h.settled());
    EXPECT_NE(page->statusLine()->text(), failure);
    EXPECT_EQ(page->statusLine()->palette().color(QPalette::WindowText), palette::kInk);

    // The same failure again is told again: it is another attempt.
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !connection().isBusy(); }));
    // The history still holds the first message, so a second telling makes the count 2.
    EXPECT_EQ(snackTexts(*h.snacks).count(failure), 2);
    EXPECT_EQ(page->statusLine()->text(), failure);
}

TEST_F(ConnectScreenTest, WithoutARegionThePressSaysToChooseOne) {
    // The recommendation is removed along with the nodes, since the page would otherwise fall back
    // to it and have a region to connect to. Both are set before opening so that the first load
    // already finds nothing.
    h.fixture.service.nodes = Json::array();
    h.fixture.service.recommended = nullptr;
    openSignedIn();
    registerThisDevice();
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return snackTexts(*h.snacks).contains("请先选择地区。"); }));
    EXPECT_EQ(page->statusLine()->text(), "请先选择地区。");
}

TEST_F(ConnectScreenTest, AConnectionTheCoreEndedIsToldOnceAndADisconnectIsNot) {
    h.host.scriptSuccess("connect", connectedReply("n1"));
    h.host.scriptSuccess("disconnect", idleReply());
    // The loss as told when nothing connects again on its own.
    core::DesktopPreferences desktop;
    desktop.autoReconnect = false;
    // Written to the store before the shell opens, so that the preference is there when the shell
    // starts.
    h.store->inner->values.insert(QString::fromLatin1(core::DesktopPreferences::kKey),
                                  desktop.toJson());
    openSignedIn();
    registerThisDevice();
    const QString lost = core::ConnectionController::connectionLostText();

    // The user's own disconnect says nothing of the kind.
    h.host.scripts["status"].clear();
    h.host.scriptSuccess("status", core::testing::activeStatusReply());
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->connectButton()->text() == "断开连接"; }));
    h.host.scripts["status"].clear();
    h.host.scriptSuccess("status", idleReply());
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->connectButton()->text() == "立即连接"; }));
    // Everything has to come to rest before the absence is checked, otherwise a message that
    // arrives late would be missed.
    ASSERT_TRUE(h.settled());
    EXPECT_FALSE(snackTexts(*h.snacks).contains(lost));

    // Connected again, then the host finds the core gone at the next status.
    h.host.scripts["status"].clear();
    h.host.scriptSuccess("status", core::testing::activeStatusReply());
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->connectButton()->text() == "断开连接"; }));
    h.host.scripts["status"].clear();
    // The host now reports idle although nobody pressed disconnect. That difference from the step
    // above is what makes it a lost connection.
    h.host.scriptSuccess("status", idleReply());
    // The status is asked for directly, so the test does not depend on the timing of a poll.
    testing::waitForTask(connection().refreshNativeStatus());
    EXPECT_EQ(page->connectButton()->text(), "立即连接");
    EXPECT_EQ(snackTexts(*h.snacks).count(lost), 1);
    EXPECT_EQ(page->statusLine()->text(), lost);
    // Later polls of the idle host add nothing.
    testing::waitForTask(connection().refreshNativeStatus());
    EXPECT_EQ(snackTexts(*h.snacks).count(lost), 1);
}

TEST_F(ConnectScreenTest, TheWheelOverAClosedDropDownScrollsThePageAndChoosesNothing) {
    // Two nodes are needed: with a single item the wheel could not change the choice, and the test
    // would pass without proving anything.
    h.fixture.service.nodes =
        Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore")});
    openSignedIn();
    QComboBox* combo = page->regionDropdown()->comboBox();
    const auto before = connection().selectedNodeId();
    const int index = combo->currentIndex();
    QScrollBar* bar = h.shell->pageArea(0)->verticalScrollBar();
    // Starting at the top leaves room to scroll down, so any movement shows as a value above the
    // minimum.
    bar->setValue(bar->minimum());
    const QPointF inside(combo->width() / 2.0, combo->height() / 2.0);
    for (int turn = 0; turn < 3; ++turn) {
        // An angle of -120 is one notch of a common mouse wheel turned towards the user, which
        // scrolls down. Three are sent, all at the centre of the closed box.
        QWheelEvent wheel(inside, combo->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As the window system delivers it.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::sendEvent(combo, &wheel);
    }
    EXPECT_EQ(combo->currentIndex(), index);
    EXPECT_EQ(connection().selectedNodeId(), before);
    // The page must be taller than its view, or the bar could not move and the next check would
    // fail for the wrong reason.
    ASSERT_GT(bar->maximum(), bar->minimum());
    EXPECT_GT(bar->value(), bar->minimum());
}

TEST_F(ConnectScreenTest, BeforeTheSeatTheButtonIsDisabledAndSaysWhy) {
    // Three other devices take every seat of the account, 3/3 on the card, and none has this
    // installation's fingerprint. registerThisDevice is left out on purpose, as it would replace
    // them.
    h.fixture.service.devices =
        Json::array({deviceJson("d1", "fp-1"), deviceJson("d2", "fp-2"), deviceJson("d3", "fp-3")});
    openSignedIn();
    EXPECT_EQ(page->connectButton()->text(), "设备未登记");
    EXPECT_FALSE(page->connectButton()->isInteractive());
    EXPECT_EQ(page->connectButton()->look(), connect::ConnectLook::Disabled);
    EXPECT_EQ(page->statusLine()->text(),
              "当前设备还没有占用账号席位，请等待自动登记完成；如果席位已满，请先移除旧设备。");
    EXPECT_EQ(page->devicesCard()->value(), "3/3");
    // The press is made anyway, to show that the button ignores it and does not merely look
    // disabled: nothing turns busy and the host is not called.
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    EXPECT_FALSE(connection().isBusy());
    EXPECT_EQ(h.host.count("connect"), 0);
}

TEST_F(ConnectScreenTest, RegionModeAndTrialControls) {
    h.fixture.service.nodes =
        Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore")});
    openSignedIn();
    QComboBox* combo = page->regionDropdown()->comboBox();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "Singapore · SG · 42 ms");
    // Arrow keys choose an item, as a user of a drop-down expects.
    combo->setFocus();
    // The list starts on n1, so one step down lands on n2. The choice takes effect at once, in the
    // controller and on the region card, with no further confirmation.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n2"));
    EXPECT_EQ(page->regionCard()->value(), "Singapore");
    EXPECT_EQ(page->regionCard()->caption(), "SG");

    // A selection that left the list falls back to the recommendation on the cards; the
    // drop-down shows the recommendation when it is listed.
    connection().selectNode(QStringLiteral("gone"));
    EXPECT_EQ(page->regionCard()->value(), "Tokyo");
    EXPECT_EQ(page->regionDropdown()->value(), QStringLiteral("n1"));

    QTest::mouseClick(page->modeSelector()->segment(core::ProxyMode::global), Qt::LeftButton);
    EXPECT_EQ(connection().preferences().proxyMode, core::ProxyMode::global);
    EXPECT_EQ(page->summaryValues()[1]->text(), "全局代理");
    EXPECT_TRUE(page->modeSelector()->segment(core::ProxyMode::global)->isChecked());
    EXPECT_FALSE(page->modeSelector()->segment(core::ProxyMode::smart)->isChecked());

    // Without an active trial the trial card offers one; it goes once the trial runs.
    EXPECT_TRUE(page->trialCard()->isVisibleTo(page));
    QTest::mouseClick(page->trialButton(), Qt::LeftButton);
    // The click only starts the request, so the test waits until the service has seen it before
    // changing the profile.
    ASSERT_TRUE(
        waitUntil([&] { return !h.fixture.service.requestsTo("/trial/activate").isEmpty(); }));
    // The running trial is written into the service's profile by hand, with dates from 2020 to
    // 2099 so that it is active at the time of the test. The card goes only after the refresh has
    // brought this profile in.
    Json trialUser = testing::userJson();
    trialUser["trialStartedAt"] = "2020-01-01T00:00:00Z";
    trialUser["trialEndsAt"] = "2099-01-01T00:00:00Z";
    h.fixture.service.profile = trialUser;
    testing::waitForTask(h.fixture.controller->refreshDashboard());
    EXPECT_FALSE(page->trialCard()->isVisibleTo(page));
}

TEST_F(ConnectScreenTest, TestingLatencyDisablesTheButtonUntilDone) {
    openSignedIn();
    // Answers are held only after the page has opened, since the first load needs them. The test
    // then stays in flight for as long as the busy state is being checked.
    h.fixture.service.server.holdAnswers();
    QTest::mouseClick(page->testButton(), Qt::LeftButton);
    EXPECT_EQ(page->testButton()->text(), "正在测试...");
    EXPECT_FALSE(page->testButton()->isEnabled());
    h.fixture.service.server.releaseAnswers();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(page->testButton()->text(), "测试节点延迟");
    EXPECT_TRUE(page->testButton()->isEnabled());
}

TEST_F(ConnectScreenTest, TheKeyboardReachesEveryControlInOrderAndPressesTheButton) {
    h.host.scriptSuccess("connect", connectedReply("n1"));
    openSignedIn();
    registerThisDevice();
    // Key focus belongs to the active window, and without it focusWidget may return null.
    h.window.activateWindow();
    page->regionDropdown()->comboBox()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> order;
    QWidget* current = QApplication::focusWidget();
    // Six rounds, one for each expected control. Each widget is recorded before Tab is sent to it,
    // so the first entry is the drop-down itself. The null check ends the walk early if the focus
    // is lost, and the comparison then fails on a shorter list.
    for (int i = 0; i < 6 && current != nullptr; ++i) {
        order.append(current);
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    }
    const QList<QWidget*> expected = {page->regionDropdown()->comboBox(),
                                      page->testButton(),
                                      page->modeSelector()->segment(core::ProxyMode::smart),
                                      page->modeSelector()->segment(core::ProxyMode::global),
                                      page->connectButton(),
                                      page->trialButton()};
    EXPECT_EQ(order, expected);

    // The walk has moved the focus past the button, so it is put back before the key press.
    page->connectButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->connectButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return h.host.count("connect") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !connection().isBusy(); }));
    // Busy in between, the button kept the focus, so the next key press lands on it again.
    EXPECT_EQ(QApplication::focusWidget(), page->connectButton());
}

}  // namespace
}  // namespace quorvane::ui
