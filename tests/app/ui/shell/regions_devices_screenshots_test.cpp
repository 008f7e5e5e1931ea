/*
 * Saves pictures of the regions and devices pages with full, empty and mixed data. Service data
 * set before openOn() is part of the first dashboard; data that depends on this installation's
 * fingerprint comes later and needs another refresh. Saving is left to the harness, which waits
 * for layout and animations.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include "features/connect/connect_button.h"
#include "features/connect/connect_screen.h"
#include "features/devices/devices_screen.h"
#include "features/shell/pull_to_refresh.h"
#include "shell_test_support.h"
#include "widgets/text_field.h"

namespace quorvane::ui {
namespace {

using testing::deviceJson;
using testing::Json;
using testing::nodeJson;
using testing::rankedNodeJson;
using testing::waitUntil;

// The region and device pages at the window's size, saved for a person to look at.
class RegionsDevicesScreenshots : public ::testing::Test {
protected:
    void openOn(int index) {
        // A fatal failure inside the harness returns only from its own function; the wrapper makes
        // this helper stop as well.
        ASSERT_NO_FATAL_FAILURE(h.openOn(index));
        h.snacks->clear();
    }
    void save(const QString& name) { ASSERT_NO_FATAL_FAILURE(h.saveWindow(name)); }
    // The page at its top and scrolled to its end.
    void savePage(int index, const QString& name) {
        ASSERT_NO_FATAL_FAILURE(h.saveScrolled(h.shell->pageArea(index), name));
    }

    testing::HomeShellHarness h;
};

TEST_F(RegionsDevicesScreenshots, Locations) {
    // The rows vary status, letter case and a null value, so that one picture covers many looks.
    h.fixture.service.nodes = Json::array({
        rankedNodeJson("n1", "jp", "Tokyo", 42, 95, "healthy", "active", 10),
        rankedNodeJson("n2", "sg", "Singapore", 120, 82, "degraded", "active", 20),
        rankedNodeJson("n3", "us", "Seattle", 210, 60, "healthy", "standby", 30),
        rankedNodeJson("n4", "de", "Frankfurt", nullptr, 90, "OFFLINE", "offline", 40),
        rankedNodeJson("n5", "hk", "Hong Kong", 80, 89, "unknown", "Maintenance", 50),
        rankedNodeJson("n6", "gb", "London", 161, 74, "healthy", "active", 60),
    });
    // Copies the first node, so the node list must be filled before this.
    h.fixture.service.recommended =
        Json{{"node", h.fixture.service.nodes[0]}, {"assignmentToken", "t1"}};
    openOn(1);
    // Selects another region than the recommended n1, to keep the two apart in the picture.
    h.shell->connectionController().selectNode(QStringLiteral("n2"));
    savePage(1, "locations-six-regions");
}

TEST_F(RegionsDevicesScreenshots, LocationsEmpty) {
    h.fixture.service.nodes = Json::array();
    // Cleared together with the nodes, so that no recommendation is left without a list.
    h.fixture.service.recommended = nullptr;
    openOn(1);
    save("locations-empty");
}

TEST_F(RegionsDevicesScreenshots, DevicesWithFreeSeatsAndThisInstallation) {
    // The shell has to open first: only then does the store hold the fingerprint used below.
    openOn(2);
    Json phone = deviceJson("d2", "a1b2c3d4e5f6a7b8c9d0");
    phone["devicePlatform"] = "android";
    phone["deviceName"] = "Pixel 8";
    phone["lastSeenAt"] = "2025-03-07T09:05:00Z";
    Json me = deviceJson("d-me", h.fingerprint(), true);
    me["deviceName"] = "WINDOWS device";
    h.fixture.service.devices = Json::array({me, phone});
    testing::waitForTask(h.fixture.controller->refreshDashboard());
    ASSERT_TRUE(h.settled());
    h.snacks->clear();
    savePage(2, "devices-registered");
}

TEST_F(RegionsDevicesScreenshots, DevicesFullWithTheNotice) {
    // Three other devices take up the seats, so this installation cannot register itself.
    h.fixture.service.devices =
        Json::array({deviceJson("d1", "fp-1111111111111111"), deviceJson("d2", "fp-2222"),
                     deviceJson("d3", "fp-3333333333333333")});
    openOn(2);
    savePage(2, "devices-full");
}

}  // namespace
}  // namespace quorvane::ui
