/*
 * Paints the shell's icons as vector shapes on a 24 by 24 grid, so they can be drawn at different
 * sizes and colours without image files. paintIcon maps the grid onto the caller's rectangle,
 * calls the helpers for the chosen icon, and restores the painter. The helpers set their own pen
 * and brush and leave them changed, so they rely on that save and restore. buttonIcon goes through
 * paintIcon too, drawing into pixmaps for a QIcon.
 */
#include "features/shell/home_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QPainterPath>
#include <QtMath>

#include "styles/app_theme.h"

namespace quorvane::ui::home {

namespace {

constexpr double kGrid = 24.0;
// Measured in grid units, so it scales with the icon: at 22 pixels a stroke is 1.8 * 22 / 24 =
// 1.65 pixels wide.
constexpr double kStroke = 1.8;

QPainterPath boltPath() {
    QPainterPath path;
    path.moveTo(13.5, 2.5);
    path.lineTo(4.5, 13.5);
    path.lineTo(11.0, 13.5);
    path.lineTo(10.0, 21.5);
    path.lineTo(19.5, 10.0);
    path.lineTo(13.0, 10.0);
    path.closeSubpath();
    return path;
}

QPainterPath personHead() {
    QPainterPath path;
    path.addEllipse(QPointF(12, 8), 4, 4);
    return path;
}

QPainterPath personBody() {
    QPainterPath path;
    path.moveTo(4, 21);
    path.cubicTo(4, 16.5, 7.5, 14, 12, 14);
    path.cubicTo(16.5, 14, 20, 16.5, 20, 21);
    path.closeSubpath();
    return path;
}

QPainterPath shieldPath() {
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.lineTo(19.5, 5.5);
    path.lineTo(19.5, 11);
    path.cubicTo(19.5, 16, 16.3, 19.6, 12, 21.5);
    path.cubicTo(7.7, 19.6, 4.5, 16, 4.5, 11);
    path.lineTo(4.5, 5.5);
    path.closeSubpath();
    return path;
}

// The filled form keeps the same outline pen, so both forms have the same outer size; the stroke
// reaches 0.9 units beyond the path.
void strokeOrFill(QPainter& painter, const QPainterPath& path, const QColor& color, bool filled) {
    if (filled) {
        painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
    } else {
        painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(path);
}

// The two forms differ in radius because the disc has no outline: it ends at 9.5, while the stroke
// centred on radius 9 reaches 9.9.
void paintGlobe(QPainter& painter, const QColor& color, bool filled) {
    const QPointF centre(12, 12);
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, 9.5, 9.5);
        // The meridians and the equator cut out of the solid disc in white reads as filled.
        painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 9, 9);
    }
    // These shared lines use the pen left by the branch above: white across the disc, or the
    // icon's colour inside the ring.
    painter.drawEllipse(centre, 3.8, 9);
    painter.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
    // The upper and lower lines lie 4.5 from the centre, where a circle of radius 9 is about 7.8
    // wide to each side. They extend 7 to each side, and the round caps carry them to the rim.
    painter.drawLine(QPointF(5, 7.5), QPointF(19, 7.5));
    painter.drawLine(QPointF(5, 16.5), QPointF(19, 16.5));
}

void paintDevices(QPainter& painter, const QColor& color, bool filled) {
    // A laptop with a phone beside it, apart so neither has to mask the other.
    QPainterPath screen;
    screen.addRoundedRect(QRectF(1.5, 5, 12.5, 9.5), 1.5, 1.5);
    QPainterPath phone;
    phone.addRoundedRect(QRectF(16, 7.5, 6.5, 13), 1.6, 1.6);
    strokeOrFill(painter, screen, color, filled);
    strokeOrFill(painter, phone, color, filled);
    // The laptop's base is a plain stroke in both forms. It runs from 0.8 to 14.7, 0.7 past the
    // screen on each side, and ends before the phone's edge at 16.
    painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0.8, 17.8), QPointF(14.7, 17.8));
}

