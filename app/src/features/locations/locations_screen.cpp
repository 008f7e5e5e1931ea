#include "features/locations/locations_screen.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "core/connection_controller.h"
#include "core/session_controller.h"
#include "features/locations/locations_rules.h"
#include "features/shell/choice_controls.h"
#include "features/shell/home_icons.h"
#include "features/shell/home_rules.h"
#include "features/shell/page_controls.h"
#include "styles/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/focus_ring.h"
#include "widgets/focus_successor.h"
#include "widgets/labels.h"
#include "widgets/rounded_box.h"
#include "widgets/surfaces.h"

namespace quorvane::ui::locations {

namespace {

constexpr double kTileRadius = 20;
constexpr int kBadgeSize = 46;
constexpr int kMarkSize = 22;
constexpr int kTilePadding = 14;
constexpr int kTileGap = 12;
// Past the texts, room for the check mark.
constexpr int kTileRightPadding = kTilePadding + kMarkSize + 8;
constexpr int kPillGap = 6;

QFont regionFont() {
    return appTheme().font(TextRole::LabelLarge, Weight::Heavy);
}

QFont nameFont() {
    return appTheme().font(TextRole::TitleSmall, Weight::Bold);
}

QFont healthFont() {
    return appTheme().font(TextRole::BodySmall, Weight::Medium);
}

QFont pillFont() {
    return appTheme().font(TextRole::LabelMedium, Weight::Bold);
}

// The height of a word-wrapped text at a width, as a wrapping label measures it. Most names and
// health lines fit on one line, whose height is the same for every text of a font: it is
// measured once per font, so a list of 200 regions lays out without wrapping 400 texts.
int wrappedHeight(const QFont& font, int width, const QString& text) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width) {
        // Bounded by the two fonts a tile wraps.
        static QHash<QString, int> oneLine;
        auto found = oneLine.constFind(font.key());
        if (found == oneLine.constEnd()) {
            // Latin and CJK both, as the texts mix them.
            found = oneLine.insert(font.key(),
                                   metrics
                                       .boundingRect(QRect(0, 0, 100000, 100000), Qt::TextWordWrap,
                                                     QStringLiteral("Tokyo 状态"))
                                       .height());
        }
        return *found;
    }
    return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
}

// A pill as the shared status pill draws it: rounded, a faint border in its text colour.
void paintPill(QPainter& painter, const QRect& rect, const QString& label,
               const PillColors& colors) {
    const double radius = (rect.height() - 1) / 2.0;
    paintRoundedBox(painter, rect, radius, colors.background, withOpacity(colors.foreground, 0.08));
    painter.setPen(colors.foreground);
    painter.drawText(rect, Qt::AlignCenter, label);
}

