#pragma once

#include <QColor>
#include <QIcon>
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

// A button's 20-pixel icon, drawn sharp for screens of twice the density: ink, and grey while
// the button is disabled.
QIcon buttonIcon(Icon icon);

}  // namespace quorvane::ui::home
