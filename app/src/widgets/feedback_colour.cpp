/*
 * Picks the snack colour from the error flag alone; it never returns none.
 */
#include "widgets/feedback_colour.h"

#include "styles/app_theme.h"

namespace quorvane::ui {

std::optional<QColor> feedbackKindColour(const FeedbackText& feedback) {
    return feedback.isError ? palette::kInk : palette::kSuccess;
}

}  // namespace quorvane::ui
