/*
 * Builds a label fixed to plain text, so markup in a caller's string shows literally, and leaves
 * its look to styleLabel.
 */
#include "widgets/labels.h"

#include <QLabel>

namespace quorvane::ui {

QLabel* makeLabel(const QString& text, TextRole role, std::optional<Weight> weight,
                  std::optional<QColor> color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    styleLabel(label, role, weight, color);
    return label;
}

}  // namespace quorvane::ui
