#pragma once

#include <QString>
#include <optional>

// What the tray says while the window cannot: one notification per event, only while no window
// is visible (a visible window says it itself).
namespace quorvane::ui::tray {

enum class TrayEvent {
    // A connect (the user's, the tray's or the automatic one at start) ended without a connection.
    ConnectFailed,
    // A connection that was up ended without the user asking.
    ConnectionDropped,
    // Another failure of the connection controller (a disconnect, a status read).
    ConnectionProblem,
    // Nobody is signed in any more (or yet): the client needs the user.
    SignInNeeded,
    // The service asks for a newer version before the client may be used.
    ForcedUpgrade,
    // A connection that outlived its session was ended, or could not be.
    ConnectionEndedSignedOut,
    DisconnectFailedSignedOut,
    // An update finished downloading and was checked, or failed.
    UpdateReady,
    UpdateFailed,
    // A connect in global mode was not made: the core may not open its TUN interface here (the
    // detail says why and the way out).
    GlobalModeNeedsRights,
    // The network is blocked on purpose: after a drop, or found so at start.
    NetworkBlocked,
    NetworkBlockedSinceStart,
};

struct TrayNotice {
    QString title;
    QString text;
    bool operator==(const TrayNotice&) const = default;
};

// The notification for an event; `detail` is the text the window would show (already in Chinese).
// None while the window is visible.
std::optional<TrayNotice> trayNotice(TrayEvent event, const QString& detail, bool windowVisible);

}  // namespace quorvane::ui::tray