void paintRefresh(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(4.5, 4.5, 15, 15);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one
    // runs from 60 to 340 degrees, leaving an 80 degree gap on the right.
    painter.drawArc(circle, 60 * 16, 280 * 16);
    // The arrow head at the arc's open end (60 degrees).
    const QPointF tip(12 + 7.5 * qCos(qDegreesToRadians(60.0)),
                      12 - 7.5 * qSin(qDegreesToRadians(60.0)));
    // The tip comes to about (15.75, 5.5); the sine was subtracted because y grows downwards. Both
    // barbs are offsets from the tip, so they move with it if the arc changes.
    QPainterPath head;
    head.moveTo(tip + QPointF(-4.2, -1.6));
    head.lineTo(tip);
    head.lineTo(tip + QPointF(-1.2, 4.0));
    painter.drawPath(head);
}

void paintSpeedometer(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The upper half of a circle of radius 9 around (12, 14). It ends at (3, 14) and (21, 14),
    // where the two short lines carry the dial down.
    painter.drawArc(QRectF(3, 5, 18, 18), 0, 180 * 16);
    painter.drawLine(QPointF(3, 14), QPointF(3, 17));
    painter.drawLine(QPointF(21, 14), QPointF(21, 17));
    painter.drawLine(QPointF(12, 14), QPointF(16.5, 9.5));
    // The brush is set only now, for the hub at the needle's foot.
    painter.setBrush(color);
    painter.drawEllipse(QPointF(12, 14), 1.4, 1.4);
}

void paintPower(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // From 125 degrees the arc sweeps 290 to end at 55, leaving a 70 degree gap centred on the
    // top, through which the bar passes.
    painter.drawArc(QRectF(4, 4.5, 16, 16), 125 * 16, 290 * 16);
    painter.drawLine(QPointF(12, 2.5), QPointF(12, 11));
}

QPen linePen(const QColor& color) {
    return QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void paintChevron(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(9, 5.5);
    path.lineTo(15.5, 12);
    path.lineTo(9, 18.5);
    painter.drawPath(path);
}

void paintBackArrow(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(11, 5);
    path.lineTo(4, 12);
    path.lineTo(11, 19);
    // A second moveTo starts a separate stroke for the shaft; a lineTo would join it to the end of
    // the arrow head.
    path.moveTo(4.5, 12);
    path.lineTo(20, 12);
    painter.drawPath(path);
}

void paintPremium(QPainter& painter, const QColor& color) {
    // A rosette: a round seal over two ribbon tails.
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(12, 9.5), 6.5, 6.5);
    QPainterPath tails;
    // The tails begin and end about 6.5 units from the seal's centre, which is on its rim. The
    // path stays open so that no line crosses the seal.
    tails.moveTo(8.5, 15);
    tails.lineTo(7, 21.5);
    tails.lineTo(12, 19.5);
    tails.lineTo(17, 21.5);
    tails.lineTo(15.5, 15);
    painter.drawPath(tails);
    // Filling starts after the tails are drawn, because drawPath would fill even an open path with
    // the current brush.
    painter.setBrush(color);
    painter.drawEllipse(QPointF(12, 9.5), 2.4, 2.4);
}

void paintMegaphone(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    QPainterPath horn;
    horn.moveTo(3.5, 9.5);
    horn.lineTo(8, 9.5);
    horn.lineTo(17.5, 4.5);
    horn.lineTo(17.5, 19.5);
    horn.lineTo(8, 14.5);
    horn.lineTo(3.5, 14.5);
    horn.closeSubpath();
    painter.drawPath(horn);
    // The grip starts on the horn's lower edge at y 14.5, and the sound mark stands 3 units clear
    // of the mouth at x 17.5.
    painter.drawLine(QPointF(7.5, 14.5), QPointF(9, 20));
    painter.drawLine(QPointF(20.5, 10), QPointF(20.5, 14));
}

