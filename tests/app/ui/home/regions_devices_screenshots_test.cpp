/*
 * Renders the region and device pages in the full home shell and saves pictures of them. The tests
 * give the scripted service its nodes or devices, open a page and save it, either as one picture
 * or at both ends of its scroll range. The automatic checks cover settling and picture size; how
 * the page looks is left to the viewer.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>

#include "features/home/connect_button.h"
#include "features/home/connect_screen.h"
#include "features/home/devices_screen.h"
#include "features/home/pull_to_refresh.h"
#include "home_test_support.h"
#include "widgets/text_field.h"

namespace quorvane::ui {
namespace {

using testing::deviceJson;
using testing::Json;
using testing::nodeJson;
using testing::waitUntil;

Json node(const char* id, const char* region, const char* name, Json latency, int capacity,
          const char* health, const char* status, int priority) {
    // The base record supplies the id, region and name, and the six fields below are then set over
    // it. Latency is passed as Json so that nullptr can stand for a region without a measurement.
    Json record =
        nodeJson(QString::fromUtf8(id), QString::fromUtf8(region), QString::fromUtf8(name));
    record["latencyMs"] = std::move(latency);
    record["capacityScore"] = capacity;
    record["healthStatus"] = health;
    record["status"] = status;
    record["priority"] = priority;
    return record;
}

// The region and device pages at the window's size, saved for a person to look at.
class RegionsDevicesScreenshots : public ::testing::Test {
protected:
    // Service data that the first load should show must be set before this call. The snacks are
    // cleared at the end so that no leftover message covers the picture.
    void openOn(int index) {
        h.signIn();
        h.open();
        ASSERT_TRUE(h.settled());
        h.shell->selectDestination(index);
        h.snacks->clear();
    }
    void save(const QString& name) {
        // Handling one layout request can post another, so a single pass might leave the page half
        // laid out.
        for (int pass = 0; pass < 8; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([this] {
            return !h.snacks->isAnimating() &&
                   !h.shell->connectScreen()->connectButton()->isAnimating() &&
                   !h.shell->devicesScreen()->nameField()->isAnimating();
        }));
        const QString path = testing::saveScreenshot(&h.window, name);
        // Reading the file back also catches a picture that was not written, since an unreadable
        // image has size 0 by 0.
        ASSERT_EQ(QImage(path).size(), QSize(430, 860));
    }
    // The page at its top and scrolled to its end.
    void savePage(int index, const QString& name) {
        // On a page that fits the window minimum and maximum are equal, and both pictures show the
        // same view.
        QScrollBar* bar = h.shell->pageArea(index)->verticalScrollBar();
        bar->setValue(bar->minimum());
        save(name);
        bar->setValue(bar->maximum());
        save(name + "-end");
        bar->setValue(bar->minimum());
    }

    testing::HomeShellHarness h;
};

TEST_F(RegionsDevicesScreenshots, Locations) {
    h.fixture.service.nodes = Json::array({
        node("n1", "jp", "Tokyo", 42, 95, "healthy", "active", 10),
        node("n2", "sg", "Singapore", 120, 82, "degraded", "active", 20),
        node("n3", "us", "Seattle", 210, 60, "healthy", "standby", 30),
        node("n4", "de", "Frankfurt", nullptr, 90, "OFFLINE", "offline", 40),
        node("n5", "hk", "Hong Kong", 80, 89, "unknown", "Maintenance", 50),
        node("n6", "gb", "London", 161, 74, "healthy", "active", 60),
    });
    // The recommendation copies the first node, so the node list has to be assigned before it.
    h.fixture.service.recommended =
        Json{{"node", h.fixture.service.nodes[0]}, {"assignmentToken", "t1"}};
    openOn(1);
    // Selecting n2 while n1 is recommended puts the two marks on different regions.
    h.shell->connectionController().selectNode(QStringLiteral("n2"));
    savePage(1, "locations-six-regions");
}

TEST_F(RegionsDevicesScreenshots, LocationsEmpty) {
    h.fixture.service.nodes = Json::array();
    h.fixture.service.recommended = nullptr;
    openOn(1);
    save("locations-empty");
}

TEST_F(RegionsDevicesScreenshots, DevicesWithFreeSeatsAndThisInstallation) {
    // Opens first, unlike the other tests, because the fingerprint for the "me" record is read
    // from the store once the shell has settled. The refresh further down then brings in the new
    // device list.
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
    h.fixture.service.devices =
        Json::array({deviceJson("d1", "fp-1111111111111111"), deviceJson("d2", "fp-2222"),
                     deviceJson("d3", "fp-3333333333333333")});
    openOn(2);
    savePage(2, "devices-full");
}

}  // namespace
}  // namespace quorvane::ui
