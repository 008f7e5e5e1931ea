#pragma once

#include <QWidget>

namespace quorvane::ui {

class HeroCard;
class ProgressRing;

// Shown while the stored sign-in is being restored. It has no controls.
class BootstrapScreen : public QWidget {
    Q_OBJECT
public:
    explicit BootstrapScreen(QWidget* parent = nullptr);

    HeroCard* hero() const { return _hero; }
    ProgressRing* progress() const { return _progress; }

private:
    HeroCard* _hero;
    ProgressRing* _progress;
};

}  // namespace quorvane::ui