void paintSupport(QPainter& painter, const QColor& color) {
    // A headset: the band, two ear cups and the microphone arm.
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    // The band's ends fall at (4, 11.5) and (20, 11.5), inside the ear cups, whose tops are at 11,
    // so the parts join without a gap.
    painter.drawArc(QRectF(4, 3.5, 16, 16), 0, 180 * 16);
    painter.drawRoundedRect(QRectF(3, 11, 4, 6.5), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(17, 11, 4, 6.5), 1.5, 1.5);
    QPainterPath arm;
    // The arm leaves the right cup at the middle of its bottom edge: 17 + 4 / 2 = 19 across and 11
    // + 6.5 = 17.5 down.
    arm.moveTo(19, 17.5);
    arm.cubicTo(19, 20, 17, 21, 14, 21);
    painter.drawPath(arm);
    // Set after the arm, which would otherwise be filled as a shape. The dot reaches x 14.2 and so
    // covers the arm's end at 14.
    painter.setBrush(color);
    painter.drawEllipse(QPointF(13, 21), 1.2, 1.2);
}

void paintUpdate(QPainter& painter, const QColor& color) {
    // An arrow down into a tray.
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(12, 3.5), QPointF(12, 15));
    QPainterPath head;
    head.moveTo(7.5, 10.5);
    // The head's point is the shaft's lower end, so the two must move together.
    head.lineTo(12, 15);
    head.lineTo(16.5, 10.5);
    painter.drawPath(head);
    QPainterPath tray;
    tray.moveTo(4, 15.5);
    tray.lineTo(4, 20);
    tray.lineTo(20, 20);
    tray.lineTo(20, 15.5);
    painter.drawPath(tray);
}

void paintChart(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(4, 4), QPointF(4, 20));
    painter.drawLine(QPointF(4, 20), QPointF(20.5, 20));
    // The bars are strokes standing on y 16, 4 units above the axis, with heights 4, 8 and 5.5.
    painter.drawLine(QPointF(8.5, 16), QPointF(8.5, 12));
    painter.drawLine(QPointF(12.5, 16), QPointF(12.5, 8));
    painter.drawLine(QPointF(16.5, 16), QPointF(16.5, 10.5));
}

void paintCheckBadge(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    // A scalloped seal approximated by a twelve-pointed outline.
    QPainterPath seal;
    // Steps of 15 degrees from the top alternate radius 9 and 7.6: i = 0 gives (12, 3) and i = 1
    // about (13.97, 4.66). The 25th point, i = 24, lands on the first again, which closes the
    // outline without closeSubpath.
    for (int i = 0; i <= 24; ++i) {
        const double angle = qDegreesToRadians(i * 15.0 - 90);
        const double radius = i % 2 == 0 ? 9.0 : 7.6;
        const QPointF point(12 + radius * qCos(angle), 12 + radius * qSin(angle));
        if (i == 0) {
            seal.moveTo(point);
        } else {
            seal.lineTo(point);
        }
    }
    painter.drawPath(seal);
    QPainterPath mark;
    mark.moveTo(8.5, 12);
    mark.lineTo(11, 14.5);
    mark.lineTo(15.5, 9.5);
    painter.drawPath(mark);
}

void paintSync(QPainter& painter, const QColor& color) {
    // Two half arcs chasing each other.
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(4.5, 4.5, 15, 15);
    // The arcs cover 20 to 160 and 200 to 340 degrees, leaving 40 degree gaps at the left and
    // right for the arrow heads.
    painter.drawArc(circle, 20 * 16, 140 * 16);
    painter.drawArc(circle, 200 * 16, 140 * 16);
    QPainterPath heads;
    heads.moveTo(4, 7.5);
    heads.lineTo(5, 11.5);
    heads.lineTo(9, 10.5);
    // The second head is the first turned half a circle about (12, 12): each point (x, y) becomes
    // (24 - x, 24 - y), so (4, 7.5) gives (20, 16.5). A change to one needs the same change to the
    // other.
    heads.moveTo(20, 16.5);
    heads.lineTo(19, 12.5);
    heads.lineTo(15, 13.5);
    painter.drawPath(heads);
}

void paintSignOut(QPainter& painter, const QColor& color) {
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    QPainterPath door;
    // The door outline is left open on the right, so the arrow's shaft, from x 10 to 20.5, passes
    // out through it.
    door.moveTo(13, 4);
    door.lineTo(5, 4);
    door.lineTo(5, 20);
    door.lineTo(13, 20);
    painter.drawPath(door);
    painter.drawLine(QPointF(10, 12), QPointF(20.5, 12));
    QPainterPath head;
    head.moveTo(16.5, 8);
    head.lineTo(20.5, 12);
    head.lineTo(16.5, 16);
    painter.drawPath(head);
}

}  // namespace

