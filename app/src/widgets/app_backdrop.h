#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <array>
#include <vector>

#include "widgets/surface_shadow.h"

namespace quorvane::ui {

// Where the backdrop's soft glows sit for a page of the given size.
struct BackdropGlow {
    QRectF bounds;
    QColor color;  // at the centre; fades to transparent at the rim
};
std::array<BackdropGlow, 3> backdropGlows(const QSizeF& size);

// The ruled lines of a page of the given size, one every kRuleSpacing units from the top, each
// placed on whole device pixels and equally thick at the given device pixel ratio.
std::vector<QRectF> backdropRules(const QSizeF& size, double devicePixelRatio);

// The page background behind a screen: a pale diagonal gradient, three soft glows and a faint
// horizontal ruling, with the screen's content on top filling it.
class AppBackdrop : public QWidget, public ShadowPainter {
    Q_OBJECT
public:
    explicit AppBackdrop(QWidget* content = nullptr, QWidget* parent = nullptr);

    // The backdrop takes ownership; the previous content is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return _content; }

    static constexpr int kRuleSpacing = 42;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> _content;
};

}  // namespace quorvane::ui
