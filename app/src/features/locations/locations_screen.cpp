/*
 * Lays out the region page as four cards and keeps them in step with the session and connection
 * controllers. Data flows one way: sync() refreshes the top cards, _syncRegions gathers what the
 * list depends on, and _syncRows turns that into rows for the list's model. A click on a region
 * only calls selectNode; the page shows the new selection when a later sync reads it back. The
 * list's widgets are null until _buildList has run, from a timer or from the first accessor that
 * needs them, so code that can run earlier must check for that.
 */
#include "features/locations/locations_screen.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "core/connection_controller.h"
#include "core/region_preferences.h"
#include "core/session_controller.h"
#include "features/locations/locations_rules.h"
#include "features/shell/choice_controls.h"
#include "features/shell/home_icons.h"
#include "features/shell/home_rules.h"
#include "features/shell/page_controls.h"
#include "features/shell/region_choices.h"
#include "styles/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/focus_ring.h"
#include "widgets/labels.h"
#include "widgets/surfaces.h"
#include "widgets/text_field.h"

namespace quorvane::ui::locations {

namespace {

// Text and colours are compared apart, so a sync that brings the same values never touches the
// pill, and a change of one leaves the other alone.
void setPill(StatusPill* pill, const QString& text, const PillColors& colors) {
    if (pill->label() != text) {
        pill->setLabel(text);
    }
    if (pill->background() != colors.background || pill->foreground() != colors.foreground) {
        pill->setColors(colors.background, colors.foreground);
    }
}

}  // namespace

NodeTile::NodeTile(QWidget* parent) : QAbstractButton(parent) {
    installFocusRingTracker();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Set on the local policy before setSizePolicy, because the widget keeps its own copy and
    // would not see a later change.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The new content is built in full and compared as a whole. Its height can differ, so a change
// asks the layout for new geometry as well as a repaint; the selection is no input of tileHeight,
// so changing it only repaints.
void NodeTile::setNode(const core::NodeRecord& node, bool selected) {
    TileContent content = TileContent::fromNode(node);
    if (content != _content) {
        _content = std::move(content);
        // Reads from `_content`, since `content` has been moved from by now.
        setAccessibleName(_content.accessibleName);
        setAccessibleDescription(_content.accessibleDescription);
        updateGeometry();
        update();
    }
    if (_selected != selected) {
        _selected = selected;
        update();
    }
}

int NodeTile::heightForWidth(int width) const {
    return tileHeight(_content, width);
}

QSize NodeTile::sizeHint() const {
    constexpr int kWidth = 380;
    // The height is worked out for this same width, so the two halves of the hint belong together.
    return {kWidth, heightForWidth(kWidth)};
}

// Gives the narrowest width the content allows and the height the tile needs at that width, so a
// tile squeezed to its minimum still has room for its text.
QSize NodeTile::minimumSizeHint() const {
    const int width = tileMinimumWidth(_content);
    return {width, heightForWidth(width)};
}

void NodeTile::keyPressEvent(QKeyEvent* event) {
    // Return and Enter go through animateClick, which shows the press and then emits clicked, so
    // the keys end in the same handler as the mouse. Other keys, and a disabled tile, are left to
    // the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void NodeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TileLook look;
    look.selected = _selected;
    // Hover, press and focus are asked for at paint time and not stored, so they can't go stale;
    // only the selection is state of the tile's own.
    look.hovered = underMouse();
    look.pressed = isDown();
    look.focusRing = showsFocusRing(this);
    paintTile(painter, rect(), _content, look);
}

// Both controllers are kept as references and read at every later sync, so they must outlive the
// page. Nothing is synced here: the cards stay without data until sync() or _buildList runs.
LocationsScreen::LocationsScreen(core::SessionController& session,
                                 core::ConnectionController& connection, QWidget* parent)
    : QWidget(parent), _session(session), _connection(connection) {
    // 1. The hero card: the recommendation, the count and the latency test.
    auto* heroContent = new QWidget;
    auto* heroRow = new FlowLayout(heroContent, 8, 8);
    heroRow->setContentsMargins(0, 4, 0, 0);
    _recommendedPill = new StatusPill(QString(), QColor::fromRgba(0xFFEAF1FF), palette::kAccent);
    _countPill = new StatusPill(QString(), QColor::fromRgba(0xFFF1F5FB), palette::kMuted);
    _testChip = new QPushButton(testChipLabel(false));
    _testChip->setProperty("variant", "outlined");
    _testChip->setIcon(home::buttonIcon(home::Icon::Speedometer));
    _testChip->setIconSize(QSize(18, 18));
    _testChip->setCursor(Qt::PointingHandCursor);
    home::activateOnEnter(_testChip);
    // The result is dropped because the chip's busy look doesn't depend on it: sync() reads
    // isTestingNodes and sets the label and the enabled state from that.
    connect(_testChip, &QPushButton::clicked, this, [this] { (void)_session.testNodes(); });
    heroRow->addWidget(_recommendedPill);
    heroRow->addWidget(_countPill);
    heroRow->addWidget(_testChip);
    _hero = new HeroCard(QStringLiteral("地区选择"),
                         QStringLiteral("你也可以在这里直接切换地区，推荐地区会排在前面。"),
                         nullptr, heroContent);

    // 2. The recommended region.
    auto* recommendedContent = new QWidget;
    auto* recommendedColumn = new QVBoxLayout(recommendedContent);
    recommendedColumn->setContentsMargins(0, 4, 0, 0);
    _recommendedTile = new NodeTile;
    connect(_recommendedTile, &QAbstractButton::clicked, this,
            [this] { _connection.selectNode(_recommendedTile->nodeId()); });
    _noRecommendation = makeLabel(QStringLiteral("暂时没有推荐地区。"), TextRole::BodyMedium,
                                  std::nullopt, palette::kMuted);
    recommendedColumn->addWidget(_recommendedTile);
    recommendedColumn->addWidget(_noRecommendation);
    _recommendedCard =
        new SectionCard(QStringLiteral("推荐地区"),
                        QStringLiteral("推荐地区会优先展示，方便直接连接。"), recommendedContent);

    // 3. The drop-down; it shows only a listed selection, never the recommendation instead.
    _dropdown = new home::LabeledDropdown(QStringLiteral("当前地区"), QStringLiteral("请选择地区"));
    connect(_dropdown, &home::LabeledDropdown::valueChosen, this,
            [this](const QString& id) { _connection.selectNode(id); });
    auto* dropdownCard = new SectionCard(QStringLiteral("地区下拉选择"),
                                         QStringLiteral("选择后会同步到主连接页。"), _dropdown);

    // 4. Every region: the card now, what is in it a turn later (see _buildList).
    _regions = core::RegionPreferences::attachedTo(_connection, nullptr);
    connect(_regions, &core::RegionPreferences::changed, this, [this] { _syncRegions(); });
    _listContent = new QWidget;
    _listCard =
        new SectionCard(QStringLiteral("全部地区状态"),
                        QStringLiteral("延迟来自后端节点健康检查，作为连接前参考。"), _listContent);
    _moreRows.setSingleShot(true);
    // A zero interval fires once the events already waiting are handled, so input and painting get
    // their turn between slices. With 250 rows to show, the passes make 30, 130, 230 and then all
    // 250, and the last one doesn't start the timer again.
    _moreRows.setInterval(0);
    connect(&_moreRows, &QTimer::timeout, this, [this] {
        // Later slices reuse the inputs of the first pass and do not read the controllers, so all
        // the slices of one fill come from the same arrangement.
        if (_shownInputs.has_value()) {
            _rowLimit += kRowSlice;
            _syncRows(*_shownInputs);
        }
    });
    _listSoon.setSingleShot(true);
    _listSoon.setInterval(kListDelayMs);
    connect(&_listSoon, &QTimer::timeout, this, [this] { _buildList(); });
    _listSoon.start();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(_hero);
    column->addWidget(_recommendedCard);
    column->addWidget(dropdownCard);
    column->addWidget(_listCard);
    column->addStretch(1);

    // Tab follows the eye: the chip, the recommendation, the drop-down, then the list's search
    // and sort and the list itself (_buildList).
    setTabOrder(_testChip, _recommendedTile);
    setTabOrder(_recommendedTile, _dropdown->comboBox());
}

// Runs its body once, whichever comes first: the timer or an accessor through _builtList. `_list`
// marks it as done, and the timer is stopped so that an early call isn't followed by a second one.
void LocationsScreen::_buildList() {
    if (_list != nullptr) {
        return;
    }
    _listSoon.stop();
    auto* listColumn = new QVBoxLayout(_listContent);
    listColumn->setContentsMargins(0, 4, 0, 0);
    _emptyList = makeLabel(QStringLiteral("刷新后会显示可用地区。"), TextRole::BodyMedium,
                           std::nullopt, palette::kMuted);
    _filter = new RegionFilterBar;
    connect(_filter, &RegionFilterBar::changed, this, [this] { _syncRegions(); });
    _noMatch = new NoMatchNotice;
    connect(_noMatch, &NoMatchNotice::clearRequested, this, [this] {
        _filter->clearQuery();
        // Comes after the clear: once the search is empty this notice hides, and the button that
        // was clicked with it, so the focus needs a place that stays visible.
        _filter->searchField()->editor()->setFocus(Qt::OtherFocusReason);
    });
    _favouritesNotice =
        makeLabel(QString(), TextRole::BodySmall, std::nullopt, QColor::fromRgba(0xFFB42318));
    _list = new RegionListView;
    _list->setAccessibleName(QStringLiteral("全部地区"));
    _list->setStarsShown(true);
    connect(_list, &RegionListView::nodeChosen, this,
            [this](const QString& id) { _connection.selectNode(id); });
    connect(_list, &RegionListView::favouriteToggled, _regions,
            &core::RegionPreferences::toggleFavourite);
    // Hidden until the first sync says what shows, so no part of the card flashes.
    for (QWidget* part :
         std::initializer_list<QWidget*>{_filter, _favouritesNotice, _emptyList, _noMatch, _list}) {
        part->hide();
        listColumn->addWidget(part);
    }
    // Carries on the chain the constructor ended at the drop-down, and again only after the parts
    // have joined the window through the layout.
    setTabOrder(_dropdown->comboBox(), _filter->searchField()->editor());
    setTabOrder(_filter->lastControl(), _noMatch->clearButton());
    setTabOrder(_noMatch->clearButton(), _list);
    // `_shownInputs` is still empty here, so this call makes the first rows even if nothing has
    // changed since the last sync.
    _syncRegions();
}

// Updates the hero and the recommended card, then leaves the drop-down and the list to
// _syncRegions. Without a recommendation the tile is only hidden; it keeps its last node until
// another one arrives.
void LocationsScreen::sync(const std::optional<core::NodeRecord>& recommended) {
    const QList<core::NodeRecord>& nodes = _connection.nodes();
    const std::optional<QString>& selectedId = _connection.selectedNodeId();

    _recommendedPill->setVisible(recommended.has_value());
    if (recommended.has_value()) {
        setPill(_recommendedPill, recommendedPillText(*recommended),
                {QColor::fromRgba(0xFFEAF1FF), palette::kAccent});
    }
    setPill(_countPill, nodeCountText(nodes.size()),
            {QColor::fromRgba(0xFFF1F5FB), palette::kMuted});
    const bool testing = _session.isTestingNodes();
    if (_testChip->text() != testChipLabel(testing)) {
        _testChip->setText(testChipLabel(testing));
    }
    // Off while a test runs, so the chip can't start a second one on top of it.
    _testChip->setEnabled(!testing);

    _recommendedTile->setVisible(recommended.has_value());
    _noRecommendation->setVisible(!recommended.has_value());
    if (recommended.has_value()) {
        _recommendedTile->setNode(*recommended,
                                  selectedId.has_value() && recommended->id == *selectedId);
    }

    _syncRegions();
}

// Comparing the buffer pointer keeps this cheap for a long list. Equal nodes in a different buffer
// count as changed, which costs one more pass through _syncRows but shows nothing wrong.
bool LocationsScreen::RegionInputs::sameAs(const RegionInputs& other) const {
    // The same nodes when they are the very same list: a list the controller changed in place
    // would have been copied first, as this one holds it too.
    return nodes.constData() == other.nodes.constData() && nodes.size() == other.nodes.size() &&
           selectedId == other.selectedId && favourites == other.favourites &&
           recent == other.recent && query == other.query && sort == other.sort;
}

void LocationsScreen::_syncRegions() {
    // Before the filter bar exists these stand for an empty search and the recommended sort. They
    // are not remembered in that case, because `_list` is null then too.
    RegionInputs inputs{_connection.nodes(),
                        _connection.selectedNodeId(),
                        _regions->favouriteIds(),
                        _regions->recentIds(),
                        _filter != nullptr ? _filter->query() : QString(),
                        _filter != nullptr ? _filter->sort() : RegionSort::Recommended};
    // The drop-down offers the regions in the list's order, without the search.
    _dropdown->setItems(home::regionChoiceItems(_connection),
                        home::_dropdownNodeId(inputs.nodes, _connection.selectedNode()));
    if (_list != nullptr && (!_shownInputs.has_value() || !_shownInputs->sameAs(inputs))) {
        // The rows already shown stay, whatever else is new.
        _rowLimit = std::max(kFirstRows, static_cast<int>(_list->regionModel()->rowCount()));
        _syncRows(inputs);
        // Moved only after _syncRows has read it. Storing it also arms the slice timer's handler,
        // which does nothing without a value.
        _shownInputs = std::move(inputs);
    }
    if (_favouritesNotice == nullptr) {
        return;
    }
    // The failure text is not among the inputs compared above, so it is brought up to date here
    // even when the rows are left alone.
    const QString notice = _regions->failureText().value_or(QString());
    if (_favouritesNotice->text() != notice) {
        _favouritesNotice->setText(notice);
    }
    _favouritesNotice->setVisible(!notice.isEmpty());
}

// Looks the tile up by node id, and remakes it in place when a shown field differs. The reference
// points into `_tiles` and holds only until the next call, which may insert or clear;
// RegionRow::forTile copies the content at once.
const TileContent& LocationsScreen::_tileFor(const core::NodeRecord& node) {
    auto found = _tiles.find(node.id);
    if (found != _tiles.end()) {
        const core::NodeRecord& made = found->node;
        // The fields a tile shows.
        if (made.name == node.name && made.regionCode == node.regionCode &&
            made.healthStatus == node.healthStatus && made.priority == node.priority &&
            made.capacityScore == node.capacityScore && made.latencyMs == node.latencyMs &&
            made.status == node.status) {
            return found->content;
        }
        found->node = node;
        found->content = TileContent::fromNode(node);
        return found->content;
    }
    // Bounded by the listed regions: tiles of regions no longer listed go now and then.
    if (_tiles.size() > 2 * _connection.nodes().size() + 64) {
        _tiles.clear();
    }
    return _tiles.insert(node.id, {node, TileContent::fromNode(node)})->content;
}

// Flattens the arranged groups into one list of headings and tiles, cut off at `_rowLimit`, and
// hands it to the model. Every pass builds the list from its start, so a slice is a longer version
// of the one before and the model only has to insert the tail.
void LocationsScreen::_syncRows(const RegionInputs& inputs) {
    const QList<core::NodeRecord>& nodes = inputs.nodes;
    const std::optional<QString>& selectedId = inputs.selectedId;
    const QString& query = inputs.query;
    const QList<RegionGroup> groups =
        arrangeRegions(nodes, query, inputs.sort, inputs.favourites, inputs.recent);
    QList<RegionRow> rows;
    rows.reserve(std::min<qsizetype>(_rowLimit, nodes.size() + groups.size()));
    const QSet<QString> favourite(inputs.favourites.begin(), inputs.favourites.end());
    bool more = false;
    for (const RegionGroup& group : groups) {
        // Index -1 stands for the group's heading: a headed group of 3 nodes runs -1, 0, 1, 2 and
        // gives 4 rows, one without a heading starts at 0. Headings count towards the limit.
        for (qsizetype i = group.heading.isEmpty() ? 0 : -1; i < group.nodes.size(); ++i) {
            // Tested before a row is added, so `more` is set only if a row is really left over.
            // The break leaves just this group; the groups after it stop here at their first row.
            if (rows.size() >= _rowLimit) {
                more = true;
                break;
            }
            if (i < 0) {
                rows.append(RegionRow::forHeading(group.heading));
                continue;
            }
            const core::NodeRecord& node = group.nodes[i];
            rows.append(RegionRow::forTile(_tileFor(node),
                                           selectedId.has_value() && node.id == *selectedId,
                                           favourite.contains(node.id)));
        }
    }
    if (more) {
        _moreRows.start();
    } else {
        // Cancels a slice still pending from an earlier, longer arrangement.
        _moreRows.stop();
    }
    const bool noMatch = !noMatchText(nodes.size(), rows.size(), query).isEmpty();
    // Has to come before the list is hidden below, because a widget loses the focus when it hides.
    if (rows.isEmpty() && _list->hasFocus()) {
        // The list is about to hide: the way out of an empty search, or the list's card, keeps
        // the focus, never nowhere.
        if (noMatch) {
            _noMatch->clearButton()->setFocus(Qt::TabFocusReason);
        } else {
            _listCard->setFocus(Qt::TabFocusReason);
        }
    }
    // `rows` is given away here, so the list's visibility below is decided from the model's rows.
    _list->regionModel()->setRows(std::move(rows));
    // Depends on the nodes and not on the rows, so a search without a hit keeps its field on
    // screen.
    _filter->setVisible(!nodes.isEmpty());
    _emptyList->setVisible(nodes.isEmpty());
    _noMatch->setVisible(noMatch);
    _list->setVisible(!_list->regionModel()->rows().isEmpty());
}

}  // namespace quorvane::ui::locations
