/*
 * Builds the connect page's widgets once and refills them from the controllers and the shell's
 * inputs at each sync(). The constructor wires each control to a controller call or a signal and
 * leaves the changing texts blank, so a first sync() has to follow before the page says anything
 * useful. sync() turns one reading of the connection into plain values, passes them through the
 * rule functions and writes the results into the widgets. It also stores the action chosen for the
 * round button in _action, which a later click carries out, so what a click does is as recent as
 * the last sync().
 */
#include "features/connect/connect_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/connection_controller.h"
#include "core/region_preferences.h"
#include "core/session_controller.h"
#include "features/connect/connect_button.h"
#include "features/connect/connect_rules.h"
#include "features/connect/global_mode_notice_view.h"
#include "features/shell/choice_controls.h"
#include "features/shell/home_icons.h"
#include "features/shell/page_controls.h"
#include "features/shell/region_choices.h"
#include "styles/app_theme.h"
#include "widgets/filled_button.h"
#include "widgets/labels.h"
#include "widgets/pending_actions.h"
#include "widgets/surfaces.h"

namespace quorvane::ui::connect {

namespace {

// One row of the connection summary: the label in grey on the left, the value in bold on the
// right.
QLabel* addSummaryRow(QVBoxLayout* rows, const QString& label) {
    // The row has no parent yet, so the two labels get their parent widget only when addLayout()
    // hangs the row into the card's column. The value label is handed back because sync() fills it
    // later.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* name = makeLabel(label, TextRole::BodyMedium, std::nullopt, palette::kMuted);
    name->setWordWrap(false);
    auto* value = makeLabel(QString(), TextRole::BodyMedium, Weight::Bold, palette::kInk);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name);
    // The stretch of 1 gives the value all the width the name leaves over, which is what lets its
    // right alignment reach the edge of the card.
    row->addWidget(value, 1);
    rows->addLayout(row);
    return value;
}

}  // namespace

