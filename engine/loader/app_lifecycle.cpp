/*
 * Turns window events into a single optional state and a signal for each change. The window
 * methods choose the next state from the current one, and moveTo stores and announces it. First
 * activation, loss of focus and renewed activation, for example, give Active, Inactive, Resumed.
 */
#include "engine/loader/app_lifecycle.h"

namespace quorvane::loader {

const char* lifecycleStateName(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::Active:
            return "active";
        case AppLifecycleState::Inactive:
            return "inactive";
        case AppLifecycleState::Hidden:
            return "hidden";
        case AppLifecycleState::Resumed:
            return "resumed";
    }
    return "unknown";
}

AppLifecycle::AppLifecycle(QObject* parent) : QObject(parent) {}

void AppLifecycle::windowActivated() {
    if (!_state.has_value()) {
        moveTo(AppLifecycleState::Active);
    } else if (*_state == AppLifecycleState::Inactive || *_state == AppLifecycleState::Hidden) {
        moveTo(AppLifecycleState::Resumed);
    }
}

void AppLifecycle::windowDeactivated() {
    // An empty optional equals no state, so losing focus before the first activation changes
    // nothing.
    if (_state == AppLifecycleState::Active || _state == AppLifecycleState::Resumed) {
        moveTo(AppLifecycleState::Inactive);
    }
}

void AppLifecycle::windowHidden() {
    moveTo(AppLifecycleState::Hidden);
}

void AppLifecycle::windowShown() {
    // Shown again but not yet focused; the activation that usually follows resumes it.
    if (_state == AppLifecycleState::Hidden) {
        moveTo(AppLifecycleState::Inactive);
    }
}

void AppLifecycle::moveTo(AppLifecycleState state) {
    if (_state == state) {
        return;
    }
    // Stored before the signal, so a directly connected slot that calls state() already sees the
    // new value.
    _state = state;
    emit stateChanged(state);
}

}  // namespace quorvane::loader
