/*
 * Holds the messenger and lifecycle for as long as the engine lives and lends them to the
 * application's entry, which start() runs after making sure the library is loaded.
 */
#include "engine/loader/app_engine.h"

namespace quorvane::loader {

AppEngine::AppEngine(QString libraryPath, QStringList arguments, QObject* parent)
    : QObject(parent),
      _arguments(std::move(arguments)),
      _library(std::move(libraryPath)),
      _messenger(std::make_unique<messenger::BinaryMessenger>()),
      _lifecycle(std::make_unique<AppLifecycle>()) {}

AppEngine::~AppEngine() = default;

bool AppEngine::load() {
    return _library.load();
}

QWidget* AppEngine::start() {
    if (!load()) {
        return nullptr;
    }
    AppEntryContext context;
    // Plain pointers: the engine keeps ownership.
    context.messenger = _messenger.get();
    context.lifecycle = _lifecycle.get();
    context.arguments = _arguments;
    return _library.createRoot(context);
}

}  // namespace quorvane::loader
