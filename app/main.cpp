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
    // Arguments are handed on by the host; the application has no options of its own.
    quorvane::ui::registerPlatformImplementations();
    quorvane::ui::QuorvaneAppOptions options;
    options.lifecycle = context->lifecycle;
    options.messenger = context->messenger;
    return new quorvane::ui::QuorvaneApp(std::move(options));
}
