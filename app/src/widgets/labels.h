#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "styles/app_theme.h"

class QLabel;
class QWidget;

namespace quorvane::ui {

// A wrapping plain-text label in a text role of the theme; weight and colour may be overridden
// (the role's own colour otherwise). Labels only show text: they take no clicks or selection.
QLabel* makeLabel(const QString& text, TextRole role, std::optional<Weight> weight = std::nullopt,
                  std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

}  // namespace quorvane::ui