void paintCheckCircle(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    const double unit = rect.width() / 24.0;
    QPainterPath mark;
    mark.moveTo(rect.left() + 7 * unit, rect.top() + 12.5 * unit);
    mark.lineTo(rect.left() + 10.5 * unit, rect.top() + 16 * unit);
    mark.lineTo(rect.left() + 17 * unit, rect.top() + 8.5 * unit);
    painter.setPen(QPen(Qt::white, 2.2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
    painter.restore();
}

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
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NodeTile::setNode(const core::NodeRecord& node, bool selected) {
    _nodeId = node.id;
    bool changed = false;
    auto set = [&changed](QString& field, const QString& value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    set(_region, node.regionCode.toUpper());
    set(_name, node.name);
    set(_health, healthLine(node));
    const std::array<std::pair<QString, PillColors>, 3> pills{
        std::pair{loadPillText(node), loadPillColors(node.capacityScore)},
        std::pair{latencyPillText(node), latencyPillColors(node.latencyMs)},
        std::pair{_statusLabel(node.status), statusPillColors()}};
    bool recoloured = false;
    for (std::size_t i = 0; i < pills.size(); ++i) {
        set(_pills[i]._label, pills[i].first);
        if (_pills[i]._colors != pills[i].second) {
            _pills[i]._colors = pills[i].second;
            recoloured = true;
        }
    }
    const QString accessible = node.name + QStringLiteral(" · ") + _region;
    if (accessibleName() != accessible) {
        setAccessibleName(accessible);
    }
    if (changed) {
        // What the child labels told a screen reader, now that the tile draws them itself.
        setAccessibleDescription(_health + QStringLiteral(" · ") + _pills[0]._label +
                                 QStringLiteral(" · ") + _pills[1]._label + QStringLiteral(" · ") +
                                 _pills[2]._label);
        contentChanged();
    }
    if (_selected != selected) {
        _selected = selected;
        recoloured = true;
    }
    if (recoloured && !changed) {
        update();
    }
}

void NodeTile::contentChanged() {
    const QFontMetrics pillMetrics(pillFont());
    for (TilePill& pill : _pills) {
        pill._width = pillMetrics.horizontalAdvance(pill._label) + 24;
    }
    _arrangement.width = -1;
    updateGeometry();
    update();
}

const NodeTile::Arrangement& NodeTile::arrangement(int width) const {
    if (_arrangement.width == width) {
        return _arrangement;
    }
    Arrangement a;
    a.width = width;
    const int left = kTilePadding + kBadgeSize + kTileGap;
    const int right = width - kTileRightPadding;
    const int textWidth = std::max(1, right - left);
    int y = kTilePadding;
    a.name = QRect(left, y, textWidth, wrappedHeight(nameFont(), textWidth, _name));
    y = a.name.bottom() + 1 + 4;
    a.health = QRect(left, y, textWidth, wrappedHeight(healthFont(), textWidth, _health));
    y = a.health.bottom() + 1 + 8;
    // The pills flow into as many rows as the width needs.
    const int pillHeight = QFontMetrics(pillFont()).height() + 12;
    int x = left;
    for (std::size_t i = 0; i < _pills.size(); ++i) {
        const int pillWidth = _pills[i]._width;
        if (x > left && x + pillWidth > right) {
            x = left;
            y += pillHeight + kPillGap;
        }
        a.pills[i] = QRect(x, y, pillWidth, pillHeight);
        x += pillWidth + kPillGap;
    }
    a.height = std::max(kTilePadding + kBadgeSize, y + pillHeight) + kTilePadding;
    _arrangement = a;
    return _arrangement;
}

int NodeTile::heightForWidth(int width) const {
    return arrangement(width).height;
}

QSize NodeTile::sizeHint() const {
    constexpr int kWidth = 380;
    return {kWidth, heightForWidth(kWidth)};
}

QSize NodeTile::minimumSizeHint() const {
    int widest = 0;
    for (const TilePill& pill : _pills) {
        widest = std::max(widest, pill._width);
    }
    const int width = kTilePadding + kBadgeSize + kTileGap + widest + kTileRightPadding;
    return {width, kTilePadding + kBadgeSize + kTilePadding};
}

void NodeTile::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void NodeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PillColors colors = tileColors(_selected);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedBox(painter, rect(), kTileRadius,
                    isDown() ? colors.background.darker(103) : colors.background,
                    colors.foreground);
    if (showsFocusRing(this)) {
        painter.setPen(QPen(withOpacity(palette::kAccent, 0.55), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), kTileRadius - 1, kTileRadius - 1);
    }

    // The region code in bold capitals on a white rounded square.
    const QRect badge(kTilePadding, kTilePadding, kBadgeSize, kBadgeSize);
    paintRoundedBox(painter, badge, 14, Qt::white, palette::kLine);
    painter.setFont(regionFont());
    painter.setPen(palette::kInk);
    painter.drawText(badge, Qt::AlignCenter, _region);

    const Arrangement& a = arrangement(width());
    painter.setFont(nameFont());
    painter.drawText(a.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _name);
    painter.setFont(healthFont());
    painter.setPen(palette::kMuted);
    painter.drawText(a.health, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _health);
    painter.setFont(pillFont());
    for (std::size_t i = 0; i < _pills.size(); ++i) {
        paintPill(painter, a.pills[i], _pills[i]._label, _pills[i]._colors);
    }

    if (_selected) {
        const QRectF mark(width() - kTilePadding - kMarkSize, (height() - kMarkSize) / 2.0,
                          kMarkSize, kMarkSize);
        paintCheckCircle(painter, mark, selectedMarkColor());
    }
}

NodeTileList::NodeTileList(QWidget* parent) : QWidget(parent) {
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(10);
}

void NodeTileList::setNodes(const QList<core::NodeRecord>& nodes,
                            const std::optional<QString>& selectedId) {
    // A key per tile: the node id, made unique should the list name one id twice.
    QList<QString> keys;
    keys.reserve(nodes.size());
    QHash<QString, int> seen;
    for (const core::NodeRecord& node : nodes) {
        const int count = seen.value(node.id, 0);
        seen.insert(node.id, count + 1);
        keys.append(count == 0 ? node.id : node.id + QChar(0) + QString::number(count));
    }

    QHash<QString, NodeTile*> existing;
    for (int i = 0; i < _tiles.size(); ++i) {
        existing.insert(_keys[i], _tiles[i]);
    }
    QList<NodeTile*> tiles;
    tiles.reserve(nodes.size());
    for (int i = 0; i < nodes.size(); ++i) {
        NodeTile* tile = existing.take(keys[i]);
        if (tile == nullptr) {
            tile = new NodeTile(this);
            connect(tile, &QAbstractButton::clicked, this,
                    [this, tile] { emit nodeTapped(tile->nodeId()); });
        }
        tile->setNode(nodes[i], selectedId.has_value() && nodes[i].id == *selectedId);
        tiles.append(tile);
    }
    const QList<NodeTile*> leavingTiles = existing.values();
    const QPointer<QWidget> refocus = focusSuccessor<NodeTile>(
        _tiles, QSet<NodeTile*>(leavingTiles.begin(), leavingTiles.end()),
        [](NodeTile* tile) -> QWidget* { return tile; },
        _focusFallback ? _focusFallback.data() : this);
    for (NodeTile* gone : std::as_const(existing)) {
        delete gone;
    }
    if (keys != _keys) {
        // Only a changed order touches the layout; the widgets themselves stay.
        while (_layout->count() > 0) {
            delete _layout->takeAt(0);
        }
        for (NodeTile* tile : tiles) {
            _layout->addWidget(tile);
            tile->show();
        }
    }
    _tiles = tiles;
    _keys = keys;
    if (refocus) {
        refocus->setFocus(Qt::TabFocusReason);
    }
}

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

    // 4. Every region.
    auto* listContent = new QWidget;
    auto* listColumn = new QVBoxLayout(listContent);
    listColumn->setContentsMargins(0, 4, 0, 0);
    _emptyList = makeLabel(QStringLiteral("刷新后会显示可用地区。"), TextRole::BodyMedium,
                           std::nullopt, palette::kMuted);
    _list = new NodeTileList;
    connect(_list, &NodeTileList::nodeTapped, this,
            [this](const QString& id) { _connection.selectNode(id); });
    listColumn->addWidget(_emptyList);
    listColumn->addWidget(_list);
    _listCard =
        new SectionCard(QStringLiteral("全部地区状态"),
                        QStringLiteral("延迟来自后端节点健康检查，作为连接前参考。"), listContent);
    _list->setFocusFallback(_listCard);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(_hero);
    column->addWidget(_recommendedCard);
    column->addWidget(dropdownCard);
    column->addWidget(_listCard);
    column->addStretch(1);
}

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
    _testChip->setEnabled(!testing);

    _recommendedTile->setVisible(recommended.has_value());
    _noRecommendation->setVisible(!recommended.has_value());
    if (recommended.has_value()) {
        _recommendedTile->setNode(*recommended,
                                  selectedId.has_value() && recommended->id == *selectedId);
    }

    QList<std::pair<QString, QString>> items;
    items.reserve(nodes.size());
    for (const core::NodeRecord& node : nodes) {
        items.append({node.id, home::nodeItemText(node)});
    }
    _dropdown->setItems(items, home::_dropdownNodeId(nodes, _connection.selectedNode()));

    // The tiles first: a list hidden while a tile of it has the focus would throw the focus
    // somewhere else before the list could hand it on.
    _list->setNodes(nodes, selectedId);
    _emptyList->setVisible(nodes.isEmpty());
    _list->setVisible(!nodes.isEmpty());
    _updateTabOrder();
}

void LocationsScreen::_updateTabOrder() {
    // Tab follows the eye: the chip, the recommendation, the drop-down, then the list in order.
    QList<NodeTile*> chain = _list->tiles();
    if (chain == _tabChain) {
        return;
    }
    _tabChain = chain;
    setTabOrder(_testChip, _recommendedTile);
    setTabOrder(_recommendedTile, _dropdown->comboBox());
    QWidget* previous = _dropdown->comboBox();
    for (NodeTile* tile : chain) {
        setTabOrder(previous, tile);
        previous = tile;
    }
}

}  // namespace quorvane::ui::locations