ConnectScreen::ConnectScreen(core::SessionController& session,
                             core::ConnectionController& connection, QWidget* parent)
    : QWidget(parent), _session(session), _connection(connection) {
    // 1. The hero card with the controls of a connection.
    auto* heroContent = new QWidget;
    auto* heroColumn = new QVBoxLayout(heroContent);
    heroColumn->setContentsMargins(0, 4, 0, 0);
    heroColumn->setSpacing(14);

    // A choice goes straight to the controller. The favourites handler passes the dropdown's own
    // current value back in, so reordering the items keeps the selection the user sees.
    _region = new LabeledDropdown(QStringLiteral("地区"), QStringLiteral("请选择地区"));
    connect(_region, &LabeledDropdown::valueChosen, this,
            [this](const QString& id) { _connection.selectNode(id); });
    // Favourites change without the controllers noticing: the order follows them at once.
    connect(core::RegionPreferences::attachedTo(_connection, nullptr),
            &core::RegionPreferences::changed, this,
            [this] { _region->setItems(home::regionChoiceItems(_connection), _region->value()); });
    heroColumn->addWidget(_region);

    _testButton = new QPushButton(QStringLiteral("测试节点延迟"));
    _testButton->setProperty("variant", "outlined");
    _testButton->setIcon(home::buttonIcon(home::Icon::Speedometer));
    _testButton->setIconSize(QSize(20, 20));
    _testButton->setCursor(Qt::PointingHandCursor);
    connect(_testButton, &QPushButton::clicked, this, [this] { (void)_session.testNodes(); });
    heroColumn->addWidget(_testButton);

    _mode = new ModeSelector;
    connect(_mode, &ModeSelector::modeChosen, this,
            [this](core::ProxyMode mode) { _connection.updateProxyMode(mode); });
    heroColumn->addWidget(_mode);

    heroColumn->addWidget(
        makeLabel(QStringLiteral("Windows 当前通过系统代理接管浏览器和遵循系统代理的软件；"
                                 "Android 当前通过系统 VPN 授权与内置代理内核接管流量。"),
                  TextRole::BodySmall, std::nullopt, palette::kMuted));

    // The click runs whatever action the last sync() stored, not a fixed connect call, so the same
    // button connects, disconnects or asks for permission.
    _connectButton = new ConnectButton;
    connect(_connectButton, &QAbstractButton::clicked, this, [this] { _runConnectAction(); });
    heroColumn->addWidget(_connectButton, 0, Qt::AlignHCenter);

    _status = makeLabel(QString(), TextRole::BodyMedium, Weight::SemiBold, palette::kInk);
    _status->setAlignment(Qt::AlignHCenter);
    heroColumn->addWidget(_status);

    _globalMode = new GlobalModeNoticeView;
    connect(_globalMode, &GlobalModeNoticeView::remedyRequested, this,
            [this] { (void)_connection.grantGlobalModeAccess(); });
    heroColumn->addWidget(_globalMode);

    _hero = new HeroCard(QString(), QString(), nullptr, heroContent);

    // 2. and 3. Two rows of metric cards.
    _regionCard = new MetricCard(QStringLiteral("当前地区"), QString(), QString());
    _latencyCard = new MetricCard(QStringLiteral("延迟"), QString(), QString());
    _planCard = new MetricCard(QStringLiteral("套餐"), QString(), QString());
    _devicesCard =
        new MetricCard(QStringLiteral("设备"), QString(), QStringLiteral("已使用 / 总设备数"));
    auto* metrics = new QGridLayout;
    metrics->setContentsMargins(0, 0, 0, 0);
    metrics->setHorizontalSpacing(14);
    metrics->setVerticalSpacing(14);
    metrics->addWidget(_regionCard, 0, 0);
    metrics->addWidget(_latencyCard, 0, 1);
    metrics->addWidget(_planCard, 1, 0);
    metrics->addWidget(_devicesCard, 1, 1);
    metrics->setColumnStretch(0, 1);
    metrics->setColumnStretch(1, 1);

    // 4. The connection summary.
    auto* summaryContent = new QWidget;
    auto* rows = new QVBoxLayout(summaryContent);
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(12);
    // The order of these labels fixes the indexes sync() writes to: 0 is the connection state, 1
    // the mode, 2 the recommended region and 3 the expiry. A row added or moved here needs the
    // same change there.
    for (const QString& label : {QStringLiteral("连接状态"), QStringLiteral("当前模式"),
                                 QStringLiteral("推荐地区"), QStringLiteral("到期时间")}) {
        _summaryValues.append(addSummaryRow(rows, label));
    }
    _summary = new SectionCard(QStringLiteral("连接信息"),
                               QStringLiteral("保留必要信息，不在主页面展示技术调试内容。"),
                               summaryContent);

    // 5. The free trial, while none is active.
    auto* trialButton = new FilledButton(QStringLiteral("开启 3 天试用"));
    // The member is a plain QPushButton pointer, while the handler below needs FilledButton's
    // setBusy(), so the local typed pointer is kept for the capture.
    _trialButton = trialButton;
    // Tracks the running trial request under the key "trial". The start and the busy check must
    // use the same key, or the button would not show that its request is under way. As a child of
    // the page, the tracker lives as long as the handlers that capture it.
    auto* pending = new PendingActions(this);
    connect(_trialButton, &QPushButton::clicked, this, [this, pending] {
        pending->start(QStringLiteral("trial"), [this] { return _session.activateTrial(); });
    });
    connect(pending, &PendingActions::changed, this, [trialButton, pending] {
        trialButton->setBusy(pending->isRunning(QStringLiteral("trial")));
    });
    _trial = new SectionCard(QStringLiteral("免费试用"),
                             QStringLiteral("你可以先开启 3 天试用，再决定是否继续使用。"),
                             _trialButton);

    // 0. A network blocked on purpose, above all else: the user is offline until they choose.
    auto* blockContent = new QWidget;
    auto* blockRow = new QHBoxLayout(blockContent);
    blockRow->setContentsMargins(0, 4, 0, 0);
    blockRow->setSpacing(12);
    // Shares the round button's handler, so it also runs the stored action. That may be a
    // permission request or a disconnect, which is why sync() enables this button only in the
    // state where the action means connecting.
    _blockReconnect = new FilledButton(QString::fromUtf8(kReconnectText));
    connect(_blockReconnect, &QPushButton::clicked, this, [this] { _runConnectAction(); });
    _restoreNetwork = new home::TonalButton(QString::fromUtf8(kRestoreNetworkText));
    // Restoring is passed on as a signal, because the page itself only learns of the block and of
    // a running restore through the inputs given to sync().
    connect(_restoreNetwork, &QPushButton::clicked, this, &ConnectScreen::restoreNetworkRequested);
    blockRow->addWidget(_blockReconnect, 1);
    blockRow->addWidget(_restoreNetwork, 1);
    _blockCard = new SectionCard(QString(), QString(), blockContent);
    _blockCard->setVisible(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Built last but placed first, so that the notice stands above the hero card. While hidden it
    // takes no room in the column.
    column->addWidget(_blockCard);
    column->addWidget(_hero);
    column->addLayout(metrics);
    column->addWidget(_summary);
    column->addWidget(_trial);
    column->addStretch(1);

    // Tab follows what the eye reads: top to bottom, left to right.
    setTabOrder(_region->comboBox(), _testButton);
    // Each call starts from the widget that ended the call before, which makes one unbroken chain.
    // The calls come after the layouts are in place because Qt links only widgets of the same
    // window.
    setTabOrder(_testButton, _mode->segment(core::ProxyMode::smart));
    setTabOrder(_mode->segment(core::ProxyMode::smart), _mode->segment(core::ProxyMode::global));
    setTabOrder(_mode->segment(core::ProxyMode::global), _connectButton);
    setTabOrder(_connectButton, _trialButton);
}

// Merges two sources into one plain value: the stage, message, permission and busy flags come from
// the controller, while the fingerprint, registration and failure come from the shell. The rule
// functions then need neither.
ConnectInputs readConnectInputs(const core::ConnectionController& connection,
                                const ConnectScreenInputs& inputs) {
    const core::ConnectionSnapshot& snapshot = connection.snapshot();
    ConnectInputs state;
    state.stage = snapshot.stage;
    state.preparation = connection.nativePreparation();
    state.isBusy = connection.isBusy();
    state.isRestoring = connection.isRestoring();
    state.fingerprintReady = inputs.fingerprintReady;
    state.deviceRegistered = inputs.deviceRegistered;
    state.snapshotMessage = snapshot.message;
    state.bridgeSummary = connection.bridgeSummary();
    state.connectionError = inputs.connectionError;
    state.fingerprintFailed = inputs.fingerprintFailed;
    return state;
}

// Carries out the action without checking again whether it still fits, so the caller must pass one
// derived from current inputs. The results of both requests are dropped here.
void runConnectAction(core::ConnectionController& connection, ConnectAction action) {
    switch (action) {
        case ConnectAction::Toggle:
            (void)connection.toggle();
            break;
        case ConnectAction::RequestPermission:
            (void)connection.requestNativePermission();
            break;
        case ConnectAction::None:
            break;
    }
}

// _action holds the enum as an int, where 0 is None, 1 is Toggle and 2 is RequestPermission. It
// starts at 0, so a click before the first sync() does nothing.
void ConnectScreen::_runConnectAction() {
    runConnectAction(_connection, static_cast<ConnectAction>(_action));
}

// Rewrites the page from scratch instead of tracking what changed, so it can be called at any time
// and as often as needed. Nothing in this class calls it; the owner must do so after each change
// that should show.
void ConnectScreen::sync(const ConnectScreenInputs& inputs) {
    const core::DashboardState& dashboard = inputs.dashboard;
    const core::ConnectionSnapshot& snapshot = _connection.snapshot();
    // The selected node or, without one, the recommended one. The dropdown, the region card and
    // the latency card all use this same value, so they cannot name different nodes.
    const std::optional<core::NodeRecord> node = shownNode(_connection.selectedNode(), dashboard);

    const ConnectInputs state = readConnectInputs(_connection, inputs);

    _hero->setTitle(heroTitle(snapshot.stage));
    _hero->setSubtitle(heroSubtitle(snapshot.stage));

    _region->setItems(home::regionChoiceItems(_connection),
                      _dropdownNodeId(_connection.nodes(), node));

    // The button stays disabled while a test runs, so a click cannot start a second one.
    const bool testing = _session.isTestingNodes();
    _testButton->setText(testing ? QStringLiteral("正在测试...") : QStringLiteral("测试节点延迟"));
    _testButton->setEnabled(!testing);

    _mode->setMode(_connection.preferences().proxyMode);

    // Chosen once and used for the click, the enabled state and the look alike. Deciding it
    // separately for each could leave a button that looks ready but does nothing.
    const ConnectAction action = connectButtonAction(state);
    _action = static_cast<int>(action);
    _connectButton->setText(connectButtonLabel(state));
    _connectButton->setAccessibleName(_connectButton->text());
    _connectButton->setInteractive(action != ConnectAction::None);
    _connectButton->setLook(connectButtonLook(snapshot.stage, action != ConnectAction::None));
    _status->setText(connectStatusLine(state));
    // Styled again at each sync because the colour depends on the state: a failure turns the line
    // to the error colour, and its end has to turn it back.
    styleLabel(_status, TextRole::BodyMedium, Weight::SemiBold, connectStatusColor(state));
    // Uses the same snapshot as the button above, so the notice and the button agree on whether
    // the connection is up.
    GlobalModeNoticeInputs globalMode;
    globalMode.mode = _connection.preferences().proxyMode;
    globalMode.access = _connection.globalModeAccess();
    globalMode.grant = _connection.globalModeGrant();
    globalMode.granting = _connection.isGrantingGlobalMode();
    globalMode.relaunching = _connection.isRelaunchingElevated();
    globalMode.connected = snapshot.stage == core::ConnectionStage::connected;
    const GlobalModeNotice notice = globalModeNotice(globalMode);
    // Must follow the status text set above, since the visibility check below compares that text
    // with the notice. When both say the same, only the notice stays.
    _globalMode->show(notice);
    // The notice says it already; the line would only repeat it.
    _status->setVisible(!(notice.visible && _status->text() == notice.text));

    const MetricText region = regionMetric(node);
    _regionCard->setValue(region.value);
    _regionCard->setCaption(region.caption);
    const MetricText latency = latencyMetric(snapshot.latencyMs, node);
    _latencyCard->setValue(latency.value);
    _latencyCard->setCaption(latency.caption);
    // Worked out once because it appears twice, as the plan card's caption and in the last summary
    // row.
    const QString expiry = _accessExpiryLabel(dashboard);
    _planCard->setValue(_subscriptionLabel(dashboard.subscription.planCode));
    _planCard->setCaption(expiry);
    _devicesCard->setValue(deviceUsage(dashboard));

    _summaryValues[0]->setText(core::connectionStageLabel(snapshot.stage));
    _summaryValues[1]->setText(core::proxyModeLabel(_connection.preferences().proxyMode));
    _summaryValues[2]->setText(recommendedRegionName(dashboard));
    _summaryValues[3]->setText(expiry);

    // Depends on the trial alone: the card stays visible for an account with a paid plan as long
    // as its profile has no active trial.
    _trial->setVisible(!dashboard.profile.trialActive());

    const auto block = networkBlockNotice(inputs.networkBlocked, inputs.networkBlockedSinceStart);
    _blockCard->setVisible(block.has_value());
    // Without a block the card keeps its old title and text, which do not show because it is
    // hidden. They are written again before they can be seen with a new block.
    if (block) {
        _blockCard->setTitle(block->title);
        _blockCard->setSubtitle(block->text);
        // Reconnecting is the round button's connect: only while it would connect.
        _blockReconnect->setEnabled(action == ConnectAction::Toggle &&
                                    snapshot.stage == core::ConnectionStage::disconnected);
        // Disabled while a restore is under way, so the request is not sent twice.
        _restoreNetwork->setEnabled(!inputs.restoringNetwork);
    }
}

}  // namespace quorvane::ui::connect
