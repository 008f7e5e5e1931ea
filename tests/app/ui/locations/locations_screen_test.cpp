#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "core/connection_controller.h"
#include "features/connect/connect_screen.h"
#include "features/locations/locations_screen.h"
#include "features/shell/choice_controls.h"
#include "features/shell/pull_to_refresh.h"
#include "shell_test_support.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {
namespace {

using locations::NodeTile;
using testing::Json;
using testing::nodeJson;
using testing::rankedNodeJson;
using testing::waitUntil;

class LocationsScreenTest : public ::testing::Test {
protected:
    void openSignedIn() {
        ASSERT_NO_FATAL_FAILURE(h.openOn(1));
        page = h.shell->locationsScreen();
    }
    void refresh() { ASSERT_NO_FATAL_FAILURE(h.refresh()); }
    core::ConnectionController& connection() { return h.shell->connectionController(); }
    NodeTile* tile(const QString& id) {
        for (NodeTile* candidate : page->tileList()->tiles()) {
            if (candidate->nodeId() == id) {
                return candidate;
            }
        }
        return nullptr;
    }

    testing::HomeShellHarness h;
    locations::LocationsScreen* page = nullptr;
};

TEST_F(LocationsScreenTest, TilesShowEachRegionAndATapSelectsItForTheConnectPage) {
    h.fixture.service.nodes = Json::array({
        rankedNodeJson("n1", "jp", "Tokyo", 42, 95, "healthy", "active", 10),
        rankedNodeJson("n2", "sg", "Singapore", 161, 74, "DEGRADED", "Standby", 20),
        rankedNodeJson("n3", "us", "Seattle", nullptr, 89, "mystery", "Maintenance", 5),
    });
    openSignedIn();
    EXPECT_TRUE(page->recommendedPill()->isVisibleTo(page));
    EXPECT_EQ(page->recommendedPill()->label(), "推荐 · Tokyo");
    EXPECT_EQ(page->countPill()->label(), "3 个地区可用");
    EXPECT_EQ(page->testChip()->text(), "刷新节点状态");
    ASSERT_EQ(page->tileList()->tiles().size(), 3);

    NodeTile* singapore = tile("n2");
    ASSERT_NE(singapore, nullptr);
    EXPECT_EQ(singapore->regionText(), "SG");
    EXPECT_EQ(singapore->nameText(), "Singapore");
    EXPECT_EQ(singapore->healthText(), "轻微波动 · 优先级 20");
    EXPECT_EQ(singapore->loadPill()->label(), "负载 74%");
    EXPECT_EQ(singapore->loadPill()->background(), QColor::fromRgba(0xFFFFF4E2));
    EXPECT_EQ(singapore->latencyPill()->label(), "延迟 161 ms");
    EXPECT_EQ(singapore->latencyPill()->foreground(), QColor::fromRgba(0xFFB42318));
    EXPECT_EQ(singapore->statusPill()->label(), "待命");
    NodeTile* seattle = tile("n3");
    EXPECT_EQ(seattle->healthText(), "状态未知 · 优先级 5");
    EXPECT_EQ(seattle->latencyPill()->label(), "延迟 -- ms");
    EXPECT_EQ(seattle->statusPill()->label(), "Maintenance");

    QTest::mouseClick(singapore, Qt::LeftButton);
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n2"));
    EXPECT_TRUE(singapore->isSelected());
    EXPECT_FALSE(tile("n1")->isSelected());
    EXPECT_FALSE(page->recommendedTile()->isSelected());
    EXPECT_EQ(page->dropdown()->value(), QStringLiteral("n2"));
    EXPECT_EQ(page->dropdown()->comboBox()->currentText(), "Singapore · SG · 161 ms");
    // The connect page shows the same choice.
    EXPECT_EQ(h.shell->connectScreen()->regionDropdown()->value(), QStringLiteral("n2"));

    // The recommendation's tile selects too.
    QTest::mouseClick(page->recommendedTile(), Qt::LeftButton);
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n1"));
    EXPECT_TRUE(page->recommendedTile()->isSelected());
    EXPECT_TRUE(tile("n1")->isSelected());
    EXPECT_EQ(h.shell->connectScreen()->regionDropdown()->value(), QStringLiteral("n1"));
}

TEST_F(LocationsScreenTest, ASelectionThatLeftTheListMarksNothing) {
    h.fixture.service.nodes =
        Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore")});
    openSignedIn();
    connection().selectNode(QStringLiteral("gone"));
    // No fallback to the recommendation here, unlike the connect page.
    EXPECT_EQ(page->dropdown()->value(), std::nullopt);
    EXPECT_EQ(page->dropdown()->comboBox()->currentIndex(), -1);
    for (NodeTile* candidate : page->tileList()->tiles()) {
        EXPECT_FALSE(candidate->isSelected()) << candidate->nodeId().toStdString();
    }
    EXPECT_FALSE(page->recommendedTile()->isSelected());

    // Choosing in the drop-down selects.
    page->dropdown()->comboBox()->setFocus();
    QTest::keyClick(page->dropdown()->comboBox(), Qt::Key_Down);
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n1"));
}

TEST_F(LocationsScreenTest, WithoutRegionsOrARecommendation) {
    h.fixture.service.nodes = Json::array();
    h.fixture.service.recommended = nullptr;
    openSignedIn();
    EXPECT_FALSE(page->recommendedPill()->isVisibleTo(page));
    EXPECT_EQ(page->countPill()->label(), "0 个地区可用");
    EXPECT_TRUE(page->noRecommendationLabel()->isVisibleTo(page));
    EXPECT_EQ(page->noRecommendationLabel()->text(), "暂时没有推荐地区。");
    EXPECT_FALSE(page->recommendedTile()->isVisibleTo(page));
    EXPECT_TRUE(page->emptyListLabel()->isVisibleTo(page));
    EXPECT_EQ(page->emptyListLabel()->text(), "刷新后会显示可用地区。");
    EXPECT_TRUE(page->tileList()->tiles().isEmpty());
    EXPECT_EQ(page->dropdown()->comboBox()->count(), 0);
}

TEST_F(LocationsScreenTest, TheLatencyTestDisablesTheChipUntilDone) {
    openSignedIn();
    h.fixture.service.server.holdAnswers();
    QTest::mouseClick(page->testChip(), Qt::LeftButton);
    EXPECT_EQ(page->testChip()->text(), "测速中...");
    EXPECT_FALSE(page->testChip()->isEnabled());
    h.fixture.service.server.releaseAnswers();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(page->testChip()->text(), "刷新节点状态");
    EXPECT_TRUE(page->testChip()->isEnabled());
}

TEST_F(LocationsScreenTest, ARefreshKeepsTheTilesTheFocusAndTheScrollPosition) {
    // Enough regions to scroll; the number does not change how tiles are kept.
    constexpr int kCount = 60;
    Json nodes = Json::array();
    for (int i = 0; i < kCount; ++i) {
        nodes.push_back(rankedNodeJson(QStringLiteral("n%1").arg(i), "jp",
                                       QStringLiteral("Node %1").arg(i), 20 + i, 90, "healthy",
                                       "active"));
    }
    h.fixture.service.nodes = nodes;
    openSignedIn();
    ASSERT_EQ(page->tileList()->tiles().size(), kCount);
    const QList<NodeTile*> before = page->tileList()->tiles();

    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    NodeTile* focused = before[40];
    focused->setFocus(Qt::TabFocusReason);
    QScrollBar* bar = h.shell->pageArea(1)->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);