// `filled` matters only for Bolt, Globe, Devices and Person; the other icons look the same either
// way. A rectangle that is not square stretches the icon, since width and height scale separately.
void paintIcon(QPainter& painter, Icon icon, const QRectF& rect, const QColor& color, bool filled) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // Scaling after the translation leaves the offset in the caller's units. For a 22 pixel
    // rectangle at (9, 9), the grid centre 12 lands on 9 + 12 * 22 / 24 = 20.
    painter.scale(rect.width() / kGrid, rect.height() / kGrid);
    switch (icon) {
        case Icon::Bolt:
            strokeOrFill(painter, boltPath(), color, filled);
            break;
        case Icon::Globe:
            paintGlobe(painter, color, filled);
            break;
        case Icon::Devices:
            paintDevices(painter, color, filled);
            break;
        case Icon::Person:
            // The head ends at y 12 and the shoulders begin at 14, so even with the strokes' 0.9
            // on each side a thin gap separates them.
            strokeOrFill(painter, personHead(), color, filled);
            strokeOrFill(painter, personBody(), color, filled);
            break;
        case Icon::Refresh:
            paintRefresh(painter, color);
            break;
        case Icon::Speedometer:
            paintSpeedometer(painter, color);
            break;
        case Icon::Shield: {
            // Solid whatever `filled` says, because the check mark is drawn on top in a
            // contrasting colour; ShieldOutline is the hollow form.
            strokeOrFill(painter, shieldPath(), color, true);
            // The check mark takes the button's fill: blue on a white shield, else white.
            const QColor check = color == QColor(Qt::white) ? palette::kAccent : QColor(Qt::white);
            painter.setPen(QPen(check, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            QPainterPath mark;
            mark.moveTo(8.5, 12);
            mark.lineTo(11, 14.5);
            mark.lineTo(15.5, 9.5);
            painter.drawPath(mark);
            break;
        }
        case Icon::Power:
            paintPower(painter, color);
            break;
        case Icon::ChevronRight:
            paintChevron(painter, color);
            break;
        case Icon::BackArrow:
            paintBackArrow(painter, color);
            break;
        case Icon::Premium:
            paintPremium(painter, color);
            break;
        case Icon::Megaphone:
            paintMegaphone(painter, color);
            break;
        case Icon::Support:
            paintSupport(painter, color);
            break;
        case Icon::Update:
            paintUpdate(painter, color);
            break;
        case Icon::Chart:
            paintChart(painter, color);
            break;
        case Icon::CheckBadge:
            paintCheckBadge(painter, color);
            break;
        case Icon::ShieldOutline:
            strokeOrFill(painter, shieldPath(), color, false);
            break;
        case Icon::Sync:
            paintSync(painter, color);
            break;
        case Icon::SignOut:
            paintSignOut(painter, color);
            break;
    }
    painter.restore();
}

// Renders one pixmap for the normal state and a muted one for the disabled state. Pixmaps need a
// running QGuiApplication, so this cannot be called during static initialization.
QIcon buttonIcon(Icon icon) {
    QIcon result;
    for (const auto& [mode, color] :
         {std::pair{QIcon::Normal, palette::kInk}, std::pair{QIcon::Disabled, palette::kMuted}}) {
        QPixmap pixmap(QSize(40, 40));
        // A ratio of 2 makes the 40 by 40 pixels count as 20 by 20 units, which is why the icon is
        // painted into a 20 by 20 rectangle yet fills the pixmap.
        pixmap.setDevicePixelRatio(2);
        // A new pixmap's contents are undefined, so it is cleared before the strokes go on.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintIcon(painter, icon, QRectF(0, 0, 20, 20), color);
        // Painting ends before the pixmap is handed to the icon, so that it is not copied while a
        // painter is still active on it.
        painter.end();
        result.addPixmap(pixmap, mode);
    }
    return result;
}

}  // namespace quorvane::ui::home
