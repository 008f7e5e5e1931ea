/*
 * Turns changes of the session, the connection and the tunnel closer into tray notices. The
 * handlers get no arguments, so each one compares the controller's present state or counter with
 * the value remembered from the previous signal and calls tell() for what is new. tell() is the
 * single way out: it passes the window's visibility to trayNotice and shows a notice if one comes
 * back. The session and the closer are connected for the notifier's whole life, while the
 * connection controller is exchanged through watchConnection.
 */
#include "features/tray/tray_notifier.h"

#include "core/connection_controller.h"
#include "core/session_controller.h"
#include "core/tunnel_closer.h"
#include "features/tray/tray_icon.h"

namespace quorvane::ui::tray {

// The remembered values start from the present state, so nothing that happened before construction
// counts as news: with closedCount() at 3 here, a later signal that still finds 3 says nothing.
TrayNotifier::TrayNotifier(TrayIcon& tray, core::SessionController& session,
                           core::TunnelCloser& closer, std::function<bool()> windowVisible,
                           QObject* parent)
    : QObject(parent),
      _tray(tray),
      _session(session),
      _closer(closer),
      _windowVisible(std::move(windowVisible)),
      _hadSession(session.session().has_value()),
      _wasForced(session.forceUpgradeRequired()),
      _closedSeen(closer.closedCount()),
      _closeFailuresSeen(closer.failureCount()) {
    connect(&session, &core::SessionController::changed, this, &TrayNotifier::_sessionChanged);
    connect(&closer, &core::TunnelCloser::changed, this, &TrayNotifier::_closerChanged);
}

TrayNotifier::~TrayNotifier() = default;

void TrayNotifier::tell(TrayEvent event, const QString& detail) {
    // Without a windowVisible function the window counts as hidden.
    if (const auto notice = trayNotice(event, detail, _windowVisible && _windowVisible())) {
        _tray.showNotice(notice->title, notice->text);
    }
}

void TrayNotifier::watchConnection(core::ConnectionController* connection,
                                   std::function<bool()> retrying) {
    // The old link goes first. Otherwise the former controller would still trigger
    // _connectionChanged, and watching the same one twice would run it twice per change.
    if (_connectionLink) {
        disconnect(_connectionLink);
    }
    _connection = connection;
    _retrying = std::move(retrying);
    _connectRunning = false;
    if (connection == nullptr) {
        return;
    }
    // Failures from before the watch are taken as already seen.
    _connectionFailuresSeen = connection->failureCount();
    _connectionLink = connect(connection, &core::ConnectionController::changed, this,
                              &TrayNotifier::_connectionChanged);
}

void TrayNotifier::_sessionChanged() {
    const bool hasSession = _session.session().has_value();
    const bool forced = _session.forceUpgradeRequired();
    // Signed out while hidden (a session the service ended, also the stored one at start): the
    // client can do nothing until the user opens the window. A start that simply finds nobody
    // signed in is no news.
    const bool lostSession = _hadSession && !hasSession;
    if (lostSession) {
        tell(TrayEvent::SignInNeeded,
             _session.noticeMessage().value_or(_session.errorMessage().value_or(QString())));
    }
    // Told when the flag rises, not while it stays set; it can be told again after it has cleared.
    if (forced && !_wasForced) {
        tell(TrayEvent::ForcedUpgrade);
    }
    _hadSession = hasSession;
    _wasForced = forced;
}

void TrayNotifier::_connectionChanged() {
    if (!_connection) {
        return;
    }
    const core::ConnectionController& connection = *_connection;
    if (connection.failureCount() != _connectionFailuresSeen) {
        // Stored before anything is told, so a failure met with the window open is used up and
        // does not return later as a tray notice. A count that moved by several gives one notice.
        _connectionFailuresSeen = connection.failureCount();
        const QString text = connection.errorMessage().value_or(QString());
        if (connection.globalModeBlocked()) {
            // Also a start at login in global mode: no connect was made, the user must choose.
            tell(TrayEvent::GlobalModeNeedsRights, text);
        } else if (text == core::ConnectionController::connectionLostText()) {
            // A drop left to the block's notice ends here: this branch is taken, so it cannot be
            // reported as a failed connect either.
            if (!(_dropBlocks && _dropBlocks())) {
                tell(TrayEvent::ConnectionDropped, text);
            }
        } else if (_connectRunning && !(_retrying && _retrying())) {
            tell(TrayEvent::ConnectFailed, text);
        } else if (!text.isEmpty() && !(_retrying && _retrying())) {
            tell(TrayEvent::ConnectionProblem, text);
        }
    }
    // Updated last, because the branches above need the value from the previous signal: a connect
    // that has just failed may no longer be busy. Disconnecting is busy too but is no connect, so
    // a failure during it becomes a ConnectionProblem.
    _connectRunning =
        connection.isBusy() && connection.snapshot().stage != core::ConnectionStage::disconnecting;
}

void TrayNotifier::_closerChanged() {
    if (_closer.closedCount() != _closedSeen) {
        _closedSeen = _closer.closedCount();
        tell(TrayEvent::ConnectionEndedSignedOut);
    }
    if (_closer.failureCount() != _closeFailuresSeen) {
        _closeFailuresSeen = _closer.failureCount();
        // Told once per stretch of failures, not at every retry.
        if (!_closeFailing) {
            tell(TrayEvent::DisconnectFailedSignedOut, _closer.errorMessage().value_or(QString()));
        }
    }
    // Set after the check above: while an error message stands, further failures are silent, and
    // once a signal finds it cleared the next failure is told again.
    _closeFailing = _closer.errorMessage().has_value();
}

}  // namespace quorvane::ui::tray
