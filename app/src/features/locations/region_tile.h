#pragma once

#include <QRect>
#include <QString>
#include <array>

#include "core/models.h"
#include "features/locations/locations_rules.h"

class QPainter;

namespace quorvane::ui::locations {

// What one pill of a tile shows, and how wide it is drawn.
struct TilePill {
    QString label;
    PillColors colors;
    int width = 0;
    bool operator==(const TilePill&) const = default;
};

// Everything a region tile draws, worked out once per node so painting only draws.
struct TileContent {
    QString nodeId;
    QString region;
    QString name;
    QString health;
    // Their widths on one line, measured once, so a tile's height at any width needs no text
    // measured.
    int nameWidth = 0;
    int healthWidth = 0;
    std::array<TilePill, 3> pills;  // load, latency, status
    QString accessibleName;
    QString accessibleDescription;

    static TileContent fromNode(const core::NodeRecord& node);
    bool operator==(const TileContent&) const = default;
};

// How one tile looks at a moment.
struct TileLook {
    bool selected = false;
    bool hovered = false;
    bool pressed = false;
    bool focusRing = false;
    // The star is drawn only where the tile offers it; `favourite` fills it.
    bool showsStar = false;
    bool favourite = false;
};

// The tile's height at a width: the texts wrap and the pills flow into rows as the width needs.
int tileHeight(const TileContent& content, int width);
int tileMinimumWidth(const TileContent& content);
// Where the star sits within a tile drawn in `rect`: the tap target that toggles a favourite.
QRect tileStarRect(const QRect& rect);
void paintTile(QPainter& painter, const QRect& rect, const TileContent& content,
               const TileLook& look);

}  // namespace quorvane::ui::locations
