#pragma once

#include <QMargins>
#include <QWidget>

#include "widgets/surface_shadow.h"

class QVBoxLayout;

namespace quorvane::ui {

// The theme's plain card: white, rounded, flat. Children go into its vertical layout.
class Card : public QWidget, public ShadowPainter {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, const QMargins& padding = QMargins(22, 22, 22, 22));

    QVBoxLayout* body() const { return _body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _body;
};

// Centres a column of at most `maxWidth` in the available space, both ways; with `scrollable`
// the column scrolls when it is taller than the space.
QWidget* centeredColumn(QWidget* column, int maxWidth, const QMargins& padding, bool scrollable);

}  // namespace quorvane::ui
