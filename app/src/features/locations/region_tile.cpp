#include "features/locations/region_tile.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "styles/app_theme.h"
#include "widgets/rounded_box.h"

namespace quorvane::ui::locations {

namespace {

constexpr double kTileRadius = 20;
constexpr int kBadgeSize = 46;
constexpr int kMarkSize = 22;
constexpr int kStarSize = 22;
constexpr int kTilePadding = 14;
constexpr int kTileGap = 12;
// Past the texts, room for the star above the check mark.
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

// A font's text widths and one-line height, kept for the run. A thousand tiles are made again
// from their nodes whenever the list changes (a search, a sort, a refresh), and shaping one text
// costs tens of microseconds, while names, health lines and pill labels rarely change: each
// distinct text is shaped once. Bounded: past kMaxTexts texts it starts afresh.
class MeasuredFont {
public:
    explicit MeasuredFont(const QFont& font)
        : _metrics(font),
          // Latin and CJK both, as the texts mix them.
          _lineHeight(_metrics
                          .boundingRect(QRect(0, 0, 100000, 100000), Qt::TextWordWrap,
                                        QStringLiteral("Tokyo 状态"))
                          .height()) {}

    int width(const QString& text) {
        const auto found = _widths.constFind(text);
        if (found != _widths.constEnd()) {
            return *found;
        }
        constexpr qsizetype kMaxTexts = 4096;
        if (_widths.size() >= kMaxTexts) {
            _widths.clear();
        }
        return *_widths.insert(text, _metrics.horizontalAdvance(text));
    }

    // The height of the text word-wrapped at a width, its width on one line already known. Most
    // names and health lines fit on one line, whose height is the same for every text.
    int wrappedHeight(const QString& text, int textWidth, int width) const {
        if (textWidth <= width) {
            return _lineHeight;
        }
        return _metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
    }

