#pragma once

#include <Qt>

class QWidget;

namespace quorvane::ui {

// Focus rings as desktop users expect them: a control shows its ring only while it holds focus
// that came from the keyboard (Tab, Backtab or a shortcut), never after a click and never when
// the program moves the focus itself. One tracker watches every focus change of the application:
//
// - Stock Qt controls follow the rule through the style, which draws focus frames only after a
//   keyboard focus change; the tracker keeps each window's Qt::WA_KeyboardFocusChange in step.
// - A widget that paints its own ring opts in with two lines: installFocusRingTracker() in its
//   constructor (so it works on any host, also without the application root), and the ring drawn
//   only when showsFocusRing(this) holds, in place of hasFocus().
//
// Text fields are the exception on purpose: their focused border marks where typing goes, so it
// shows whatever moved the focus there.
void installFocusRingTracker();

// Whether the widget (or the widget it hands its focus to) holds focus that came from the
// keyboard; regaining it with its window, or after a popup closed, keeps the ring it had.
bool showsFocusRing(const QWidget* widget);

bool isKeyboardFocusReason(Qt::FocusReason reason);

}  // namespace quorvane::ui
