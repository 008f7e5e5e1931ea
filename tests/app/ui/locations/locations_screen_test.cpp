/*
 * Drives the region page inside the whole home shell against a scripted account service. A test
 * sets the service's nodes, opens the page, then clicks, types or refreshes and reads the outcome
 * from the list's model, the drop-downs and the connection controller. The controller holds the
 * selection, which is why this page and the connect page have to agree, while favourites go
 * through the preferences store. New service data reaches the page on opening or on a refresh. The
 * list is made and filled on later turns of the event loop, so tests wait before they expect a
 * complete one.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "core/connection_controller.h"
#include "core/region_preferences.h"
#include "features/connect/connect_screen.h"
#include "features/locations/locations_screen.h"
#include "features/shell/choice_controls.h"
#include "features/shell/pull_to_refresh.h"
#include "features/shell/region_choices.h"
#include "shell_test_support.h"
#include "widgets/surfaces.h"
#include "widgets/text_field.h"

namespace quorvane::ui {
namespace {

using locations::RegionListModel;
using locations::RegionListView;
using locations::RegionRow;
using testing::Json;
using testing::nodeJson;
using testing::rankedNodeJson;
using testing::waitUntil;

class LocationsScreenTest : public ::testing::Test {
protected:
    void openSignedIn() {
        // A fatal failure inside openOn returns from openOn alone. The macro stops this function
        // as well, before it uses a shell that may not exist.
        ASSERT_NO_FATAL_FAILURE(h.openOn(1));
        page = h.shell->locationsScreen();
        // As the user sees it once the page has filled in.
        ASSERT_TRUE(waitUntil([this] {
            // Filled rows are not enough: the list must also have been given the height its
            // content needs at this width, or tile positions and the page's scroll range would
            // still change. A hidden list has no height worth waiting for.
            return page->isListFilled() &&
                   (list()->isHidden() ||
                    list()->height() == list()->heightForWidth(list()->width()));
        }));
    }
    void refresh() { ASSERT_NO_FATAL_FAILURE(h.refresh()); }
    core::ConnectionController& connection() { return h.shell->connectionController(); }
    RegionListView* list() { return page->regionList(); }
    // Enough regions to scroll: n0, n1, ... with latencies rising from 20 ms.
    static Json manyNodes(int count) {
        Json nodes = Json::array();
        // Latency is 20 + i, so n0 has 20 ms and n59 has 79 ms, and sorting by latency gives the
        // same order as the service's list.
        for (int i = 0; i < count; ++i) {
            nodes.push_back(rankedNodeJson(QStringLiteral("n%1").arg(i), "jp",
                                           QStringLiteral("Node %1").arg(i), 20 + i, 90, "healthy",
                                           "active"));
        }
        return nodes;
    }
    // The row showing a region, or none.
    const RegionRow* row(const QString& id) {
        // rowOf gives a negative index for an id that is not shown. Use the pointer at once and
        // ask again after a refresh or a new order, since the rows behind it change.
        const int index = list()->regionModel()->rowOf(id);
        return index < 0 ? nullptr : &list()->regionModel()->row(index);
    }
    // Group headings are rows too and appear here under keys such as "heading:收藏", so expectations
    // with favourites have to list them.
    QStringList shownIds() {
        QStringList ids;
        for (const RegionRow& candidate : list()->regionModel()->rows()) {
            ids.append(candidate.key);
        }
        return ids;
    }
    void clickTile(const QString& id) {
        // The rectangle is in the coordinates of the list's viewport, which is also the widget
        // that takes a scroll area's mouse events. An invalid one means the region has no tile
        // now.
        const QRect rect = list()->tileRect(id);
        ASSERT_TRUE(rect.isValid()) << id.toStdString();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Replaces whatever the field held. With an empty text it merely erases, which is how the
    // tests bring the full list back.
    void search(const QString& text) {
        QLineEdit* editor = page->filterBar()->searchField()->editor();
        editor->setFocus(Qt::TabFocusReason);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        // As typed, also where the test's keyboard has no key for a character (full width).
        editor->insert(text);
    }
    // Reads the ids kept as item data, in the order offered; the visible text holds name, code and
    // latency instead.
    QStringList dropdownIds(home::LabeledDropdown* dropdown) {
        QStringList ids;
        for (int i = 0; i < dropdown->comboBox()->count(); ++i) {
            ids.append(dropdown->comboBox()->itemData(i).toString());
        }
        return ids;
    }
    void focusList() {
        // Focus inside an inactive window would not show up in QApplication::focusWidget(), which
        // several tests compare with the list.
        h.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
        list()->setFocus(Qt::TabFocusReason);
    }

    testing::HomeShellHarness h;
    // Null until openSignedIn or the test itself sets it, so list() and the helpers built on it
    // cannot be used earlier.
    locations::LocationsScreen* page = nullptr;
};

TEST_F(LocationsScreenTest, TilesShowEachRegionAndATapSelectsItForTheConnectPage) {
    // The values sit just past the limits: 161 ms is the first red latency and 74 the first amber
    // load. Mixed letter case, a null latency and unknown words cover the fallbacks.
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
    // The order is the service's own. Seattle has the lowest priority number, 5, and still comes
    // last, so priority is shown but does not sort.
    ASSERT_EQ(shownIds(), QStringList({"n1", "n2", "n3"}));

    // A copy of the content, so the checks below do not depend on the row staying where it is. The
    // pills come in a fixed order: load, latency, status.
    const locations::TileContent singapore = row("n2")->content;
    EXPECT_EQ(singapore.region, "SG");
    EXPECT_EQ(singapore.name, "Singapore");
    EXPECT_EQ(singapore.health, "轻微波动 · 优先级 20");
    EXPECT_EQ(singapore.pills[0].label, "负载 74%");
    EXPECT_EQ(singapore.pills[0].colors.background, QColor::fromRgba(0xFFFFF4E2));
    EXPECT_EQ(singapore.pills[1].label, "延迟 161 ms");
    EXPECT_EQ(singapore.pills[1].colors.foreground, QColor::fromRgba(0xFFB42318));
    EXPECT_EQ(singapore.pills[2].label, "待命");
    const locations::TileContent seattle = row("n3")->content;
    EXPECT_EQ(seattle.health, "状态未知 · 优先级 5");
    EXPECT_EQ(seattle.pills[1].label, "延迟 -- ms");
    EXPECT_EQ(seattle.pills[2].label, "Maintenance");

    // A screen reader reads each tile by its name, latency and state.
    QAccessibleInterface* listAccessible = QAccessible::queryAccessibleInterface(list());
    // The accessible children are compared as one list, so a missing, extra or misplaced tile
    // fails as surely as a wrong name.
    ASSERT_NE(listAccessible, nullptr);
    QStringList spoken;
    for (int i = 0; i < listAccessible->childCount(); ++i) {
        spoken.append(listAccessible->child(i)->text(QAccessible::Name));
    }
    EXPECT_EQ(spoken, QStringList({"Tokyo · 延迟 42 ms · 可用", "Singapore · 延迟 161 ms · 待命",
                                   "Seattle · 延迟 -- ms · Maintenance"}));

    // One click has to reach the controller, the row marks, this page's drop-down and the connect
    // page. Nothing refreshes in between, so the views must follow the controller's change by
    // themselves.
    clickTile("n2");
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n2"));
    EXPECT_TRUE(row("n2")->selected);
    EXPECT_FALSE(row("n1")->selected);
    EXPECT_FALSE(page->recommendedTile()->isSelected());
    EXPECT_EQ(page->dropdown()->value(), QStringLiteral("n2"));
    EXPECT_EQ(page->dropdown()->comboBox()->currentText(), "Singapore · SG · 161 ms");
    // The connect page shows the same choice.
    EXPECT_EQ(h.shell->connectScreen()->regionDropdown()->value(), QStringLiteral("n2"));

    // The recommendation's tile selects too.
    QTest::mouseClick(page->recommendedTile(), Qt::LeftButton);
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n1"));
    // The recommended tile and row n1 stand for the same region, so both are marked.
    EXPECT_TRUE(page->recommendedTile()->isSelected());
    EXPECT_TRUE(row("n1")->selected);
    EXPECT_EQ(h.shell->connectScreen()->regionDropdown()->value(), QStringLiteral("n1"));
}

TEST_F(LocationsScreenTest, ASelectionThatLeftTheListMarksNothing) {
    h.fixture.service.nodes =
        Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore")});
    openSignedIn();
    // The controller accepts an id that the service does not list, so the page has to cope with a
    // selection that matches no row.
    connection().selectNode(QStringLiteral("gone"));
    // No fallback to the recommendation here, unlike the connect page.
    EXPECT_EQ(page->dropdown()->value(), std::nullopt);
    EXPECT_EQ(page->dropdown()->comboBox()->currentIndex(), -1);
    for (const RegionRow& candidate : list()->regionModel()->rows()) {
        EXPECT_FALSE(candidate.selected) << candidate.key.toStdString();
    }
    EXPECT_FALSE(page->recommendedTile()->isSelected());

    // Choosing in the drop-down selects.
    page->dropdown()->comboBox()->setFocus();
    // From index -1, meaning no choice, Down lands on the first item, which is n1.
    QTest::keyClick(page->dropdown()->comboBox(), Qt::Key_Down);
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n1"));
}

TEST_F(LocationsScreenTest, WithoutRegionsOrARecommendation) {
    h.fixture.service.nodes = Json::array();
    h.fixture.service.recommended = nullptr;
    openSignedIn();
    // isVisibleTo(page) asks whether the widget would show once the page does, so the answer does
    // not depend on the page itself being on screen.
    EXPECT_FALSE(page->recommendedPill()->isVisibleTo(page));
    EXPECT_EQ(page->countPill()->label(), "0 个地区可用");
    EXPECT_TRUE(page->noRecommendationLabel()->isVisibleTo(page));
    EXPECT_EQ(page->noRecommendationLabel()->text(), "暂时没有推荐地区。");
    EXPECT_FALSE(page->recommendedTile()->isVisibleTo(page));
    EXPECT_TRUE(page->emptyListLabel()->isVisibleTo(page));
    EXPECT_EQ(page->emptyListLabel()->text(), "刷新后会显示可用地区。");
    EXPECT_EQ(list()->regionModel()->rowCount(), 0);
    EXPECT_EQ(page->dropdown()->comboBox()->count(), 0);
}

TEST_F(LocationsScreenTest, TheLatencyTestDisablesTheChipUntilDone) {
    openSignedIn();
    // Holding the service's answers keeps the latency test running while the chip is read. They
    // must be released before settled(), which waits for that test to end.
    h.fixture.service.server.holdAnswers();
    QTest::mouseClick(page->testChip(), Qt::LeftButton);
    EXPECT_EQ(page->testChip()->text(), "测速中...");
    EXPECT_FALSE(page->testChip()->isEnabled());
    h.fixture.service.server.releaseAnswers();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(page->testChip()->text(), "刷新节点状态");
    EXPECT_TRUE(page->testChip()->isEnabled());
}

TEST_F(LocationsScreenTest, ARefreshKeepsTheRowsTheFocusAndTheScrollPosition) {
    // Enough regions to scroll; the number does not change how rows are kept.
    constexpr int kCount = 60;
    Json nodes = manyNodes(kCount);
    h.fixture.service.nodes = nodes;
    openSignedIn();
    ASSERT_EQ(list()->regionModel()->rowCount(), kCount);

    ASSERT_NO_FATAL_FAILURE(focusList());
    list()->setCurrentNode("n40");
    QScrollBar* bar = h.shell->pageArea(1)->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    // Guards the last check: if the page could not scroll, an unchanged position of 0 would prove
    // nothing.
    ASSERT_GT(scrolled, 0);

    // One region's latency changes, one region goes, one comes: merged row by row, never
    // rebuilt.
    QSignalSpy resets(list()->regionModel(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(list()->regionModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(list()->regionModel(), &QAbstractItemModel::rowsInserted);
    // The steps depend on their order. Index 40 is still n40 here; erasing index 5 afterwards
    // drops n5 and moves n40 to index 39, and the added region brings the total back to 60.
    nodes[40]["latencyMs"] = 170;
    nodes.erase(nodes.begin() + 5);
    nodes.push_back(rankedNodeJson("n-new", "sg", "New", 30, 80, "healthy", "active"));
    h.fixture.service.nodes = nodes;
    refresh();

    // The row signals fire once for a contiguous range, so one removal and one insertion mean that
    // the other 59 rows stayed in the model. A reset would drop the view's current row.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    const QStringList ids = shownIds();
    ASSERT_EQ(ids.size(), kCount);
    EXPECT_EQ(ids[39], "n40");
    EXPECT_EQ(ids.last(), "n-new");
    EXPECT_FALSE(ids.contains("n5"));
    EXPECT_EQ(row("n40")->content.pills[1].label, "延迟 170 ms");
    EXPECT_EQ(list()->currentNodeId(), "n40");
    EXPECT_EQ(QApplication::focusWidget(), list());
    EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(LocationsScreenTest, WhenTheCurrentRegionLeavesTheListTheNextOneTakesItsPlace) {
    Json nodes = Json::array();
    for (const char* id : {"n1", "n2", "n3"}) {
        nodes.push_back(rankedNodeJson(id, "jp", id, 40, 90, "healthy", "active"));
    }
    h.fixture.service.nodes = nodes;
    openSignedIn();
    ASSERT_NO_FATAL_FAILURE(focusList());

    // The middle one goes: the one after it.
    list()->setCurrentNode("n2");
    // Index 1 is n2, which leaves n1 and n3. The keyboard's place passes to n3, the region that
    // moved into the gap.
    nodes.erase(nodes.begin() + 1);
    h.fixture.service.nodes = nodes;
    refresh();
    ASSERT_EQ(row("n2"), nullptr);
    EXPECT_EQ(list()->currentNodeId(), "n3");
    EXPECT_EQ(QApplication::focusWidget(), list());

    // The last one goes: the one before it.
    nodes.erase(nodes.begin() + 1);
    h.fixture.service.nodes = nodes;
    refresh();
    // Erasing index 1 a second time removed n3, and no region follows it, so the place goes back
    // to n1.
    EXPECT_EQ(list()->currentNodeId(), "n1");
    EXPECT_EQ(QApplication::focusWidget(), list());

    // None is left: the list's card, never nowhere.
    h.fixture.service.nodes = Json::array();
    h.fixture.service.recommended = nullptr;
    refresh();
    EXPECT_EQ(QApplication::focusWidget(), page->listCard());
}

TEST_F(LocationsScreenTest, TheKeyboardReachesTheListMovesInItAndChooses) {
    h.fixture.service.nodes =
        Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore"),
                     nodeJson("n3", "us", "Seattle")});
    openSignedIn();
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    page->testChip()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> order;
    QWidget* current = QApplication::focusWidget();
    // Six rounds, one for each expected stop. A widget is recorded before Tab is sent to it, so
    // the list is the sixth entry and focus has already moved past it when the loop ends. The key
    // presses below are still sent straight to the list.
    for (int i = 0; i < 6 && current != nullptr; ++i) {
        order.append(current);
        QTest::keyClick(current, Qt::Key_Tab);
        current = QApplication::focusWidget();
    }
    // The search and the sort come before the list they arrange; the sort is one stop (its
    // chosen button), the arrows move between its choices.
    const QList<QWidget*> expected = {
        page->testChip(),
        page->recommendedTile(),
        page->dropdown()->comboBox(),
        page->filterBar()->searchField()->editor(),
        page->filterBar()->sortButton(locations::RegionSort::Recommended),
        list()};
    EXPECT_EQ(order, expected);

    // Arrows, Home and End move; moving chooses nothing.
    // Reached by Tab, the list starts at its first region.
    EXPECT_EQ(list()->currentNodeId(), "n1");
    const auto selectedBefore = connection().selectedNodeId();
    struct Step {
        Qt::Key key;
        const char* current;
    };
    // Traced from n1: Down n2, End n3, Down stays on n3, Up n2, Home n1, Up stays on n1. Movement
    // stops at both ends and does not wrap round.
    const std::vector<Step> steps = {
        {Qt::Key_Down, "n2"}, {Qt::Key_End, "n3"},  {Qt::Key_Down, "n3"},
        {Qt::Key_Up, "n2"},   {Qt::Key_Home, "n1"}, {Qt::Key_Up, "n1"},
    };
    for (const Step& step : steps) {
        QTest::keyClick(list(), step.key);
        EXPECT_EQ(list()->currentNodeId(), step.current) << step.key;
    }
    EXPECT_EQ(connection().selectedNodeId(), selectedBefore);

    // Enter and Space choose the current region.
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Return);
    // The steps above ended on n1, so the single Down made n2 current and Return chose it.
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n2"));
    QTest::keyClick(list(), Qt::Key_End);
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(connection().selectedNodeId(), QStringLiteral("n3"));
    EXPECT_TRUE(row("n3")->selected);

    // Typing a letter jumps to the region whose name starts with it.
    QTest::keyClick(list(), Qt::Key_T);
    // The search wraps: the current region was n3, the last one, and Tokyo is the first.
    EXPECT_EQ(list()->currentNodeId(), "n1");

    // Return on the chip should start a latency test, which asks for the node list again. Counting
    // from here leaves out the requests made while the page opened.
    const auto listsBefore = h.fixture.service.requestsTo("/nodes").size();
    page->testChip()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->testChip(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return h.fixture.service.requestsTo("/nodes").size() > listsBefore; }));
    // Lets the started test finish before the harness is taken down.
    ASSERT_TRUE(h.settled());
}

TEST_F(LocationsScreenTest, SearchFindsByNameCodeOrCountryAndOffersAWayBackWhenNothingMatches) {
    h.fixture.service.nodes =
        Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore"),
                     nodeJson("n3", "us", "Seattle")});
    openSignedIn();
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    EXPECT_FALSE(page->noMatchNotice()->isVisibleTo(page));

    // Each query replaces the one before it. Full-width letters match their plain forms, letter
    // case is ignored, and a country's name finds the region through its code, so 美国 finds the one
    // listed under "us". The empty query comes last and must restore the whole list.
    const std::vector<std::pair<QString, QStringList>> rows = {
        {QStringLiteral("ｓｉｎ"), {"n2"}},  // full-width
        {QStringLiteral("SEA"), {"n3"}},    {QStringLiteral("JP"), {"n1"}},
        {QStringLiteral("美国"), {"n3"}},  // the country
        {QString(), {"n1", "n2", "n3"}},
    };
    for (const auto& [query, expected] : rows) {
        search(query);
        EXPECT_EQ(shownIds(), expected) << query.toStdString();
        EXPECT_FALSE(page->noMatchNotice()->isVisibleTo(page)) << query.toStdString();
    }

    // The field's own clear button shows while it holds text and empties it.
    QAction* clear = page->filterBar()->clearSearchAction();
    // The last query above was empty, so there is nothing to clear yet.
    EXPECT_FALSE(clear->isVisible());
    search(QStringLiteral("SEA"));
    EXPECT_TRUE(clear->isVisible());
    clear->trigger();
    EXPECT_EQ(page->filterBar()->query(), "");
    EXPECT_EQ(shownIds(), QStringList({"n1", "n2", "n3"}));
    EXPECT_FALSE(clear->isVisible());

    search(QStringLiteral("paris"));
    EXPECT_TRUE(shownIds().isEmpty());
    // Two kinds of empty are kept apart: the label hidden here is for a service that lists no
    // regions, the notice for a search that matches none of them.
    EXPECT_FALSE(list()->isVisibleTo(page));
    EXPECT_FALSE(page->emptyListLabel()->isVisibleTo(page));
    ASSERT_TRUE(page->noMatchNotice()->isVisibleTo(page));
    EXPECT_EQ(page->noMatchNotice()->label()->text(), "没有匹配的地区");
    // The count still tells what the service lists.
    EXPECT_EQ(page->countPill()->label(), "3 个地区可用");

    QTest::mouseClick(page->noMatchNotice()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(page->filterBar()->query(), "");
    EXPECT_EQ(shownIds(), QStringList({"n1", "n2", "n3"}));
    EXPECT_FALSE(page->noMatchNotice()->isVisibleTo(page));
    EXPECT_TRUE(list()->isVisibleTo(page));
}

TEST_F(LocationsScreenTest, OpeningThePageShowsItsCardsAtOnceAndTheListAMomentAfter) {
    h.fixture.service.nodes = manyNodes(40);
    // Uses openOn rather than openSignedIn, which would wait until the list is filled and so skip
    // the state this test is about. It starts on another page and switches here by hand.
    ASSERT_NO_FATAL_FAILURE(h.openOn(0));
    h.shell->selectDestination(1);
    page = h.shell->locationsScreen();
    // The cards with what they say, the drop-down with every region; the list card still empty.
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->listCard()->isVisible());
    EXPECT_EQ(page->countPill()->label(), "40 个地区可用");
    EXPECT_EQ(dropdownIds(page->dropdown()).size(), 40);
    // Asked before the first wait below, because waiting runs the event loop, and that is when the
    // list gets made.
    EXPECT_FALSE(page->isListMade());
    ASSERT_TRUE(waitUntil([&] { return page->isListMade(); }));
    EXPECT_TRUE(page->filterBar()->isVisible());
    // The list existing does not mean its rows are in, so they are awaited separately.
    EXPECT_TRUE(waitUntil([&] { return shownIds().size() == 40; }));
    EXPECT_FALSE(page->emptyListLabel()->isVisible());
    EXPECT_FALSE(page->noMatchNotice()->isVisible());

    // A page asked for its list before then makes it at once, with its rows.
    locations::LocationsScreen other(*h.fixture.controller, connection());
    other.sync(std::nullopt);
    EXPECT_FALSE(other.isListMade());
    // Asking for regionList() is what makes the list here, so isListMade() has to be read once
    // before this line and once after it.
    EXPECT_FALSE(other.regionList()->regionModel()->rows().isEmpty());
    EXPECT_TRUE(other.isListMade());
}

TEST_F(LocationsScreenTest, BothDropDownsShareOneListMadeAgainOnlyWhenTheOrderChanges) {
    h.fixture.service.nodes = manyNodes(5);
    openSignedIn();
    // The address of the list's data serves as its identity. Copies of a QList share their data,
    // so an equal address on a later call means the same list was handed out, not an equal one
    // made afresh.
    const void* made = home::regionChoiceItems(connection()).constData();
    // Going to the connect page syncs both pages: nothing is made again.
    h.shell->selectDestination(0);
    connect::ConnectScreen* connectPage = h.shell->connectScreen();
    // Compared before the favourite changes, since that change is expected to replace the shared
    // list.
    EXPECT_EQ(home::regionChoiceItems(connection()).constData(), made);
    EXPECT_EQ(dropdownIds(connectPage->regionDropdown()), dropdownIds(page->dropdown()));

    // A new favourite is a new order, in both drop-downs at once.
    core::RegionPreferences::attachedTo(connection(), nullptr)->toggleFavourite("n3");
    EXPECT_NE(home::regionChoiceItems(connection()).constData(), made);
    // Neither drop-down is awaited: both have to show the new order as soon as the toggle returns.
    EXPECT_EQ(dropdownIds(connectPage->regionDropdown()).first(), "n3");
    EXPECT_EQ(dropdownIds(page->dropdown()).first(), "n3");
}

TEST_F(LocationsScreenTest, ALongListShowsItsFirstRowsAtOnceAndTheRestOnTheTurnsAfter) {
    constexpr int kCount = 250;
    h.fixture.service.nodes = manyNodes(kCount);
    openSignedIn();
    QStringList all;
    for (int i = 0; i < kCount; ++i) {
        all.append(QStringLiteral("n%1").arg(i));
    }
    // Waits for the complete list in order, so that the search below starts from all 250 rows.
    ASSERT_TRUE(waitUntil([&] { return shownIds() == all; }));

    // Erasing a narrow search brings every region back: the first ones at once, in order, the
    // rest before long.
    search(QStringLiteral("Node 7"));
    // "Node 7" matches itself and Node 70 to Node 79, which makes 1 + 10 = 11. Node 17 or Node 170
    // do not contain that text.
    ASSERT_EQ(shownIds().size(), 11);
    search(QString());
    const QStringList atOnce = shownIds();
    // How many rows come at once is left open. There must be no fewer than the search showed, and
    // they must be the first part of the full order, with no gaps.
    EXPECT_GE(atOnce.size(), 11);
    EXPECT_EQ(atOnce, all.first(atOnce.size()));
    EXPECT_TRUE(waitUntil([&] { return shownIds() == all; }));
    // The drop-down offers every region, whatever the search field has been through.
    EXPECT_EQ(dropdownIds(page->dropdown()), all);
}

TEST_F(LocationsScreenTest, TheSortChoiceOrdersTheListAndKeepsTheSelection) {
    h.fixture.service.nodes = Json::array({
        rankedNodeJson("n1", "jp", "Tokyo", 120, 90, "healthy", "active"),
        rankedNodeJson("n2", "sg", "Singapore", 30, 90, "healthy", "active"),
        rankedNodeJson("n3", "us", "Seattle", nullptr, 90, "healthy", "active"),
    });
    openSignedIn();
    connection().selectNode("n1");
    // Latency gives 30, 120, then the unmeasured region last. Name gives Seattle, Singapore,
    // Tokyo. Recommended returns to the service's order, and it comes last so that choosing it
    // again is a real change.
    const std::vector<std::pair<locations::RegionSort, QStringList>> rows = {
        {locations::RegionSort::Latency, {"n2", "n1", "n3"}},
        {locations::RegionSort::Name, {"n3", "n2", "n1"}},
        {locations::RegionSort::Recommended, {"n1", "n2", "n3"}},
    };
    for (const auto& [sort, expected] : rows) {
        QTest::mouseClick(page->filterBar()->sortButton(sort), Qt::LeftButton);
        EXPECT_TRUE(page->filterBar()->sortButton(sort)->isChecked());
        EXPECT_EQ(shownIds(), expected) << locations::regionSortLabel(sort).toStdString();
        // The selection goes by id, so n1 stays marked at whatever position the sort puts it.
        EXPECT_TRUE(row("n1")->selected);
    }
}

TEST_F(LocationsScreenTest, AStarMakesAFavouriteRememberedPerAccountThroughRefreshAndRestart) {
    Json nodes = Json::array({nodeJson("n1", "jp", "Tokyo"), nodeJson("n2", "sg", "Singapore"),
                              nodeJson("n3", "us", "Seattle")});
    h.fixture.service.nodes = nodes;
    openSignedIn();
    // Stars are tapped where they are drawn; the tile around them is not chosen.
    const auto selectedBefore = connection().selectedNodeId();
    // The star lies inside the tile, so a tap there could also have chosen the region; the
    // selection is compared to show that it did not.
    const QRect star = list()->starRect("n3");
    ASSERT_TRUE(star.isValid());
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, star.center());
    EXPECT_EQ(connection().selectedNodeId(), selectedBefore);
    // Saving is asynchronous, so the key's arrival in the store is awaited. Reading it back
    // further down depends on this.
    ASSERT_TRUE(
        waitUntil([&] { return h.store->inner->values.contains(core::RegionPreferences::kKey); }));
    // A favourite moves into its own group and is not repeated under the second heading. Without
    // favourites or recent regions there are no headings, as the lists below show.
    EXPECT_EQ(shownIds(), QStringList({"heading:收藏", "n3", "heading:全部地区", "n1", "n2"}));
    EXPECT_TRUE(row("n3")->favourite);
    // The connect page's drop-down and this page's offer the same order.
    const QStringList order = {"n3", "n1", "n2"};
    // The drop-downs follow the list's order but leave the headings out.
    EXPECT_EQ(dropdownIds(h.shell->connectScreen()->regionDropdown()), order);
    EXPECT_EQ(dropdownIds(page->dropdown()), order);

    // Gone from the service's list: it drops out quietly; back again: still a favourite.
    h.fixture.service.nodes = Json::array({nodes[0], nodes[1]});
    refresh();
    // Unlisting n3 hides it but must not erase it as a favourite, which the next refresh proves by
    // bringing it back starred.
    EXPECT_EQ(shownIds(), QStringList({"n1", "n2"}));
    h.fixture.service.nodes = nodes;
    refresh();
    EXPECT_EQ(shownIds(), QStringList({"heading:收藏", "n3", "heading:全部地区", "n1", "n2"}));

    // What a later start reads back for this account.
    core::RegionPreferences later(connection(), h.store);
    // A second preferences object on the same store stands for the next start. It loads
    // asynchronously, so its ids mean nothing until isLoaded().
    ASSERT_TRUE(waitUntil([&] { return later.isLoaded(); }));
    EXPECT_EQ(later.favouriteIds(), QStringList({"n3"}));
    // The stored text is kept by user id, so another account reading the same value gets no
    // favourites.
    EXPECT_EQ(core::favouritesOf(h.store->inner->values.value(core::RegionPreferences::kKey),
                                 "someone-else"),
              QStringList());

    // A second tap takes the star back.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->starRect("n3").center());
    EXPECT_EQ(shownIds(), QStringList({"n1", "n2", "n3"}));
}

TEST_F(LocationsScreenTest, ANewOrderKeepsTheRegionTheKeyboardIsOnInView) {
    constexpr int kCount = 60;
    Json nodes = manyNodes(kCount);
    h.fixture.service.nodes = nodes;
    openSignedIn();
    QTest::mouseClick(page->filterBar()->sortButton(locations::RegionSort::Latency),
                      Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(focusList());
    QTest::keyClick(list(), Qt::Key_End);
    // Sorted by latency, n59 is last with 20 + 59 = 79 ms, so End lands on it.
    ASSERT_EQ(list()->currentNodeId(), "n59");
    QScrollArea* area = h.shell->pageArea(1);
    // The tile's rectangle is mapped from the list's viewport to that of the surrounding scroll
    // area, which does the scrolling. The whole tile must fit inside; a partly hidden one counts
    // as out of view.
    auto inView = [&](const QString& id) {
        const QRect rect = list()->tileRect(id);
        const QRect inArea(list()->viewport()->mapTo(area->viewport(), rect.topLeft()),
                           rect.size());
        return area->viewport()->rect().contains(inArea);
    };
    // Establishes the starting point, with the tile in view at the bottom; after the refresh it
    // has to be in view at the top.
    ASSERT_TRUE(inView("n59"));

    // The latency test ends with the region the fastest: it moves to the top, and the page
    // follows it there rather than leaving the keyboard somewhere out of sight.
    nodes[59]["latencyMs"] = 1;
    h.fixture.service.nodes = nodes;
    refresh();
    // With 1 ms n59 beats n0's 20 ms, so the refresh moves it from the last row to the first.
    ASSERT_EQ(shownIds().first(), "n59");
    EXPECT_EQ(list()->currentNodeId(), "n59");
    EXPECT_TRUE(inView("n59"));
}

// The page with favourites and recent regions, and a search with results and without, saved
// for a person to look at.
class LocationsScreenshots : public LocationsScreenTest {
protected:
    void SetUp() override {
        h.fixture.service.nodes = Json::array({
            rankedNodeJson("n1", "jp", "Tokyo", 42, 95, "healthy", "active", 10),
            rankedNodeJson("n2", "sg", "Singapore", 120, 82, "degraded", "active", 20),
            rankedNodeJson("n3", "us", "Seattle", 210, 60, "healthy", "standby", 30),
            rankedNodeJson("n4", "de", "Frankfurt", 95, 90, "healthy", "active", 40),
            rankedNodeJson("n5", "hk", "Hong Kong", 80, 89, "healthy", "active", 50),
            rankedNodeJson("n6", "gb", "London", 161, 74, "healthy", "active", 60),
        });
        // Copies the first node, so it must come after the node list is set.
        h.fixture.service.recommended =
            Json{{"node", h.fixture.service.nodes[0]}, {"assignmentToken", "t1"}};
    }
};

TEST_F(LocationsScreenshots, FavouritesAndRecentRegionsAfterARestart) {
    // What an earlier run left for this account: a favourite, and two regions connected to
    // (one of them no longer listed).
    core::ConnectionStateCache cache;
    // The cache and the favourites below carry the same user id. Both are kept per account, so
    // with another id the page would open without these groups.
    cache.ownerUserId = QStringLiteral("u1");
    cache.selectedNodeId = QStringLiteral("n5");
    // The order counts: recent regions are listed as stored, so n5 comes before n2, and the
    // unlisted one between them is skipped.
    for (const char* id : {"n5", "gone", "n2"}) {
        core::ConnectionSnapshot snapshot;
        snapshot.stage = core::ConnectionStage::connected;
        snapshot.nodeId = QString::fromUtf8(id);
        cache.recentConnections.append(snapshot);
    }
    // Both values have to be in the store before openSignedIn, as they stand for what an earlier
    // run saved.
    h.store->inner->values.insert(QStringLiteral("quorvane.connection-state"),
                                  QString::fromStdString(cache.toJson().dump()));
    h.store->inner->values.insert(core::RegionPreferences::kKey,
                                  core::withFavourites(QString(), "u1", {"n4"}));
    openSignedIn();
    // Nine rows are three headings and six regions. A region appears once, in the first group that
    // claims it, so n4, n5 and n2 are missing from the last group.
    ASSERT_TRUE(waitUntil([&] { return shownIds().size() == 9; }));
    EXPECT_EQ(shownIds(), QStringList({"heading:收藏", "n4", "heading:最近使用", "n5", "n2",
                                       "heading:全部地区", "n1", "n3", "n6"}));
    EXPECT_EQ(dropdownIds(h.shell->connectScreen()->regionDropdown()),
              QStringList({"n4", "n5", "n2", "n1", "n3", "n6"}));
    ASSERT_NO_FATAL_FAILURE(h.saveScrolled(h.shell->pageArea(1), "locations-favourites-recent"));
}

TEST_F(LocationsScreenshots, ASearchWithResultsAndOneWithout) {
    openSignedIn();
    search(QStringLiteral("on"));
    // The text may sit anywhere in a name: "on" is found in Hong Kong and in London.
    EXPECT_EQ(shownIds(), QStringList({"n5", "n6"}));
    ASSERT_NO_FATAL_FAILURE(h.saveScrolled(h.shell->pageArea(1), "locations-search"));
    search(QStringLiteral("paris"));
    // Checked before saving, so that the picture is known to show the notice and not a list.
    ASSERT_TRUE(page->noMatchNotice()->isVisibleTo(page));
    ASSERT_NO_FATAL_FAILURE(h.saveScrolled(h.shell->pageArea(1), "locations-search-none"));
}

}  // namespace
}  // namespace quorvane::ui
