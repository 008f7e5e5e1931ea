/*
 * Turns a pull past the top of a scroll area into a refresh request, shown by a round badge that
 * slides in from above. Mouse drags, seen on the viewport by eventFilter, and wheel steps in
 * wheelEvent both feed setPull, and release decides whether the pull went far enough. The content
 * itself stays put: a pull is only the number _pull, which placeIndicator turns into the badge's
 * position. The signal merely asks for a refresh; the badge stays out after a pull only while
 * setRefreshing(true) holds.
 */
#include "features/shell/pull_to_refresh.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "styles/app_theme.h"
#include "widgets/progress_ring.h"

namespace quorvane::ui::home {

namespace {

constexpr int kBadge = 40;
// A pull feels elastic: the page moves half as far as the pointer.
constexpr double kDragResistance = 0.5;
// Wheel and touchpad deltas come in eighths of a degree; a notch (120) pulls this far.
constexpr double kWheelNotch = 36;
// A wheel pull that stops short of the threshold springs back after this pause.
constexpr int kWheelSettleMs = 260;

// The white round badge that holds the spinner.
class Badge : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette::kLine, 1));
        painter.setBrush(Qt::white);
        // Half a pixel in on each side keeps the 1-wide outline, which is centred on the ellipse's
        // edge, from being cut off at the widget's border.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

}  // namespace

PullToRefresh::PullToRefresh(QWidget* content, QWidget* parent)
    : OverlayScrollArea(parent), _wheelSettle(new QTimer(this)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    setWidget(content);
    viewport()->installEventFilter(this);

    // A child of the scroll area rather than of the content, so it does not scroll with the page.
    _badge = new Badge(this);
    _badge->setFixedSize(kBadge, kBadge);
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(_badge);
    // 9 on each side of the 40 badge leaves 22, the size given to the ring.
    layout->setContentsMargins(9, 9, 9, 9);
    _spinner = new ProgressRing(22, palette::kAccent, 2.4, _badge);
    layout->addWidget(_spinner);
    _badge->hide();

    _wheelSettle->setSingleShot(true);
    _wheelSettle->setInterval(kWheelSettleMs);
    connect(_wheelSettle, &QTimer::timeout, this, [this] { release(); });
}

bool PullToRefresh::atTop() const {
    return verticalScrollBar()->value() <= verticalScrollBar()->minimum();
}

void PullToRefresh::setRefreshing(bool refreshing) {
    if (_refreshing == refreshing) {
        return;
    }
    _refreshing = refreshing;
    if (!refreshing) {
        _pull = 0;
    }
    placeIndicator();
}

// The ceiling is 72 * 1.5 = 108, and dragging back above the starting point gives 0, not a
// negative pull.
void PullToRefresh::setPull(double distance) {
    _pull = std::clamp(distance, 0.0, kThreshold * 1.5);
    placeIndicator();
}

void PullToRefresh::release() {
    // Read before _pull is cleared. The clearing comes before the signal, so a slot that calls
    // setRefreshing at once finds no old pull.
    const bool reached = _pull >= kThreshold;
    _pull = 0;
    if (reached && _pullEnabled && !_refreshing) {
        emit refreshRequested();
    }
    placeIndicator();
}

void PullToRefresh::placeIndicator() {
    const bool visible = _refreshing || _pull > 0;
    _badge->setVisible(visible);
    if (!visible) {
        return;
    }
    // At 72 the badge sits at -40 + 72 * 56 / 72 = 16; at 36 it is at -12, still partly out of
    // view. Pulling beyond 72 moves it no further.
    const double travel = _refreshing ? kThreshold : std::min(_pull, double(kThreshold));
    // The badge slides in from above the page and rests a little below its top edge.
    const int y = static_cast<int>(-kBadge + travel * (kBadge + 16) / kThreshold);
    _badge->move((width() - kBadge) / 2, y);
    _badge->raise();
}

void PullToRefresh::resizeEvent(QResizeEvent* event) {
    OverlayScrollArea::resizeEvent(event);
    placeIndicator();
}

void PullToRefresh::wheelEvent(QWheelEvent* event) {
    const QPoint pixels = event->pixelDelta();
    const double delta =
        !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * kWheelNotch;
    // Once a pull is under way, scrolling back down shortens it before the page scrolls again.
    if (_pullEnabled && !_refreshing && atTop() && (delta > 0 || _pull > 0)) {
        setPull(_pull + delta);
        // The wheel has no release of its own, so reaching the threshold counts as one: two
        // notches of 36 make 72. Short of that, each step restarts the pause.
        if (_pull >= kThreshold) {
            _wheelSettle->stop();
            release();
        } else {
            _wheelSettle->start();
        }
        event->accept();
        return;
    }
    OverlayScrollArea::wheelEvent(event);
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport()) {
        return OverlayScrollArea::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && atTop() && !_refreshing) {
                _dragging = true;
                _dragStartY = mouse->position().y();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (_dragging && (mouse->buttons() & Qt::LeftButton)) {
                // Measured from the press, not added up move by move; 144 pixels of pointer travel
                // give a pull of 72.
                setPull((mouse->position().y() - _dragStartY) * kDragResistance);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (_dragging) {
                _dragging = false;
                release();
            }
            break;
        default:
            break;
    }
    return OverlayScrollArea::eventFilter(watched, event);
}

}  // namespace quorvane::ui::home
