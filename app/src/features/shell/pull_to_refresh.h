#pragma once

#include "widgets/overlay_scroll_area.h"

class QTimer;

namespace quorvane::ui {
class ProgressRing;
}

namespace quorvane::ui::home {

// A vertical scroll area that refreshes when its content is pulled down past the top: with the
// mouse (dragging the page down while it is scrolled to the top) or the wheel and touchpad
// (scrolling further up while at the top). An indicator follows the pull and spins while the
// refresh runs.
class PullToRefresh : public OverlayScrollArea {
    Q_OBJECT
public:
    // How far the page has to be pulled, in logical pixels.
    static constexpr int kThreshold = 72;

    explicit PullToRefresh(QWidget* content, QWidget* parent = nullptr);

    // Shows the spinning indicator while a refresh runs, and hides it after.
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return _refreshing; }
    // Whether a refresh may start from a pull at all.
    void setEnabledPull(bool enabled) { _pullEnabled = enabled; }
    double pullDistance() const { return _pull; }
    ProgressRing* indicator() const { return _spinner; }

signals:
    void refreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool atTop() const;
    void setPull(double distance);
    void release();
    void placeIndicator();

    QWidget* _badge;
    ProgressRing* _spinner;
    QTimer* _wheelSettle;
    double _pull = 0;
    bool _refreshing = false;
    bool _pullEnabled = true;
    bool _dragging = false;
    double _dragStartY = 0;
};

}  // namespace quorvane::ui::home
