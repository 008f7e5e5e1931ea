#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace quorvane::ui::home {

// Our own small vector icons, drawn on a 24-unit grid scaled into the given rectangle.
enum class Icon {
    Bolt,
    Globe,
    Devices,
    Person,
    Refresh,
    Speedometer,
    Shield,
    Power,
    // The pages opened from the user's own page.
    ChevronRight,
    BackArrow,
    Premium,
    Megaphone,
    Support,
    Update,
    Chart,
    CheckBadge,
    ShieldOutline,
    Sync,
    SignOut,
};

// Outlined icons are stroked; filled ones (a selected navigation destination) are solid.
void paintIcon(QPainter& painter, Icon icon, const QRectF& rect, const QColor& color,
               bool filled = false);

}  // namespace quorvane::ui::home
