#include "widgets/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QWidget>

namespace quorvane::ui {

namespace {

// Focus that comes back to where it was without the user choosing a control.
bool isFocusReturning(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

class FocusRingTracker : public QObject {
public:
    using QObject::QObject;

    const QWidget* keyboardFocused() const { return _keyboardFocused.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            forgetOnClick(static_cast<QWidget*>(watched));
            return false;
        }
        if (event->type() != QEvent::FocusIn) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (isKeyboardFocusReason(reason)) {
            _keyboardFocused = widget;
        } else if (!isFocusReturning(reason) || _keyboardFocused != widget) {
            _keyboardFocused = nullptr;
        }
        // The event reaches the widget after this, so it repaints with the new state.
        widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, _keyboardFocused == widget);
        return false;
    }

private:
    // Clicking the control that already holds keyboard focus moves no focus, but the user has
    // gone over to the mouse: its ring goes as it would for a control focused by the click.
    void forgetOnClick(QWidget* clicked) {
        QWidget* focused = _keyboardFocused.data();
        if (focused == nullptr || (clicked != focused && !focused->isAncestorOf(clicked))) {
            return;
        }
        _keyboardFocused = nullptr;
        focused->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
        focused->update();
    }

    QPointer<QWidget> _keyboardFocused;
};

QPointer<FocusRingTracker>& tracker() {
    static QPointer<FocusRingTracker> instance;
    return instance;
}

}  // namespace

bool isKeyboardFocusReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

void installFocusRingTracker() {
    QCoreApplication* application = QCoreApplication::instance();
    if (tracker() != nullptr || application == nullptr) {
        return;
    }
    // Owned by the application, so it goes with it.
    tracker() = new FocusRingTracker(application);
    application->installEventFilter(tracker());
}

bool showsFocusRing(const QWidget* widget) {
    const QWidget* target = widget;
    while (target->focusProxy() != nullptr) {
        target = target->focusProxy();
    }
    return tracker() != nullptr && target->hasFocus() && tracker()->keyboardFocused() == target;
}

}  // namespace quorvane::ui
