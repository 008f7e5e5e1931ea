#pragma once

#include <QObject>
#include <optional>

#include "engine/engine_export.h"

namespace quorvane::loader {

// What the application hears about its window.
enum class AppLifecycleState {
    Active,    // the window became active for the first time
    Inactive,  // shown, but another window has the focus
    Hidden,    // minimised or hidden
    Resumed,   // shown and active again after having been inactive or hidden
};

const char* lifecycleStateName(AppLifecycleState state);

// Turns the window's activation and visibility changes into lifecycle notifications. The host
// reports what happens to its window; the application listens to stateChanged. Only real
// changes are reported.
class QUORVANE_ENGINE_API AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QObject* parent = nullptr);

    std::optional<AppLifecycleState> state() const { return _state; }

    void windowActivated();
    void windowDeactivated();
    void windowHidden();
    void windowShown();

signals:
    void stateChanged(quorvane::loader::AppLifecycleState state);

private:
    void moveTo(AppLifecycleState state);

    std::optional<AppLifecycleState> _state;
};

}  // namespace quorvane::loader
