// The connect page in global mode where the core may not open its TUN interface: what it says
// and offers on each system, and the pictures of it for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "core/connection_controller.h"
#include "features/connect/connect_button.h"
#include "features/connect/connect_screen.h"
#include "features/connect/global_mode_notice_view.h"
#include "features/shell/pull_to_refresh.h"
#include "shell_test_support.h"

namespace quorvane::ui {
namespace {

using core::testing::map;
using testing::deviceJson;
using testing::Json;
using testing::waitUntil;

// A refusal in the shape the host sends. The same map answers the check directly and is nested
// under "access" in a grant's reply, so both paths are read from one format. The core path given
// here is what the command at the end of the Linux notice must quote.
codec::EncodableValue AccessReply(const char* reason, const char* platform) {
    return map({{"allowed", false},
                {"reason", reason},
                {"platform", platform},
                {"corePath", "/opt/quorvane/bin/sing-box"}});
}

// Each test gets its own instance and so its own harness; scripted replies and call counts do not
// carry over from one test to the next.
class GlobalModeScreenshots : public ::testing::Test {
protected:
    // Signed in, this device registered, global mode chosen, the round button pressed.
    void openInGlobalMode(const char* reason, const char* platform) {
        // Scripted before the shell opens, because the shell runs its first check at the start and
        // would otherwise find no such reply.
        h.host.scriptSuccess("globalModeAccess", AccessReply(reason, platform));
        h.signIn();
        h.open();
        ASSERT_TRUE(h.settled());
        // The service's list now holds this installation's own fingerprint, and the refresh below
        // brings it to the page. Without that, the connect button would be pressed on a device
        // that is not in the account's list.
        h.fixture.service.devices = Json::array({deviceJson("d-me", h.fingerprint())});
        testing::waitForTask(h.fixture.controller->refreshDashboard());
        ASSERT_TRUE(h.settled());
        // The mode is set before the click, so the press takes the global mode path and ends in
        // globalModeBlocked() instead of a connect call.
        h.shell->connectionController().updateProxyMode(core::ProxyMode::global);
        h.shell->connectScreen()->connectButton()->click();
        ASSERT_TRUE(waitUntil([&] { return h.shell->connectionController().globalModeBlocked(); }));
        ASSERT_TRUE(h.settled());
        // Messages raised on the way here would otherwise lie over the picture.
        h.snacks->clear();
    }
    // Scrolled so the round button and the notice beneath it are in view.
    void save(const QString& name) {
        // Handling one layout request can post another for a nested widget, so a single pass may
        // leave inner layouts stale. Scrolling comes after the loop because it works from the
        // geometry reached by then.
        for (int pass = 0; pass < 8; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        h.shell->pageArea(0)->ensureWidgetVisible(notice(), 0, 24);
        // A picture taken in mid-animation would differ from run to run.
        ASSERT_TRUE(waitUntil([this] {
            return !h.snacks->isAnimating() &&
                   !h.shell->connectScreen()->connectButton()->isAnimating();
        }));
        const QImage image(testing::saveScreenshot(&h.window, name));
        ASSERT_EQ(image.size(), QSize(430, 860));
    }
    connect::GlobalModeNoticeView* notice() const {
        return h.shell->connectScreen()->globalModeNoticeView();
    }

    testing::HomeShellHarness h;
};

// Two stages on one page: the refusal with its button, then the answer to a grant that could not
// be asked for. No connect call may reach the host in either stage.
TEST_F(GlobalModeScreenshots, LinuxOffersToGrantTheCapabilityThenShowsTheCommand) {
    openInGlobalMode("noCapability", "linux");
    EXPECT_EQ(h.host.count("connect"), 0);
    ASSERT_TRUE(notice()->isVisible());
    EXPECT_TRUE(notice()->text()->text().startsWith(QStringLiteral("全局模式需要网络管理权限")));
    EXPECT_EQ(notice()->button()->text(), QStringLiteral("授予权限"));
    // The notice says it; the status line does not repeat it.
    EXPECT_FALSE(h.shell->connectScreen()->statusLine()->isVisible());
    save("connect-global-mode-without-rights-linux");

    // The reply has to be in place before the click, since the click sends the request. Its access
    // is still refused, so the notice stays and changes its text.
    h.host.scriptSuccess("grantGlobalModeAccess",
                         map({{"outcome", "unavailable"},
                              {"detail", "pkexec: No such file or directory"},
                              {"access", AccessReply("noCapability", "linux")}}));
    notice()->button()->click();
    // Both conditions are needed: the grant's result has arrived, and the request no longer counts
    // as running. While it runs, the button shows the waiting label.
    ASSERT_TRUE(waitUntil([&] {
        return h.shell->connectionController().globalModeGrant().has_value() &&
               !h.shell->connectionController().isGrantingGlobalMode();
    }));
    EXPECT_EQ(h.host.count("connect"), 0);
    // The command forms the last line of the text, so comparing the end is enough and leaves the
    // sentence before it to the rules test.
    EXPECT_TRUE(notice()->text()->text().endsWith(
        QStringLiteral("sudo setcap cap_net_admin+ep /opt/quorvane/bin/sing-box")));
    save("connect-global-mode-grant-unavailable-linux");
}

TEST_F(GlobalModeScreenshots, WindowsOffersToRestartAsAdministrator) {
    openInGlobalMode("notElevated", "windows");
    EXPECT_EQ(h.host.count("connect"), 0);
    ASSERT_TRUE(notice()->isVisible());
    EXPECT_EQ(notice()->button()->text(), QStringLiteral("以管理员身份重新启动"));
    save("connect-global-mode-without-rights-windows");

    h.host.scriptSuccess("grantGlobalModeAccess",
                         map({{"outcome", "declined"},
                              {"detail", ""},
                              {"access", AccessReply("notElevated", "windows")}}));
    notice()->button()->click();
    ASSERT_TRUE(waitUntil([&] {
        return h.shell->connectionController().globalModeGrant().has_value() &&
               !h.shell->connectionController().isGrantingGlobalMode();
    }));
    EXPECT_TRUE(notice()->text()->text().startsWith(QStringLiteral("已取消管理员授权")));
    // A declined grant must not leave the controller in the restarting state, whose progress text
    // would take the place of this message and remove the button.
    EXPECT_FALSE(h.shell->connectionController().isRelaunchingElevated());
    save("connect-global-mode-declined-windows");
}

// Nothing is awaited between a mode change and the check that follows it, so the notice has to
// react within updateProxyMode() itself.
TEST_F(GlobalModeScreenshots, SmartModeShowsNothingOfIt) {
    h.host.scriptSuccess("globalModeAccess", AccessReply("notElevated", "windows"));
    h.signIn();
    h.open();
    ASSERT_TRUE(h.settled());
    EXPECT_FALSE(notice()->isVisible());
    h.shell->connectionController().updateProxyMode(core::ProxyMode::global);
    // Known from the check at the shell's start: shown as soon as global mode is chosen.
    EXPECT_TRUE(notice()->isVisible());
    h.shell->connectionController().updateProxyMode(core::ProxyMode::smart);
    EXPECT_FALSE(notice()->isVisible());
}

}  // namespace
}  // namespace quorvane::ui
