#include "host/start_rules.h"

#include "engine/platform/autostart_entry.h"

namespace quorvane::host {

namespace {

bool StartedAtLogin(const QStringList& arguments) {
    return arguments.contains(QString::fromLatin1(platform::kAutostartArgument));
}

}  // namespace

bool StartsHidden(const QStringList& arguments, bool trayAvailable) {
    return trayAvailable && StartedAtLogin(arguments);
}

bool AsksFirstToComeForward(const QStringList& arguments) {
    return !StartedAtLogin(arguments);
}

}  // namespace quorvane::host
