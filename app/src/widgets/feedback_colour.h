#pragma once

#include <QColor>
#include <optional>

#include "widgets/controller_feedback.h"

namespace quorvane::ui {

// The look of screens that tell errors from notices: errors on dark navy, notices on green.
// Pass it to ControllerFeedback; screens that keep the snack's default look pass nothing.
std::optional<QColor> feedbackKindColour(const FeedbackText& feedback);

}  // namespace quorvane::ui
