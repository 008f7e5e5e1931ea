/*
 * Drives the devices page inside the home shell against a scripted account service. A test sets
 * the service's profile, device list and answers, opens the page, acts on its widgets, and then
 * reads the labels and the requests the service recorded. The service's list is what a refresh
 * brings back, so a change to it reaches the page no sooner than that. Requests run
 * asynchronously, so most tests wait for a condition before they look at the outcome.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "features/devices/devices_screen.h"
#include "features/shell/choice_controls.h"
#include "shell_test_support.h"
#include "widgets/filled_button.h"
#include "widgets/surfaces.h"
#include "widgets/text_field.h"

namespace quorvane::ui {
namespace {

using devices::DeviceTile;
using testing::deviceJson;
using testing::Json;
using testing::waitUntil;

class DevicesScreenTest : public ::testing::Test {
protected:
    // A failed opening ends this helper before page is fetched. Destination 2 is the devices page;
    // answers that should shape the first view have to be scripted before this call.
    void openSignedIn() {
        ASSERT_NO_FATAL_FAILURE(h.openOn(2));
        page = h.shell->devicesScreen();
    }
    void refresh() { ASSERT_NO_FATAL_FAILURE(h.refresh()); }
    // Read afresh on each call, since tiles come and go with the refreshes. The order is that of
    // the page, so a test can compare the list as a whole.
    QStringList tileIds() const {
        QStringList ids;
        for (DeviceTile* tile : page->tiles()) {
            ids.append(tile->deviceId());
        }
        return ids;
    }
    // Index 0 is Android, 1 is Windows. Setting the index in code does not make a QComboBox emit
    // activated, which stands for a choice by the user, so it is emitted by hand. That also lets a
    // test choose the entry that is already selected.
    void choosePlatform(int index) {
        QComboBox* combo = page->platformDropdown()->comboBox();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    testing::HomeShellHarness h;
    // Null until the page has been opened, so no test may touch it before openSignedIn() or its
    // own opening steps.
    devices::DevicesScreen* page = nullptr;
};

// Three devices with other fingerprints take up the limit of 3. This installation is therefore
// unregistered with no seat to take: the page still offers the registration, says why it cannot
// happen, and disables the button.
TEST_F(DevicesScreenTest, AFullAccountWithoutThisInstallationExplainsWhy) {
    h.fixture.service.devices =
        Json::array({deviceJson("d1", "fp-1"), deviceJson("d2", "fp-2"), deviceJson("d3", "fp-3")});
    openSignedIn();
    EXPECT_EQ(page->usedPill()->label(), "已使用 3/3");
    EXPECT_EQ(page->freePill()->label(), "剩余席位 0");
    // isVisibleTo() asks whether the widget would show if its page did, so the answer does not
    // depend on the state of the window or the page above it.
    EXPECT_TRUE(page->fullPill()->isVisibleTo(page));
    EXPECT_EQ(page->fullPill()->label(), "席位已满");
    EXPECT_EQ(page->platformsPill()->label(), "支持 Android / Windows");
    EXPECT_EQ(page->currentCard()->title(), "登记当前设备");
    EXPECT_TRUE(page->fullNotice()->isVisibleTo(page));
    EXPECT_EQ(page->fullNotice()->text(),
              "当前设备席位已全部占用，请先在下方移除旧设备，再登记新的设备。");
    EXPECT_EQ(page->summaryLabel()->text(), "可以直接登记到当前账号。");
    EXPECT_EQ(page->registerButton()->text(), "登记当前设备");
    EXPECT_FALSE(page->registerButton()->isEnabled());
    EXPECT_EQ(page->listCard()->subtitle(),
              "当前账号最多绑定 3 台设备；要绑定新设备，必须先移除一台旧设备。");
    EXPECT_EQ(tileIds(), QStringList({"d1", "d2", "d3"}));
    EXPECT_FALSE(page->emptyListLabel()->isVisibleTo(page));

    // More devices than the limit: never a negative number of free seats.
    h.fixture.service.profile = testing::userJson(QStringLiteral("u1"), 2);
    // The lower limit is known to the page after this refresh and not before. Three devices now
    // stand against a limit of 2.
    refresh();
    EXPECT_EQ(page->usedPill()->label(), "已使用 3/2");
    EXPECT_EQ(page->freePill()->label(), "剩余席位 0");
}

TEST_F(DevicesScreenTest, AFullAccountWithThisInstallationKeepsTheButton) {
    // Opened first, because the list below needs this installation's fingerprint, which is read
    // from the running shell; the refresh then brings that list to the page.
    openSignedIn();
    h.fixture.service.devices = Json::array(
        {deviceJson("d1", "fp-1"), deviceJson("d-me", h.fingerprint()), deviceJson("d3", "fp-3")});
    refresh();
    EXPECT_EQ(page->usedPill()->label(), "已使用 3/3");
    // The pill reports the account as full either way, while the notice is for an installation
    // that still lacks a seat.
    EXPECT_TRUE(page->fullPill()->isVisibleTo(page));
    EXPECT_FALSE(page->fullNotice()->isVisibleTo(page));
    EXPECT_EQ(page->currentCard()->title(), "当前设备已登记");
    EXPECT_EQ(page->currentCard()->subtitle(),
              "这台设备已经占用当前账号的一个席位，重新打开后仍会识别为同一台设备。");
    EXPECT_EQ(page->summaryLabel()->text(), "已自动登记到当前账号。");
    EXPECT_EQ(page->informationLabel()->text(),
              "这台设备已登记到当前账号；如需更换设备，请先在下方移除旧设备。");
    EXPECT_EQ(page->registerButton()->text(), "刷新当前设备");
    // Refreshing an existing registration takes no new seat, so a full account does not disable
    // the button.
    EXPECT_TRUE(page->registerButton()->isEnabled());
}

TEST_F(DevicesScreenTest, BeforeTheFingerprintAndWhileRefreshingTheButtonWaits) {
    // Holds back the stored fingerprint, which keeps the shell in the state before it is ready. It
    // has to be set before opening, as the shell asks for the value when it starts.
    h.store->heldKey = QStringLiteral("quorvane.installation_fingerprint");
    h.store->holding = true;
    h.signIn();
    h.open();
    h.shell->selectDestination(2);
    page = h.shell->devicesScreen();
    // With the refresh over, the missing fingerprint is the one reason left for the button to be
    // disabled.
    ASSERT_TRUE(waitUntil([&] { return !h.fixture.controller->isRefreshing(); }));
    EXPECT_FALSE(h.shell->fingerprintReady());
    EXPECT_EQ(page->summaryLabel()->text(), "正在准备本地设备身份...");
    EXPECT_EQ(page->informationLabel()->text(), "正在准备当前安装实例的设备身份...");
    EXPECT_FALSE(page->registerButton()->isEnabled());

    h.store->holding = false;
    ASSERT_TRUE(h.settled());
    ASSERT_TRUE(waitUntil([&] { return page->registerButton()->isEnabled(); }));

    // The server keeps its answers back, so the refresh stays under way for as long as the test
    // looks at the button.
    h.fixture.service.server.holdAnswers();
    (void)h.fixture.controller->refreshDashboard();
    // Checked straight after the call without waiting: the refreshing state must be on the page
    // before any answer arrives.
    EXPECT_FALSE(page->registerButton()->isEnabled());
    h.fixture.service.server.releaseAnswers();
    ASSERT_TRUE(h.settled());
    EXPECT_TRUE(page->registerButton()->isEnabled());
}

TEST_F(DevicesScreenTest, RemovingSendsTheRevokeAndTheListRefreshes) {
    h.fixture.service.devices = Json::array({deviceJson("d1", "fp-1"), deviceJson("d2", "fp-2")});
    // The list changes at the moment the revoke arrives, so the refresh that follows it gets a
    // list without d2. The tile disappears because of that refresh and not because of a change
    // made by the test beforehand.
    h.fixture.service.server.on(
        "POST", "/api/devices/d2/revoke", [this](const testing::RecordedRequest&) {
            h.fixture.service.devices = Json::array({deviceJson("d1", "fp-1")});
            return testing::ScriptedResponse::json(200, Json::object());
        });
    openSignedIn();
    // At least two rather than exactly two, since one seat is free and the shell registers this
    // installation by itself. For the same reason d2 is looked up by its id and not by a fixed
    // position.
    ASSERT_TRUE(waitUntil([&] { return tileIds().size() >= 2; }));
    const QStringList before = tileIds();
    ASSERT_TRUE(before.contains("d2"));
    DeviceTile* first = page->tiles()[0];
    DeviceTile* second = page->tiles()[before.indexOf("d2")];
    EXPECT_EQ(second->removeButton()->text(), "移除");
    QTest::mouseClick(second->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tileIds().contains("d2"); }));
    ASSERT_TRUE(h.settled());
    const auto revokes = h.fixture.service.requestsTo("/devices/d2/revoke");
    ASSERT_EQ(revokes.size(), 1);
    EXPECT_EQ(revokes[0].method, "POST");
    // The request must name the device whose button was clicked, not its neighbour.
    EXPECT_TRUE(h.fixture.service.requestsTo("/devices/d1/revoke").isEmpty());
    // The tile that stayed is the same widget.
    EXPECT_EQ(page->tiles()[0], first);
}

TEST_F(DevicesScreenTest, EveryActiveDeviceHasItsTileAndTheKeyboardRemoves) {
    // The long fingerprint has 20 characters and is shown shortened, the one of d1 has 12 and is
    // shown whole. The third entry, d3, is revoked and must get no tile.
    Json android = deviceJson("d2", "abcdefghij0123456789");
    android["devicePlatform"] = "android";
    android["deviceName"] = "Pixel";
    Json seen = deviceJson("d1", "abcdefghijkl", true);
    seen["lastSeenAt"] = "2025-03-07T09:05:00Z";
    h.fixture.service.devices =
        Json::array({seen, android, deviceJson("d3", "fp-gone", false, true)});
    h.fixture.service.server.on("POST", "/api/devices/d2/revoke",
                                testing::ScriptedResponse::json(200, Json::object()));
    openSignedIn();
    ASSERT_EQ(tileIds(), QStringList({"d1", "d2"}));
    DeviceTile* current = page->tiles()[0];
    DeviceTile* phone = page->tiles()[1];
    EXPECT_EQ(current->nameLabel()->text(), "PC d1");
    EXPECT_EQ(current->activityLabel()->text(), "WINDOWS · 最近活动 2025-03-07 09:05");
    EXPECT_EQ(current->fingerprintLabel()->text(), "设备指纹：abcdefghijkl");
    EXPECT_FALSE(current->icon()->isPhone());
    // The current device can be removed too.
    EXPECT_TRUE(current->removeButton()->isVisibleTo(page));
    EXPECT_EQ(phone->activityLabel()->text(), "ANDROID · 最近活动 Not available");
    EXPECT_EQ(phone->fingerprintLabel()->text(), "设备指纹：abcdef...456789");
    EXPECT_TRUE(phone->icon()->isPhone());

    // Keyboard focus is given to an active window; without this, focusWidget() could be null and
    // the tab order could not be followed.
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    // The order expected from here is name, platform, register button, then the remove button of
    // each tile from top to bottom.
    page->nameField()->editor()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->nameField()->editor(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->platformDropdown()->comboBox());
    QTest::keyClick(page->platformDropdown()->comboBox(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->registerButton());
    QTest::keyClick(page->registerButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), current->removeButton());
    QTest::keyClick(current->removeButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), phone->removeButton());
    // Return on the focused button must act like a click. The scripted answer leaves the device
    // list as it is, so the test counts the request and does not wait for the tile to go.
    QTest::keyClick(phone->removeButton(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return h.fixture.service.requestsTo("/devices/d2/revoke").size() == 1; }));
    ASSERT_TRUE(h.settled());
}

TEST_F(DevicesScreenTest, AButtonWhoseRequestRunsIsBusyAndADoubleClickSendsOne) {
    h.fixture.service.devices =
        Json::array({deviceJson("d1", "fp-one"), deviceJson("d2", "fp-two")});
    h.fixture.service.server.on("POST", "/api/devices/d1/revoke",
                                testing::ScriptedResponse::json(200, Json::object()));
    openSignedIn();
    ASSERT_TRUE(h.settled());
    // Opening the page may already have registered this installation, so the test compares with
    // this count and not with a fixed number.
    const auto registrations = h.registrations().size();

    // click() runs the handlers before it returns, so the busy state can be checked on the next
    // line. The second click comes while the first request is still open and must send nothing.
    page->registerButton()->click();
    EXPECT_TRUE(page->registerButton()->isBusy());
    page->registerButton()->click();
    DeviceTile* first = page->tiles()[0];
    first->removeButton()->click();
    // A disabled button ignores click(), which is what keeps the second removal from being sent.
    EXPECT_FALSE(first->removeButton()->isEnabled());
    first->removeButton()->click();

    ASSERT_TRUE(h.settled());
    // The page has its own flag for a running registration, which is awaited as well before the
    // button's busy state is read.
    ASSERT_TRUE(waitUntil([&] { return !page->isRegistering(); }));
    EXPECT_EQ(h.registrations().size(), registrations + 1);
    EXPECT_EQ(h.fixture.service.requestsTo("/devices/d1/revoke").size(), 1);
    EXPECT_FALSE(page->registerButton()->isBusy());
}

TEST_F(DevicesScreenTest, WhenTheFocusedTileGoesTheFocusMovesToTheNextOne) {
    // A limit of 5 leaves room beside the three devices, so the shell's automatic registration can
    // take a seat without disturbing them.
    h.fixture.service.profile["deviceLimit"] = 5;
    h.fixture.service.devices = Json::array(
        {deviceJson("d1", "fp-one"), deviceJson("d2", "fp-two"), deviceJson("d3", "fp-three")});
    h.fixture.service.server.on("POST", "/api/devices/d2/revoke",
                                testing::ScriptedResponse::json(200, Json::object()));
    openSignedIn();
    ASSERT_TRUE(h.settled());
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    // Looks the tile up anew each time, because a removed tile's pointer must not be kept. It
    // returns null once the device has left the page, which is the condition awaited below.
    auto tileOf = [&](const QString& id) -> DeviceTile* {
        for (DeviceTile* tile : page->tiles()) {
            if (tile->deviceId() == id) {
                return tile;
            }
        }
        return nullptr;
    };
    tileOf("d2")->removeButton()->setFocus(Qt::TabFocusReason);
    // Built from the service's current list rather than written out, so a device that joined since
    // the opening is kept. It is put in place before the key press, so the refresh after the
    // revoke already finds d2 gone.
    Json remaining = Json::array();
    for (const Json& device : h.fixture.service.devices) {
        if (device["id"] != "d2") {
            remaining.push_back(device);
        }
    }
    h.fixture.service.devices = remaining;
    QTest::keyClick(tileOf("d2")->removeButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return tileOf("d2") == nullptr; }));
    ASSERT_TRUE(h.settled());
    // Deleting the focused button would leave a keyboard user without a position in the list, so
    // the focus has to pass to the tile that took its place.
    EXPECT_EQ(QApplication::focusWidget(), tileOf("d3")->removeButton());
}

// The shell owns the name and platform, and the page shows and edits them. The steps build on one
// another: each platform change starts from the name and platform left by the step before.
TEST_F(DevicesScreenTest, TheNameFieldAndPlatformFollowTheShell) {
    openSignedIn();
    // The seeded name stays when the platform changes.
    EXPECT_EQ(page->nameField()->text(), "WINDOWS device");
    EXPECT_EQ(page->platformDropdown()->value(), QStringLiteral("windows"));
    choosePlatform(0);
    EXPECT_EQ(h.shell->platform(), "android");
    EXPECT_EQ(page->nameField()->text(), "WINDOWS device");
    EXPECT_TRUE(page->currentIcon()->isPhone());

    // A name ending in 设备 follows the platform.
    h.shell->deviceNameField().setText(QStringLiteral("Windows 设备"));
    EXPECT_EQ(page->nameField()->text(), "Windows 设备");
    EXPECT_EQ(page->displayNameLabel()->text(), "Windows 设备");
    // Android is already selected from the step above. The choice still applies the naming rule,
    // so the name set in between turns from Windows 设备 into Android 设备.
    choosePlatform(0);
    EXPECT_EQ(h.shell->deviceNameField().text(), "Android 设备");
    EXPECT_EQ(page->nameField()->text(), "Android 设备");
    choosePlatform(1);
    EXPECT_EQ(h.shell->deviceNameField().text(), "Windows 设备");
    EXPECT_FALSE(page->currentIcon()->isPhone());

    // Typing edits the shell's value; a typed name stays.
    page->nameField()->editor()->clear();
    // A name without the ending 设备 belongs to the user, so the platform change further down must
    // leave it alone.
    QTest::keyClicks(page->nameField()->editor(), QStringLiteral("Ada PC"));
    EXPECT_EQ(h.shell->deviceNameField().text(), "Ada PC");
    EXPECT_EQ(page->displayNameLabel()->text(), "Ada PC");
    choosePlatform(0);
    EXPECT_EQ(h.shell->deviceNameField().text(), "Ada PC");

    // Cleared, the name shows the platform's default but is sent empty.
    page->nameField()->editor()->selectAll();
    QTest::keyClick(page->nameField()->editor(), Qt::Key_Backspace);
    // The empty text stays empty in the shell; the default appears in the display label alone and
    // is not written back into the field.
    EXPECT_EQ(h.shell->deviceNameField().text(), "");
    EXPECT_EQ(page->displayNameLabel()->text(), "Android 设备");
    const auto before = h.registrations().size();
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.registrations().size() == before + 1; }));
    const Json body = h.registrations().last().json();
    // The fallback "?" tells a missing key from an empty one: the name must be in the request, as
    // an empty string.
    EXPECT_EQ(body.value("deviceName", "?"), "");
    EXPECT_EQ(body.value("devicePlatform", ""), "android");
    EXPECT_EQ(QString::fromStdString(body.value("deviceFingerprint", "")), h.fingerprint());
    ASSERT_TRUE(h.settled());
}

TEST_F(DevicesScreenTest, WithoutDevicesTheListSaysHowToAddOne) {
    // The automatic registration is refused, so the list stays empty.
    h.fixture.service.answer("/devices/register",
                             testing::ScriptedResponse::json(500, Json{{"message", "不行"}}));
    openSignedIn();
    EXPECT_TRUE(page->emptyListLabel()->isVisibleTo(page));
    EXPECT_EQ(page->emptyListLabel()->text(),
              "还没有绑定设备。点击上方“登记当前设备”后，这台设备会出现在这里。");
    // The refused registration must not use up a seat, so all three remain free and neither sign
    // of a full account appears.
    EXPECT_EQ(page->freePill()->label(), "剩余席位 3");
    EXPECT_FALSE(page->fullPill()->isVisibleTo(page));
    EXPECT_FALSE(page->fullNotice()->isVisibleTo(page));
    EXPECT_EQ(page->listCard()->subtitle(),
              "这里会显示当前账号已绑定的全部设备，更换手机或电脑前可以先移除旧设备。");
}

}  // namespace
}  // namespace quorvane::ui
