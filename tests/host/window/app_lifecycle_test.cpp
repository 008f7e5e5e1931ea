/*
 * Feeds sequences of window events to an AppLifecycle and compares the states it emits with those
 * expected. One table drives it all: each row is replayed on a new object, and the signal's values
 * are collected in order.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "engine/loader/app_lifecycle.h"

namespace quorvane::loader {
namespace {

// What the window does, and what the application hears.
TEST(AppLifecycle, TurnsWindowChangesIntoNotifications) {
    using S = AppLifecycleState;
    enum Event { Activate, Deactivate, Hide, Show };
    struct Row {
        const char* what;
        std::vector<Event> events;
        std::vector<S> heard;
    };
    // Only the first activation is heard as Active, later ones as Resumed. In the minimised row,
    // Show after Hide gives Inactive, since the window is visible but has no focus yet, and the
    // Activate after it gives Resumed.
    const std::vector<Row> rows = {
        {"first activation", {Activate}, {S::Active}},
        {"shown before activation says nothing", {Show, Activate}, {S::Active}},
        {"focus lost and back",
         {Activate, Deactivate, Activate},
         {S::Active, S::Inactive, S::Resumed}},
        {"minimised and restored",
         {Activate, Deactivate, Hide, Show, Activate},
         {S::Active, S::Inactive, S::Hidden, S::Inactive, S::Resumed}},
        {"restored straight into focus",
         {Activate, Hide, Activate},
         {S::Active, S::Hidden, S::Resumed}},
        {"repeats are not reported",
         {Activate, Activate, Deactivate, Deactivate, Hide, Hide},
         {S::Active, S::Inactive, S::Hidden}},
        {"deactivation while hidden says nothing",
         {Activate, Hide, Deactivate},
         {S::Active, S::Hidden}},
    };
    for (const Row& row : rows) {
        // A new object for each row, because whether an activation is the first depends on what
        // came before.
        AppLifecycle lifecycle;
        std::vector<S> heard;
        QObject::connect(&lifecycle, &AppLifecycle::stateChanged,
                         [&heard](S state) { heard.push_back(state); });
        for (const Event event : row.events) {
            switch (event) {
                case Activate:
                    lifecycle.windowActivated();
                    break;
                case Deactivate:
                    lifecycle.windowDeactivated();
                    break;
                case Hide:
                    lifecycle.windowHidden();
                    break;
                case Show:
                    lifecycle.windowShown();
                    break;
            }
        }
        EXPECT_EQ(heard, row.heard) << row.what;
        // An empty vector has no back(), so the state is compared only when something was heard.
        if (!heard.empty()) {
            EXPECT_EQ(lifecycle.state(), heard.back()) << row.what;
        }
    }
}

}  // namespace
}  // namespace quorvane::loader
