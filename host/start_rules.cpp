#include "host/start_rules.h"

#include "engine/platform/autostart_entry.h"
#include "host/tunnel/tun_access.h"

namespace quorvane::host {

namespace {

bool StartedAtLogin(const QStringList& arguments) {
    return arguments.contains(QString::fromLatin1(platform::kAutostartArgument));
}

}  // namespace

bool StartsHidden(const QStringList& arguments, const std::function<bool()>& trayAvailable) {
    // Asking the desktop for its notification area is a round trip: only a start at login needs
    // the answer before the first frame.
    return StartedAtLogin(arguments) && trayAvailable();
}

bool AsksFirstToComeForward(const QStringList& arguments) {
    return !StartedAtLogin(arguments) && !TakesOverFromFirst(arguments);
}

bool TakesOverFromFirst(const QStringList& arguments) {
    return arguments.contains(QString::fromLatin1(tunnel::kTakeOverArgument));
}

}  // namespace quorvane::host
