#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "widgets/controller_feedback.h"

class QLabel;
class QPushButton;

namespace quorvane::core {
class SessionController;
}

namespace quorvane::ui {

class HeroCard;
class SnackOverlay;

// Stands in for the home shell and the forced update screen until they exist: it says which
// state the application is in, offers signing out, and shows the controller's feedback once.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Home, ForcedUpdate };

    PlaceholderPage(Kind kind, core::SessionController& controller, SnackOverlay& snacks,
                    QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    HeroCard* hero() const { return _hero; }
    QPushButton* signOutButton() const { return _signOut; }

    void sync();

private:
    void _handleControllerFeedback();

    Kind _kind;
    core::SessionController& _controller;
    HeroCard* _hero = nullptr;
    QPushButton* _signOut = nullptr;
    ControllerFeedback _feedback;
};

}  // namespace quorvane::ui
