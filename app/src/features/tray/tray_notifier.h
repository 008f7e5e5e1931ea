#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "features/tray/tray_notices.h"

namespace quorvane::core {
class ConnectionController;
class SessionController;
class TunnelCloser;
}  // namespace quorvane::core

namespace quorvane::ui::tray {

class TrayIcon;

// The window's voice while it is hidden: listens to the controllers itself and turns each event
// the window would have shown (a failed connect, a dropped connection, a sign-in that is needed,
// a forced upgrade, a connection ended or kept after the session, an update) into one tray
// notification, and only while no window is visible.
class TrayNotifier : public QObject {
    Q_OBJECT
public:
    TrayNotifier(TrayIcon& tray, core::SessionController& session, core::TunnelCloser& closer,
                 std::function<bool()> windowVisible, QObject* parent = nullptr);
    ~TrayNotifier() override;

    // The connection controller of the signed-in period, or none between periods. While
    // `retrying` says so, failed connects are tries of a reconnect, told when it ends instead.
    void watchConnection(core::ConnectionController* connection,
                         std::function<bool()> retrying = {});
    // An event heard elsewhere (the update card).
    void tell(TrayEvent event, const QString& detail = {});
    // Whether the host blocks the network when a connection drops: the block's own notice then
    // says the connection dropped, and the drop is not told a second time.
    void setDropBlocksNetwork(std::function<bool()> dropBlocks) {
        _dropBlocks = std::move(dropBlocks);
    }

private:
    void _sessionChanged();
    void _connectionChanged();
    void _closerChanged();

    TrayIcon& _tray;
    core::SessionController& _session;
    core::TunnelCloser& _closer;
    std::function<bool()> _windowVisible;

    bool _hadSession = false;
    bool _wasForced = false;
    QPointer<core::ConnectionController> _connection;
    QMetaObject::Connection _connectionLink;
    std::function<bool()> _retrying;
    std::function<bool()> _dropBlocks;
    quint64 _connectionFailuresSeen = 0;
    bool _connectRunning = false;
    quint64 _closedSeen = 0;
    quint64 _closeFailuresSeen = 0;
    bool _closeFailing = false;
};

}  // namespace quorvane::ui::tray