    int height() const { return _metrics.height(); }

private:
    QFontMetrics _metrics;
    int _lineHeight;
    QHash<QString, int> _widths;
};

// The theme's fonts are made once for the run, so their measures are too.
MeasuredFont& measuredName() {
    static MeasuredFont font(nameFont());
    return font;
}

MeasuredFont& measuredHealth() {
    static MeasuredFont font(healthFont());
    return font;
}

MeasuredFont& measuredPill() {
    static MeasuredFont font(pillFont());
    return font;
}

// Where the texts and pills go at a given width.
struct Arrangement {
    int height = 0;
    QRect name;
    QRect health;
    std::array<QRect, 3> pills;
};

Arrangement arrange(const TileContent& content, int width) {
    Arrangement a;
    const int left = kTilePadding + kBadgeSize + kTileGap;
    const int right = width - kTileRightPadding;
    const int textWidth = std::max(1, right - left);
    int y = kTilePadding;
    a.name = QRect(left, y, textWidth,
                   measuredName().wrappedHeight(content.name, content.nameWidth, textWidth));
    y = a.name.bottom() + 1 + 4;
    a.health =
        QRect(left, y, textWidth,
              measuredHealth().wrappedHeight(content.health, content.healthWidth, textWidth));
    y = a.health.bottom() + 1 + 8;
    const int pillHeight = measuredPill().height() + 12;
    int x = left;
    for (std::size_t i = 0; i < content.pills.size(); ++i) {
        const int pillWidth = content.pills[i].width;
        if (x > left && x + pillWidth > right) {
            x = left;
            y += pillHeight + kPillGap;
        }
        a.pills[i] = QRect(x, y, pillWidth, pillHeight);
        x += pillWidth + kPillGap;
    }
    a.height = std::max(kTilePadding + kBadgeSize, y + pillHeight) + kTilePadding;
    return a;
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

// A five-pointed star, filled for a favourite, outlined otherwise.
void paintStar(QPainter& painter, const QRectF& rect, bool filled) {
    painter.save();
    const QPointF centre = rect.center();
    const double outer = rect.width() / 2.0 - 1;
    const double inner = outer * 0.45;
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const QPointF point(centre.x() + radius * std::cos(angle),
                            centre.y() + radius * std::sin(angle));
        if (i == 0) {
            star.moveTo(point);
        } else {
            star.lineTo(point);
        }
    }
    star.closeSubpath();
    const QColor gold = QColor::fromRgba(0xFFF5A524);
    painter.setPen(QPen(filled ? gold : QColor::fromRgba(0xFF9AA8BA), 1.6, Qt::SolidLine,
                        Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(filled ? QBrush(gold) : QBrush(Qt::NoBrush));
    painter.drawPath(star);
    painter.restore();
}

}  // namespace

TileContent TileContent::fromNode(const core::NodeRecord& node) {
    TileContent content;
    content.nodeId = node.id;
    content.region = node.regionCode.toUpper();
    content.name = node.name;
    content.health = healthLine(node);
    content.pills = {TilePill{loadPillText(node), loadPillColors(node.capacityScore)},
                     TilePill{latencyPillText(node), latencyPillColors(node.latencyMs)},
                     TilePill{_statusLabel(node.status), statusPillColors()}};
    content.nameWidth = measuredName().width(content.name);
    content.healthWidth = measuredHealth().width(content.health);
    for (TilePill& pill : content.pills) {
        pill.width = measuredPill().width(pill.label) + 24;
    }
    content.accessibleName = tileAccessibleName(node);
    // What the pills tell a screen reader beyond the name.
    content.accessibleDescription = content.region + QStringLiteral(" · ") + content.health +
                                    QStringLiteral(" · ") + content.pills[0].label;
    return content;
}

int tileHeight(const TileContent& content, int width) {
    return arrange(content, width).height;
}

int tileMinimumWidth(const TileContent& content) {
    int widest = 0;
    for (const TilePill& pill : content.pills) {
        widest = std::max(widest, pill.width);
    }
    return kTilePadding + kBadgeSize + kTileGap + widest + kTileRightPadding;
}

QRect tileStarRect(const QRect& rect) {
    return {rect.right() + 1 - kTilePadding - kStarSize, rect.top() + kTilePadding, kStarSize,
            kStarSize};
}

void paintTile(QPainter& painter, const QRect& rect, const TileContent& content,
               const TileLook& look) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    const QRect local(0, 0, rect.width(), rect.height());
    const PillColors colors = tileColors(look.selected);
    const QRectF body = QRectF(local).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor border =
        look.hovered && !look.selected ? withOpacity(palette::kAccent, 0.35) : colors.foreground;
    paintRoundedBox(painter, local, kTileRadius,
                    look.pressed ? colors.background.darker(103) : colors.background, border);
    if (look.focusRing) {
        painter.setPen(QPen(withOpacity(palette::kAccent, 0.55), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body.adjusted(1, 1, -1, -1), kTileRadius - 1, kTileRadius - 1);
    }

    // The region code in bold capitals on a white rounded square.
    const QRect badge(kTilePadding, kTilePadding, kBadgeSize, kBadgeSize);
    paintRoundedBox(painter, badge, 14, Qt::white, palette::kLine);
    painter.setFont(regionFont());
    painter.setPen(palette::kInk);
    painter.drawText(badge, Qt::AlignCenter, content.region);

    const Arrangement a = arrange(content, local.width());
    painter.setFont(nameFont());
    painter.drawText(a.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, content.name);
    painter.setFont(healthFont());
    painter.setPen(palette::kMuted);
    painter.drawText(a.health, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, content.health);
    painter.setFont(pillFont());
    for (std::size_t i = 0; i < content.pills.size(); ++i) {
        paintPill(painter, a.pills[i], content.pills[i].label, content.pills[i].colors);
    }

    if (look.showsStar) {
        paintStar(painter, tileStarRect(local), look.favourite);
    }
    if (look.selected) {
        // Centred, or below the star where the tile offers one.
        const double top = look.showsStar ? local.height() - kTilePadding - kMarkSize
                                          : (local.height() - kMarkSize) / 2.0;
        const QRectF mark(local.width() - kTilePadding - kMarkSize, top, kMarkSize, kMarkSize);
        paintCheckCircle(painter, mark, selectedMarkColor());
    }
    painter.restore();
}

}  // namespace quorvane::ui::locations