    // One region's latency changes, one region goes, one comes.
    nodes[40]["latencyMs"] = 170;
    nodes.erase(nodes.begin() + 5);
    nodes.push_back(rankedNodeJson("n-new", "sg", "New", 30, 80, "healthy", "active"));
    h.fixture.service.nodes = nodes;
    refresh();

    const QList<NodeTile*> after = page->tileList()->tiles();
    ASSERT_EQ(after.size(), kCount);
    EXPECT_EQ(after[39], focused);
    EXPECT_EQ(focused->latencyPill()->label(), "延迟 170 ms");
    EXPECT_EQ(after.last()->nodeId(), "n-new");
    for (int i = 0; i < kCount - 1; ++i) {
        EXPECT_EQ(after[i], before[i < 5 ? i : i + 1]) << i;
    }
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(LocationsScreenTest, WhenTheFocusedTileLeavesTheListTheFocusGoesToTheNextOne) {
    Json nodes = Json::array();
    for (const char* id : {"n1", "n2", "n3"}) {
        nodes.push_back(rankedNodeJson(id, "jp", id, 40, 90, "healthy", "active"));
    }
    h.fixture.service.nodes = nodes;
    openSignedIn();
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));

    // The middle one goes: the focus moves on to the one after it.
    tile("n2")->setFocus(Qt::TabFocusReason);
    nodes.erase(nodes.begin() + 1);
    h.fixture.service.nodes = nodes;
    refresh();
    ASSERT_EQ(tile("n2"), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), tile("n3"));

    // The last one goes: the one before it.
    nodes.erase(nodes.begin() + 1);
    h.fixture.service.nodes = nodes;
    refresh();
    EXPECT_EQ(QApplication::focusWidget(), tile("n1"));

    // None is left: the list's card, never nowhere.
    h.fixture.service.nodes = Json::array();
    h.fixture.service.recommended = nullptr;
    refresh();
    EXPECT_EQ(QApplication::focusWidget(), page->listCard());
}

TEST_F(LocationsScreenTest, TheKeyboardReachesEveryTileAndSelects) {
    h.fixture.service.nodes =
        Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore")});
    openSignedIn();
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    page->testChip()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> order;
    QWidget* current = QApplication::focusWidget();
    for (int i = 0; i < 5 && current != nullptr; ++i) {
        order.append(current);
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    }
    const QList<QWidget*> expected = {page->testChip(), page->recommendedTile(),
                                      page->dropdown()->comboBox(), page->tileList()->tiles()[0],
                                      page->tileList()->tiles()[1]};
    EXPECT_EQ(order, expected);

    NodeTile* singapore = page->tileList()->tiles()[1];
    singapore->setFocus(Qt::TabFocusReason);
    QTest::keyClick(singapore, Qt::Key_Space);
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n2"));
    NodeTile* tokyo = page->tileList()->tiles()[0];
    tokyo->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tokyo, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return connection().selectedNodeId() == QStringLiteral("n1"); }));

    const auto listsBefore = h.fixture.service.requestsTo("/nodes").size();
    page->testChip()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->testChip(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return h.fixture.service.requestsTo("/nodes").size() > listsBefore; }));
    ASSERT_TRUE(h.settled());
}

}  // namespace
}  // namespace quorvane::ui
