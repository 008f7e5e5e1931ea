#pragma once

#include <QWidget>

#include "core/models.h"
#include "features/connect/connect_rules.h"

class QLabel;
class QPushButton;

namespace quorvane::core {
class ConnectionController;
class SessionController;
}  // namespace quorvane::core

namespace quorvane::ui {
class HeroCard;
class MetricCard;
class SectionCard;
}  // namespace quorvane::ui

namespace quorvane::ui::home {
class LabeledDropdown;
class ModeSelector;
}  // namespace quorvane::ui::home

namespace quorvane::ui::connect {

class ConnectButton;
class GlobalModeNoticeView;
using home::LabeledDropdown;
using home::ModeSelector;

// What the home shell hands the connect page at every rebuild.
struct ConnectScreenInputs {
    core::DashboardState dashboard;
    bool fingerprintReady = false;
    bool deviceRegistered = false;
    // The last connection failure, while it stands.
    std::optional<QString> connectionError;
    bool fingerprintFailed = false;
    // The host keeps the network blocked on purpose, since this run began or since a drop; and
    // a restore asked for is under way.
    bool networkBlocked = false;
    bool networkBlockedSinceStart = false;
    bool restoringNetwork = false;
};

// The round button's inputs, read from the connection controller and the shell's inputs.
ConnectInputs readConnectInputs(const core::ConnectionController& connection,
                                const ConnectScreenInputs& inputs);
// Does what the round button does for `action`.
void runConnectAction(core::ConnectionController& connection, ConnectAction action);

// The first page of the home shell: pick a region and a proxy mode, connect or disconnect with
// the round button, test latency, and see the connection, plan and seat summary. It keeps no
// state of its own; sync() sets everything from the controllers and the shell's inputs.
class ConnectScreen : public QWidget {
    Q_OBJECT
public:
    ConnectScreen(core::SessionController& session, core::ConnectionController& connection,
                  QWidget* parent = nullptr);

    void sync(const ConnectScreenInputs& inputs);

signals:
    // "恢复网络" on the card of a blocked network.
    void restoreNetworkRequested();

public:
    HeroCard* hero() const { return _hero; }
    LabeledDropdown* regionDropdown() const { return _region; }
    QPushButton* testButton() const { return _testButton; }
    ModeSelector* modeSelector() const { return _mode; }
    ConnectButton* connectButton() const { return _connectButton; }
    QLabel* statusLine() const { return _status; }
    // Why global mode cannot connect here, and the way out.
    GlobalModeNoticeView* globalModeNoticeView() const { return _globalMode; }
    MetricCard* regionCard() const { return _regionCard; }
    MetricCard* latencyCard() const { return _latencyCard; }
    MetricCard* planCard() const { return _planCard; }
    MetricCard* devicesCard() const { return _devicesCard; }
    SectionCard* summaryCard() const { return _summary; }
    SectionCard* trialCard() const { return _trial; }
    QPushButton* trialButton() const { return _trialButton; }
    // The card of a blocked network, with its two ways on.
    SectionCard* blockCard() const { return _blockCard; }
    QPushButton* blockReconnectButton() const { return _blockReconnect; }
    QPushButton* restoreNetworkButton() const { return _restoreNetwork; }
    // The value labels of the summary rows, in order.
    const QList<QLabel*>& summaryValues() const { return _summaryValues; }

private:
    void _runConnectAction();

    core::SessionController& _session;
    core::ConnectionController& _connection;

    HeroCard* _hero = nullptr;
    LabeledDropdown* _region = nullptr;
    QPushButton* _testButton = nullptr;
    ModeSelector* _mode = nullptr;
    ConnectButton* _connectButton = nullptr;
    QLabel* _status = nullptr;
    GlobalModeNoticeView* _globalMode = nullptr;
    MetricCard* _regionCard = nullptr;
    MetricCard* _latencyCard = nullptr;
    MetricCard* _planCard = nullptr;
    MetricCard* _devicesCard = nullptr;
    SectionCard* _summary = nullptr;
    QList<QLabel*> _summaryValues;
    SectionCard* _trial = nullptr;
    QPushButton* _trialButton = nullptr;
    SectionCard* _blockCard = nullptr;
    QPushButton* _blockReconnect = nullptr;
    QPushButton* _restoreNetwork = nullptr;
    // What the round button does right now; decided at each sync.
    int _action = 0;
};

}  // namespace quorvane::ui::connect
