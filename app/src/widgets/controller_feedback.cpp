/*
 * Turns a controller's error and notice into snack messages and remembers which texts were shown.
 * show() filters the pair through feedbackText and the standing notice, while showStanding() skips
 * both checks and only records the result. Both hand the text to _showText. The overlay is held by
 * reference, so it must outlive this object.
 */
#include "widgets/controller_feedback.h"

#include "widgets/snack_overlay.h"

namespace quorvane::ui {

std::optional<FeedbackText> feedbackText(const std::optional<QString>& errorMessage,
                                         const std::optional<QString>& noticeMessage,
                                         const std::optional<QString>& lastShown) {
    const std::optional<QString>& message = errorMessage ? errorMessage : noticeMessage;
    if (!message.has_value() || message == lastShown) {
        return std::nullopt;
    }
    return FeedbackText{*message, errorMessage.has_value()};
}

ControllerFeedback::ControllerFeedback(SnackOverlay& snacks, Colour colour)
    : _snacks(snacks), _colour(std::move(colour)) {}

std::optional<FeedbackText> ControllerFeedback::show(const std::optional<QString>& errorMessage,
                                                     const std::optional<QString>& noticeMessage) {
    // A notice that changed or went away no longer holds back its old text.
    if (noticeMessage != _standingNotice) {
        _standingNotice.reset();
    }
    std::optional<FeedbackText> feedback = feedbackText(errorMessage, noticeMessage, _lastShown);
    // Say notice N is shown, then error E. When E clears and N remains, feedbackText offers N
    // because the last text is E, and this check drops it.
    if (!feedback.has_value() || (!feedback->isError && feedback->text == _standingNotice)) {
        return std::nullopt;
    }
    _lastShown = feedback->text;
    if (!feedback->isError) {
        _standingNotice = feedback->text;
    }
    _showText(*feedback);
    return feedback;
}

void ControllerFeedback::showStanding(const std::optional<QString>& errorMessage,
                                      const std::optional<QString>& noticeMessage) {
    if (errorMessage.has_value()) {
        _showText(FeedbackText{*errorMessage, true});
        _lastShown = errorMessage;
    }
    if (noticeMessage.has_value() && noticeMessage != errorMessage) {
        _showText(FeedbackText{*noticeMessage, false});
        _standingNotice = noticeMessage;
        // When both were shown, the error stays the last text because feedbackText prefers it, so
        // show() with the same pair stays silent.
        if (!errorMessage.has_value()) {
            _lastShown = noticeMessage;
        }
    }
}

void ControllerFeedback::_showText(const FeedbackText& feedback) {
    // A missing callback and one that returns none both give the default look.
    const std::optional<QColor> colour = _colour ? _colour(feedback) : std::nullopt;
    if (colour.has_value()) {
        _snacks.showMessage(feedback.text, *colour);
    } else {
        _snacks.showMessage(feedback.text);
    }
}

void ControllerFeedback::newAttempt() {
    _lastShown.reset();
}

const std::optional<QString>& ControllerFeedback::lastShown() const {
    return _lastShown;
}

}  // namespace quorvane::ui
