#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

namespace quorvane::ui {

class SnackOverlay;

// The text worth a snack message: the error wins over the notice; nothing when there is none or
// when it equals the last text shown.
struct FeedbackText {
    QString text;
    bool isError = false;
    bool operator==(const FeedbackText&) const = default;
};
std::optional<FeedbackText> feedbackText(const std::optional<QString>& errorMessage,
                                         const std::optional<QString>& noticeMessage,
                                         const std::optional<QString>& lastShown);

// Shows a controller's error or notice as a snack message once per distinct text. A screen keeps
// one for as long as it listens to the controller and calls show() at every notification.
class ControllerFeedback {
public:
    // How a message looks: none keeps the snack overlay's default look (the home shell); the
    // sign-in screen colours errors and notices.
    using Colour = std::function<std::optional<QColor>(const FeedbackText&)>;
    explicit ControllerFeedback(SnackOverlay& snacks, Colour colour = {});

    // Shows the message when there is a new one; returns it.
    std::optional<FeedbackText> show(const std::optional<QString>& errorMessage,
                                     const std::optional<QString>& noticeMessage);
    // For a screen that takes over from another in the middle of a notification: shows the
    // error and the notice the controller holds now, both, as the screen before had no time to.
    void showStanding(const std::optional<QString>& errorMessage,
                      const std::optional<QString>& noticeMessage);
    const std::optional<QString>& lastShown() const;
    // The user tries again: the outcome of the new attempt is told even when its text repeats
    // the last one shown.
    void newAttempt();

private:
    void _showText(const FeedbackText& feedback);

    SnackOverlay& _snacks;
    Colour _colour;
    std::optional<QString> _lastShown;
    // A notice already shown that the controller still holds. Controllers clear their error when
    // an operation starts but keep a notice until another operation replaces it, so without this
    // an old notice would come back between two errors.
    std::optional<QString> _standingNotice;
};

}  // namespace quorvane::ui
