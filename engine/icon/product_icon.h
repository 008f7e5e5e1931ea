#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The product's mark, drawn in code so the host's window and the application's tray icon share
// one drawing: a rounded square in a colour gradient with a white ring and tail.
namespace quorvane::icon {

struct ProductIconColors {
    QColor top;
    QColor bottom;
};

// The blue of the program's icon (the same as the Windows icon resource).
ProductIconColors brandColors();

QPixmap drawProductIcon(int size, const ProductIconColors& colors);
// Offered at the usual sizes (16 to 128 pixels) and drawn at any, each when first asked for.
QIcon productIcon(const ProductIconColors& colors);

}  // namespace quorvane::icon
