#pragma once

#include <QList>
#include <QWidget>

#include "core/models.h"

class QPushButton;

class QLabel;

namespace quorvane::core {
class ConnectionController;
class DesktopController;
class NetworkGuard;
class SessionController;
}  // namespace quorvane::core

namespace quorvane::ui {
class HeroCard;
class SectionCard;
class StatusPill;
}  // namespace quorvane::ui

namespace quorvane::ui::home {
class ActionTile;
class LabeledDropdown;
class PageStack;
class ToggleSwitch;
}  // namespace quorvane::ui::home

namespace quorvane::ui::settings {

// The user's own page ("我的"): the account at a glance, the secondary connection preferences,
// the application's state, the ways to the plans, notices, update and diagnostics pages, and
// signing out. It keeps no state of its own; sync() sets everything from the controllers and
// the dashboard. The pages it opens go on top of the shell with the values of that moment.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    SettingsScreen(core::SessionController& session, core::ConnectionController& connection,
                   core::DesktopController& desktop, home::PageStack& pages,
                   QWidget* parent = nullptr);

    // The host's network block, shown beside its switch and on the diagnostics page; none: the
    // switch cannot be used.
    void setNetworkGuard(const core::NetworkGuard* guard) { _networkGuard = guard; }

    // While `signingOut`, the sign-out button waits.
    void sync(const core::DashboardState& dashboard, bool signingOut = false);

    HeroCard* hero() const { return _hero; }
    // The hero's pills, then the application state's pills, in order.
    const QList<StatusPill*>& heroPills() const { return _heroPills; }
    const QList<StatusPill*>& statePills() const { return _statePills; }
    home::ActionTile* plansTile() const { return _plansTile; }
    home::ActionTile* noticesTile() const { return _noticesTile; }
    home::ActionTile* supportTile() const { return _supportTile; }
    home::ActionTile* updateTile() const { return _updateTile; }
    home::ActionTile* diagnosticsTile() const { return _diagnosticsTile; }
    home::LabeledDropdown* protocolDropdown() const { return _protocol; }
    home::LabeledDropdown* proxyModeDropdown() const { return _proxyMode; }
    home::ToggleSwitch* failoverSwitch() const { return _failover; }
    // The desktop settings: start at login, connect on start, hide to tray; with the line
    // beneath each title.
    home::ToggleSwitch* autostartSwitch() const { return _autostart; }
    home::ToggleSwitch* autoConnectSwitch() const { return _autoConnect; }
    home::ToggleSwitch* hideToTraySwitch() const { return _hideToTray; }
    home::ToggleSwitch* autoReconnectSwitch() const { return _autoReconnect; }
    home::ToggleSwitch* blockOnDropSwitch() const { return _blockOnDrop; }
    QLabel* blockOnDropNote() const { return _blockOnDropNote; }
    QLabel* autostartNote() const { return _autostartNote; }
    // Whether global mode can run here, and why not.
    QLabel* globalModeNote() const { return _globalModeNote; }
    QLabel* autoConnectNote() const { return _autoConnectNote; }
    QLabel* hideToTrayNote() const { return _hideToTrayNote; }
    QPushButton* signOutButton() const { return _signOut; }

signals:
    // "检查更新" was chosen; whoever shows the pages opens the update page on top.
    void updateRequested();
    // "退出登录" was pressed; whoever owns the connection ends it before the session goes.
    void signOutRequested();

private:
    void _openPlans();
    void _openNotices();
    void _openDiagnostics();

    core::SessionController& _session;
    core::ConnectionController& _connection;
    core::DesktopController& _desktop;
    home::PageStack& _pages;

    HeroCard* _hero = nullptr;
    QList<StatusPill*> _heroPills;
    QList<StatusPill*> _statePills;
    home::ActionTile* _plansTile = nullptr;
    home::ActionTile* _noticesTile = nullptr;
    home::ActionTile* _supportTile = nullptr;
    home::ActionTile* _updateTile = nullptr;
    home::ActionTile* _diagnosticsTile = nullptr;
    home::LabeledDropdown* _protocol = nullptr;
    home::LabeledDropdown* _proxyMode = nullptr;
    home::ToggleSwitch* _failover = nullptr;
    home::ToggleSwitch* _autostart = nullptr;
    home::ToggleSwitch* _autoConnect = nullptr;
    home::ToggleSwitch* _hideToTray = nullptr;
    home::ToggleSwitch* _autoReconnect = nullptr;
    home::ToggleSwitch* _blockOnDrop = nullptr;
    QLabel* _blockOnDropNote = nullptr;
    const core::NetworkGuard* _networkGuard = nullptr;
    QLabel* _autostartNote = nullptr;
    QLabel* _globalModeNote = nullptr;
    QLabel* _autoConnectNote = nullptr;
    QLabel* _hideToTrayNote = nullptr;
    QLabel* _autoReconnectNote = nullptr;
    QPushButton* _signOut = nullptr;
};

}  // namespace quorvane::ui::settings
