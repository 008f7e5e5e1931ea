/*
 * Draws the theme's rounded card and builds the holder that centres a page column. A card paints
 * its own fill first and then the shadows cast inside it, while its children sit in the body
 * layout inset by the padding. centeredColumn returns a widget without a parent, so the caller has
 * to place it or delete it.
 */
#include "widgets/card.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "styles/app_theme.h"
#include "widgets/overlay_scroll_area.h"

namespace quorvane::ui {

Card::Card(QWidget* parent, const QMargins& padding)
    : QWidget(parent), _body(new QVBoxLayout(this)) {
    _body->setContentsMargins(padding);
    _body->setSpacing(0);
}

void Card::paintEvent(QPaintEvent*) {
    const CardTheme& style = appTheme().card;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), style.cornerRadius, style.cornerRadius);
    painter.fillPath(shape, style.color);
    // The clip keeps shadows from spilling past the rounded corners.
    painter.setClipPath(shape);
    paintCasterShadows(this, painter);
}

QWidget* centeredColumn(QWidget* column, int maxWidth, const QMargins& padding, bool scrollable) {
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(padding);
    grid->setSpacing(0);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretchable empty rows and columns around the column keep it in the middle.
    grid->addWidget(column, 1, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    // The middle takes nearly all the width until the column reaches maxWidth; the two sides then
    // share the rest equally.
    grid->setColumnStretch(1, 1000);
    grid->setColumnStretch(2, 1);
    if (!scrollable) {
        return holder;
    }
    // The bar floats over the padding, so the column keeps its width when scrolling starts.
    auto* scroll = new OverlayScrollArea;
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    scroll->setWidget(holder);
    // The type selector keeps this rule off other kinds of control inside the column.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    return scroll;
}

}  // namespace quorvane::ui
