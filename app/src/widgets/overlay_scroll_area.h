#pragma once

#include <QScrollArea>

class QScrollBar;

namespace quorvane::ui {

// A scroll area whose vertical scroll bar floats over the right edge of the content instead of
// taking layout width, so nothing narrows or re-wraps when a page starts to scroll. The bar shows
// only while there is something to scroll; wheel, keys and focus changes scroll as usual.
class OverlayScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit OverlayScrollArea(QWidget* parent = nullptr);

    // The bar the user sees and drags; verticalScrollBar() stays the area's own (hidden) bar.
    QScrollBar* overlayScrollBar() const { return _overlay; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncOverlay();

    QScrollBar* _overlay;
};

}  // namespace quorvane::ui
