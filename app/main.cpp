// The application library's entry: the host loads this library from its data folder and calls
// quorvane_app_main once to get the window content.
#include <QWidget>

#include "app.h"
#include "engine/loader/app_entry.h"

extern "C" Q_DECL_EXPORT QWidget* quorvane_app_main(
    const quorvane::loader::AppEntryContext* context) {
    if (context == nullptr || context->version != quorvane::loader::kAppEntryVersion) {
        return nullptr;
    }
    quorvane::ui::registerPlatformImplementations();
    quorvane::ui::QuorvaneAppOptions options;
    options.lifecycle = context->lifecycle;
    options.messenger = context->messenger;
    // The one argument the application reads: the elevated copy the client started for global
    // mode connects in that mode once.
    options.connectGlobalOnStart = context->arguments.contains(QStringLiteral("--connect-global"));
    return new quorvane::ui::QuorvaneApp(std::move(options));
}
