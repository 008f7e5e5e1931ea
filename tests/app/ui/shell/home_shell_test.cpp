/*
 * Exercises the whole home shell against a scripted account service, a scripted tunnel host and an
 * in-memory store. A dashboard refresh feeds the shell, which registers this installation, hands
 * the nodes to the connection controller and updates the pages. The tests change the service's
 * data, trigger a refresh, then wait on a condition, since the work that follows runs
 * asynchronously. Counts of recorded requests and host calls show what was sent and what was held
 * back. A baseline count is usable only after earlier work has settled.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "features/connect/connect_button.h"
#include "features/connect/connect_screen.h"
#include "features/devices/devices_screen.h"
#include "features/locations/locations_screen.h"
#include "features/shell/choice_controls.h"
#include "features/shell/home_chrome.h"
#include "features/shell/pull_to_refresh.h"
#include "shell_test_support.h"
#include "widgets/filled_button.h"
#include "widgets/progress_ring.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {
namespace {

using testing::deviceJson;
using testing::Json;
using testing::nodeJson;
using testing::ScriptedResponse;
using testing::waitUntil;

class HomeShellTest : public ::testing::Test {
protected:
    testing::HomeShellHarness h;
    // A reference into h, so h has to stay declared above it: members are initialized in
    // declaration order.
    testing::ScriptedAccountService& service = h.fixture.service;
    core::SessionController& session() { return *h.fixture.controller; }
};

TEST_F(HomeShellTest, RegistersThisInstallationOnceWithTheSeededName) {
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(h.shell->deviceNameField().text(), "WINDOWS device");
    // Fatal on purpose, because first() below must not be called on an empty list.
    ASSERT_EQ(h.registrations().size(), 1);
    const Json body = h.registrations().first().json();
    EXPECT_EQ(body.value("deviceName", ""), "WINDOWS device");
    EXPECT_EQ(body.value("devicePlatform", ""), "windows");
    // The value sent is compared with the one in the store, which proves that the persisted
    // fingerprint was used.
    EXPECT_EQ(QString::fromStdString(body.value("deviceFingerprint", "")), h.fingerprint());
    EXPECT_TRUE(h.fingerprint().startsWith("quorvane-"));
    EXPECT_EQ(session().currentDeviceFingerprint(), h.fingerprint());

    // The service still lists no device for it, but the same user, fingerprint and device set
    // are never tried twice, however often the session notifies.
    for (int i = 0; i < 3; ++i) {
        testing::waitForTask(h.shell->refreshAll());
        ASSERT_TRUE(h.settled());
    }
    EXPECT_EQ(h.registrations().size(), 1);
}

TEST_F(HomeShellTest, AClearedNameIsSentAsThePlatformNameOnceTheDeviceSetChanges) {
    // Three seats, three other devices: nothing to register into.
    service.devices =
        Json::array({deviceJson("d1", "fp-1"), deviceJson("d2", "fp-2"), deviceJson("d3", "fp-3")});
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    EXPECT_TRUE(h.registrations().isEmpty());
    EXPECT_EQ(session().errorMessage(), "当前账号设备席位已满，请先移除一台旧设备。");

    // A blank field makes the name fall back to the platform's text, and the platform is changed
    // further down to see the other one.
    h.shell->deviceNameField().setText(QString());
    // A device was removed elsewhere: the set changed, so this installation tries again.
    service.devices = Json::array({deviceJson("d1", "fp-1"), deviceJson("d2", "fp-2")});
    (void)session().refreshDashboard();
    // The refresh above is not awaited, and the registration is a further step after it, so the
    // test waits for the request itself.
    ASSERT_TRUE(waitUntil([&] { return h.registrations().size() == 1; }));
    EXPECT_EQ(h.registrations().first().json().value("deviceName", ""), "Windows 设备");

    h.shell->setPlatform(QStringLiteral("android"));
    service.devices = Json::array({deviceJson("d1", "fp-1")});
    // Lets the first registration and its follow-up work finish before the next refresh. The
    // listed devices then shrink from fp-1, fp-2 to fp-1 alone, which gives a new registration key
    // and so a second attempt.
    ASSERT_TRUE(h.settled());
    (void)session().refreshDashboard();
    ASSERT_TRUE(waitUntil([&] { return h.registrations().size() == 2; }));
    EXPECT_EQ(h.registrations().last().json().value("deviceName", ""), "Android 设备");
}

TEST_F(HomeShellTest, NothingIsRegisteredWhenTheServiceAlreadyKnowsThisDevice) {
    h.signIn();
    h.open();
    ASSERT_TRUE(waitUntil([&] { return h.shell->fingerprintReady(); }));
    ASSERT_TRUE(h.settled());
    // The first registration went out; from now on the service lists this installation.
    service.devices = Json::array({deviceJson("d-new", h.fingerprint())});
    (void)session().refreshDashboard();
    ASSERT_TRUE(h.settled());
    EXPECT_TRUE(h.shell->isCurrentDeviceRegistered());
    // Still the one request from opening: a refresh that lists this device must not send another.
    EXPECT_EQ(h.registrations().size(), 1);

    // Removed elsewhere while it was the account's only device: the device set is empty again,
    // as at the first attempt, and this installation takes its seat again all the same.
    service.devices = Json::array();
    (void)session().refreshDashboard();
    // The registration key equals that of the first attempt, so this passes only if seeing the
    // device listed in between lifts the rule against trying twice.
    ASSERT_TRUE(waitUntil([&] { return h.registrations().size() == 2; }));
}

TEST_F(HomeShellTest, OnlyTheNewestDashboardReachesTheNodeList) {
    // Must be set before the shell opens: the store then holds the read of the connection state,
    // and the first adoption of a dashboard hangs in it.
    h.store->holding = true;
    h.signIn();
    h.open();
    QList<QStringList> seen;
    QObject::connect(&h.shell->connectionController(), &core::ConnectionController::changed, [&] {
        QStringList ids;
        for (const auto& node : h.shell->connectionController().nodes()) {
            ids.append(node.id);
        }
        // The signal also fires for changes other than the node list, so consecutive repeats are
        // dropped and seen keeps just the order of differing lists.
        if (seen.isEmpty() || seen.last() != ids) {
            seen.append(ids);
        }
    });
    // Makes sure the first adoption is really waiting in the store before a newer dashboard is
    // fetched.
    ASSERT_TRUE(waitUntil([&] { return h.shell->connectionController().isRestoring(); }));
    service.nodes =
        Json::array({nodeJson("n2", "sg", "Singapore"), nodeJson("n3", "us", "Dallas")});
    service.recommended = nullptr;
    testing::waitForTask(session().refreshDashboard());
    // Both adoptions can go on from here, and the older one must give way.
    h.store->holding = false;
    ASSERT_TRUE(h.settled());
    const auto& nodes = h.shell->connectionController().nodes();
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0].id, "n2");
    // The first adoption finished last, but its older dashboard never came back.
    const qsizetype newest = seen.indexOf(QStringList{"n2", "n3"});
    // Without this check an empty seen would pass the next one, as -1 + 1 equals its size of 0.
    ASSERT_GE(newest, 0);
    // The newest list must be the last one recorded. With an old list followed by n2, n3 the index
    // is 1 and the size 2; had the old list come back, the size would be 3.
    EXPECT_EQ(seen.size(), newest + 1) << seen.last().join(",").toStdString();
}

TEST_F(HomeShellTest, OnlyTheConnectAndMinePagesAskTheHost) {
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    // The host calls made by opening have to be in before the baseline is taken, or they would be
    // blamed on the first tab click.
    ASSERT_TRUE(waitUntil([&] { return h.host.count("status") >= 1; }));
    const auto asked = [&] { return h.host.count("prepare") + h.host.count("status"); };
    int before = asked();
    for (int index : {1, 2}) {
        QTest::mouseClick(h.shell->navigationBar()->destinations()[index], Qt::LeftButton);
        EXPECT_EQ(h.shell->selectedIndex(), index);
        EXPECT_EQ(h.shell->titleBar()->titleLabel()->text(), home::_titleForIndex(index));
    }
    ASSERT_TRUE(h.settled());
    // Checked after settling, so that a call set off late by either page would still be counted.
    EXPECT_EQ(asked(), before);
    for (int index : {0, 3}) {
        // Taken anew for each page, because choosing one adds exactly two calls, a prepare and a
        // status.
        before = asked();
        QTest::mouseClick(h.shell->navigationBar()->destinations()[index], Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return asked() == before + 2; }));
        EXPECT_TRUE(h.shell->navigationBar()->destinations()[index]->isChecked());
    }
    EXPECT_EQ(h.shell->titleBar()->subtitleLabel()->text(), "套餐、设置和服务信息");
}

TEST_F(HomeShellTest, PagesAreBuiltWhenFirstShownWithTheStateOfThatMoment) {
    service.nodes = Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore"),
                                 nodeJson("n3", "us", "Dallas")});
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    EXPECT_TRUE(h.shell->isPageBuilt(0));
    for (int index : {1, 2, 3}) {
        EXPECT_FALSE(h.shell->isPageBuilt(index)) << index;
    }
    // Kept to compare addresses later: a rebuilt page would be another object.
    connect::ConnectScreen* connectPage = h.shell->connectScreen();

    // What changes while the pages are not there yet: the selection, the shared name text.
    h.shell->connectionController().selectNode("n3");
    h.shell->deviceNameField().setText("Office PC");
    ASSERT_TRUE(h.settled());

    QTest::mouseClick(h.shell->navigationBar()->destinations()[1], Qt::LeftButton);
    ASSERT_TRUE(h.shell->isPageBuilt(1));
    EXPECT_FALSE(h.shell->isPageBuilt(2));
    locations::LocationsScreen* regions = h.shell->locationsScreen();
    EXPECT_TRUE(regions->isVisible());
    EXPECT_EQ(regions->countPill()->label(), "3 个地区可用");
    // The selection changed before this page existed, so it cannot have heard the signal and must
    // read the controller's state while being built.
    EXPECT_EQ(regions->dropdown()->value(), std::optional<QString>("n3"));
    QStringList marked;
    for (const locations::RegionRow& row : regions->regionList()->regionModel()->rows()) {
        if (row.selected) {
            marked.append(row.key);
        }
    }
    EXPECT_EQ(marked, QStringList{"n3"});

    QTest::mouseClick(h.shell->navigationBar()->destinations()[2], Qt::LeftButton);
    ASSERT_TRUE(h.shell->isPageBuilt(2));
    EXPECT_EQ(h.shell->devicesScreen()->nameField()->text(), "Office PC");

    // A page once built stays, with what it showed; the first one was never rebuilt.
    QTest::mouseClick(h.shell->navigationBar()->destinations()[0], Qt::LeftButton);
    EXPECT_EQ(h.shell->connectScreen(), connectPage);
    EXPECT_TRUE(connectPage->isVisible());
    h.shell->connectionController().selectNode("n2");
    // The regions page is hidden now but must still follow the selection; lazy building does not
    // mean lazy updating.
    EXPECT_EQ(regions->dropdown()->value(), std::optional<QString>("n2"));
    EXPECT_FALSE(h.shell->isPageBuilt(3));
}

TEST_F(HomeShellTest, AFingerprintThatCannotBeReadIsToldAndTriedAgain) {
    const QString told =
        QStringLiteral("无法读取本机设备标识，设备暂时不能登记。请下拉刷新或在“设备”页重试。");
    auto toldCount = [&] {
        int count = 0;
        // A message may still be queued behind others, so both the shown and the waiting ones are
        // counted.
        for (const SnackMessage& message : h.snacks->history() + h.snacks->pending()) {
            count += message.text == told ? 1 : 0;
        }
        return count;
    };
    // Has to be set before the shell opens, since opening it starts the first read.
    h.store->failingKey = QStringLiteral("quorvane.installation_fingerprint");
    h.signIn();
    h.open();
    // settled() is no use while the read fails: it requires fingerprintReady() and would run into
    // its timeout.
    ASSERT_TRUE(waitUntil([&] { return h.shell->fingerprintFailed(); }));
    EXPECT_EQ(toldCount(), 1);
    EXPECT_FALSE(h.shell->fingerprintReady());
    EXPECT_EQ(h.shell->connectScreen()->statusLine()->text(),
              "无法读取本机设备标识，请下拉刷新或在“设备”页重试。");

    // A refresh tries again; still failing, it says so again.
    (void)h.shell->refreshAll();
    ASSERT_TRUE(waitUntil([&] { return toldCount() == 2; }));

    // The devices page's button tries again; this time the store answers.
    devices::DevicesScreen* page = h.shell->devicesScreen();
    EXPECT_EQ(page->registerButton()->text(), "重新读取设备标识");
    // Checked before the click because click() does nothing on a disabled button.
    EXPECT_TRUE(page->registerButton()->isEnabled());
    // Cleared before the click, so that the retry it starts finds a readable store.
    h.store->failingKey.clear();
    page->registerButton()->click();
    ASSERT_TRUE(waitUntil([&] { return h.shell->fingerprintReady(); }));
    EXPECT_FALSE(h.shell->fingerprintFailed());
    ASSERT_TRUE(h.settled());
    // The failed reads sent no registration; the first successful one sends exactly one.
    EXPECT_EQ(h.registrations().size(), 1);
    EXPECT_NE(page->registerButton()->text(), "重新读取设备标识");
}

TEST_F(HomeShellTest, ARepeatedErrorShowsOneSnackMessage) {
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    service.answer("/me", ScriptedResponse::json(503, Json{{"message", "服务暂不可用"}}));
    for (int i = 0; i < 2; ++i) {
        // Each refresh runs to its end, so the same error is reported by two separate failures.
        testing::waitForTask(session().refreshDashboard());
    }
    ASSERT_TRUE(h.settled());
    // Shown or still waiting its turn: once, in the default look.
    const QList<SnackMessage> messages = h.snacks->history() + h.snacks->pending();
    EXPECT_EQ(messages.count(SnackMessage{"服务暂不可用", appTheme().snack.background}), 1);
    // The pages stay, since a dashboard is there.
    EXPECT_EQ(h.shell->body(), home::HomeBody::Pages);
}

TEST_F(HomeShellTest, LoadingThenErrorThenPages) {
    // Set before the sign-in, so that the login succeeds but leaves no dashboard. The two
    // assertions below confirm that starting point.
    service.answer("/me", ScriptedResponse::json(500, Json{{"message", "服务器开小差了"}}));
    h.signIn();
    ASSERT_TRUE(session().session().has_value());
    ASSERT_FALSE(session().dashboard().has_value());

    // Held after the sign-in, so that only the fetch started by open() hangs and the loading state
    // can be examined.
    service.server.holdAnswers();
    h.open();
    // No dashboard: the shell fetches one and shows the loading card meanwhile.
    ASSERT_TRUE(session().isRefreshing());
    EXPECT_EQ(h.shell->body(), home::HomeBody::Loading);
    EXPECT_TRUE(h.shell->loadingCard()->isVisibleTo(h.shell));
    EXPECT_FALSE(h.shell->titleBar()->refreshButton()->isEnabled());
    service.server.releaseAnswers();

    ASSERT_TRUE(waitUntil([&] { return h.shell->body() == home::HomeBody::Error; }));
    // The error body alone does not prove that the refresh is over, and the refresh buttons are
    // checked as enabled only after that.
    ASSERT_TRUE(waitUntil([&] { return !session().isRefreshing(); }));
    EXPECT_TRUE(h.shell->errorCard()->isVisibleTo(h.shell));
    EXPECT_EQ(h.shell->errorCard()->subtitle(), "服务器开小差了");
    EXPECT_TRUE(h.shell->errorRefreshButton()->isEnabled());
    EXPECT_TRUE(h.shell->titleBar()->refreshButton()->isEnabled());

    // The service recovers; "刷新" brings the pages.
    service.answer("/me", ScriptedResponse::json(200, testing::userJson()));
    QTest::mouseClick(h.shell->errorRefreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.shell->body() == home::HomeBody::Pages; }));
    EXPECT_TRUE(h.shell->connectScreen()->isVisibleTo(h.shell));
}

TEST_F(HomeShellTest, PullingThePageDownPastItsTopRefreshes) {
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    const auto meBefore = service.requestsTo("/me").size();
    home::PullToRefresh* area = h.shell->pageArea(0);
    QWidget* viewport = area->viewport();
    const QPoint start(viewport->width() / 2, 40);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, start + QPoint(0, 60));
    // Not far enough yet.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 60)),
                     viewport->mapToGlobal(QPointF(start + QPoint(0, 60))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The hand-built event names the left button as held, which is what makes the move a drag.
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_GT(area->pullDistance(), 0);
    // A drag of 60 pixels has to show some pull yet stay below the threshold, so that releasing
    // there would not count as a full pull.
    EXPECT_LT(area->pullDistance(), home::PullToRefresh::kThreshold);
    QMouseEvent further(QEvent::MouseMove, QPointF(start + QPoint(0, 200)),
                        viewport->mapToGlobal(QPointF(start + QPoint(0, 200))), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &further);
    EXPECT_TRUE(area->indicator()->parentWidget()->isVisibleTo(area));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(0, 200));
    // One more request than before: the whole gesture starts a single refresh, on release or not
    // at all.
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/me").size() == meBefore + 1; }));
    ASSERT_TRUE(h.settled());
    EXPECT_FALSE(area->isRefreshing());

    // The wheel at the top pulls too; F5 and Ctrl+R refresh the same way.
    QWheelEvent wheel(QPointF(start), viewport->mapToGlobal(QPointF(start)), QPoint(),
                      QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle delta of 360 is three notches of 120, turned upwards. The page is at its top and
    // cannot scroll further, so the turn becomes a pull.
    QCoreApplication::sendEvent(viewport, &wheel);
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/me").size() == meBefore + 2; }));
    ASSERT_TRUE(h.settled());
    // Qt matches window-bound shortcuts only in the active window, so the shell is activated and
    // focused before the keys are sent.
    h.shell->activateWindow();
    h.shell->setFocus();
    QTest::keyClick(h.shell, Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/me").size() == meBefore + 3; }));
    // The next shortcut is pressed only after this refresh has ended, so each one is counted by
    // itself.
    ASSERT_TRUE(h.settled());
    QTest::keyClick(h.shell, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/me").size() == meBefore + 4; }));
}

TEST_F(HomeShellTest, TheTitleBarRefreshRunsTheDashboardThenTheHost) {
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    const int prepareBefore = h.host.count("prepare");
    const int statusBefore = h.host.count("status");
    const auto meBefore = service.requestsTo("/me").size();
    QTest::mouseClick(h.shell->titleBar()->refreshButton(), Qt::LeftButton);
    // The status call comes last in the chain, so once it is in, the counts below are final.
    ASSERT_TRUE(waitUntil([&] { return h.host.count("status") == statusBefore + 1; }));
    EXPECT_EQ(h.host.count("prepare"), prepareBefore + 1);
    EXPECT_EQ(service.requestsTo("/me").size(), meBefore + 1);
    // The host was asked after the dashboard, in that order.
    const auto methods = h.host.methods();
    // Only the newest two calls matter; with four recorded, mid(2) leaves the third and fourth.
    EXPECT_EQ(methods.mid(methods.size() - 2), (QList<std::string>{"prepare", "status"}));
}

TEST_F(HomeShellTest, ClosingTheShellMidOperationLeavesNothingBehind) {
    h.signIn();
    service.server.holdAnswers();
    h.open();
    // The fingerprint, the registration and the host calls are all in flight.
    delete h.shell;
    // The harness destructor deletes this pointer again, which is harmless only when it is null.
    h.shell = nullptr;
    service.server.releaseAnswers();
    // Their answers arrive with the shell gone; under the address sanitizer any late touch of
    // it would end the test here.
    testing::waitForTask(session().refreshDashboard());
    // These refreshes keep the event loop turning while the released answers come in. settled()
    // cannot be used here, as it reads the shell.
    testing::waitForTask(session().refreshDashboard());
    // The registration may or may not have gone out before the shell was deleted, so both zero and
    // one are accepted.
    EXPECT_LE(h.registrations().size(), 1);
}

}  // namespace
}  // namespace quorvane::ui
