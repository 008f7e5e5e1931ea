#pragma once

#include <QStringList>

class QWidget;

namespace quorvane::messenger {
class BinaryMessenger;
}

namespace quorvane::loader {

class AppLifecycle;

// What the host hands the application library when it starts it. Both sides are built from
// this header; the version guards against a library from another build.
inline constexpr int kAppEntryVersion = 1;
inline constexpr const char* kAppEntrySymbol = "quorvane_app_main";

struct AppEntryContext {
    int version = kAppEntryVersion;
    // The one messenger of the process: the host serves channels on it, the application calls.
    messenger::BinaryMessenger* messenger = nullptr;
    // Activation and visibility of the host window.
    AppLifecycle* lifecycle = nullptr;
    // The host's command-line arguments without the program name.
    QStringList arguments;
};

// The application library's entry: builds the application and returns its root widget, which
// the caller owns; null when the application cannot start.
using AppEntryFunction = QWidget* (*)(const AppEntryContext* context);

}  // namespace quorvane::loader

// Declared by the application library as:
//   extern "C" Q_DECL_EXPORT QWidget* quorvane_app_main(const quorvane::loader::AppEntryContext*);
