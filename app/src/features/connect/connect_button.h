#pragma once

#include <QAbstractButton>

#include "features/connect/connect_rules.h"

class QVariantAnimation;

namespace quorvane::ui::connect {

// The connect page's round button: a 188-unit circle with a 10-unit ring, an icon above the
// label, and three looks (connected, disabled, ready) that blend into each other. Only the
// circle takes clicks; Space and Enter press it from the keyboard.
class ConnectButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 188;
    static constexpr int kRing = 10;
    static constexpr int kAnimationMs = 220;
    // Room around the circle for its shadow.
    static constexpr int kShadowMargin = 30;

    explicit ConnectButton(QWidget* parent = nullptr);

    // Without an action the button ignores clicks and keys but stays enabled, so keyboard focus
    // stays on it while a connection is being made (a disabled widget hands its focus on).
    void setInteractive(bool interactive);
    bool isInteractive() const { return _interactive; }

    // Sets the look to move to; the change animates unless the button is not yet shown.
    void setLook(ConnectLook look);
    ConnectLook look() const { return _look; }
    // The colours drawn right now (mid-animation they are a blend).
    ConnectLookColors currentColors() const { return _current; }
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF circleRect() const;

    ConnectLook _look = ConnectLook::Disabled;
    bool _interactive = true;
    ConnectLookColors _from;
    ConnectLookColors _to;
    ConnectLookColors _current;
    QVariantAnimation* _animation;
};

}  // namespace quorvane::ui::connect
