/*
 * Lays out the settings page once in the constructor and fills in its changing parts through sync.
 * Clicks go straight to the connection or desktop controller, leave as signals, or open a
 * second-level page on the page stack. The values shown are read back from the controllers and the
 * dashboard on each sync, so the widgets are not the source of truth for a setting. The owner must
 * call sync after construction, because the header texts, pills, dropdown items and switch notes
 * start empty, and again whenever the underlying state changes.
 */
#include "features/account/settings_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/connection_controller.h"
#include "core/desktop_controller.h"
#include "core/network_guard.h"
#include "core/session_controller.h"
#include "features/account/diagnostics_screen.h"
#include "features/account/notices_screen.h"
#include "features/account/plans_screen.h"
#include "features/account/settings_rules.h"
#include "features/shell/choice_controls.h"
#include "features/shell/page_controls.h"
#include "features/shell/page_rules.h"
#include "features/shell/page_stack.h"
#include "styles/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/labels.h"
#include "widgets/surfaces.h"

namespace quorvane::ui::settings {

namespace {

// A wrapping row of pills in the given colours, empty labels until the first sync.
QWidget* pillRow(std::initializer_list<home::PillColors> colors, QList<StatusPill*>& pills) {
    // The new pills are appended to the caller's list in the order of the colours. sync addresses
    // them by index, so the first colour given is pill 0; a removed colour would shift the later
    // labels and leave the last index out of range.
    auto* row = new QWidget;
    auto* flow = new FlowLayout(row, 8, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    for (const home::PillColors& pair : colors) {
        auto* pill = new StatusPill(QString(), pair.background, pair.foreground);
        flow->addWidget(pill);
        pills.append(pill);
    }
    return row;
}

// Stacks the widgets from top to bottom in the order given. The holder has no stretch of its own,
// so the surrounding layout decides where extra height goes.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 4) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) {
        layout->addWidget(widget);
    }
    return holder;
}

// A switch with its title and the line beneath it; the line's text comes with each sync.
QWidget* switchRow(const QString& title, home::ToggleSwitch* toggle, QLabel** note,
                   const QString& fixedNote = QString()) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(12);
    QLabel* line = makeLabel(fixedNote, TextRole::BodySmall, std::nullopt, palette::kMuted);
    line->setWordWrap(true);
    // Rows whose text changes hand their label back through this pointer so that sync can rewrite
    // it. A caller with a fixed text passes null, and the label then keeps fixedNote.
    if (note != nullptr) {
        *note = line;
    }
    // The stretch factor of 1 gives the text column the free width, which lets the note wrap there
    // and keeps the switch at the right edge. The 2-pixel spacing ties the note to its title.
    layout->addWidget(
        column({makeLabel(title, TextRole::TitleSmall, Weight::Bold, palette::kInk), line}, 2), 1);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

SettingsScreen::SettingsScreen(core::SessionController& session,
                               core::ConnectionController& connection,
                               core::DesktopController& desktop, home::PageStack& pages,
                               QWidget* parent)
    : QWidget(parent),
      _session(session),
      _connection(connection),
      _desktop(desktop),
      _pages(pages) {
    using home::ActionTile;
    using home::Icon;

    // 1. The account at a glance.
    _hero = new HeroCard(
        QString(), QString(), nullptr,
        pillRow({home::pills::kBlue, home::pills::kGrey, home::pills::kGreen}, _heroPills));

    // 2. The account's entries.
    _plansTile = new ActionTile(Icon::Premium, QStringLiteral("查看套餐"),
                                QStringLiteral("查看当前套餐层级，以及下一步可开通的选项。"));
    connect(_plansTile, &QAbstractButton::clicked, this, &SettingsScreen::_openPlans);
    // This tile and the plans tile open their pages inside this class, while the update tile and
    // the sign-out button further down only emit signals for the owner to act on.
    _noticesTile = new ActionTile(Icon::Megaphone, QStringLiteral("服务更新"),
                                  QStringLiteral("在一个页面里查看最新公告和服务变更。"));
    connect(_noticesTile, &QAbstractButton::clicked, this, &SettingsScreen::_openNotices);
    // Help has no place to go yet; the entry is there so the user knows where it will be.
    _supportTile = new ActionTile(Icon::Support, QStringLiteral("支持"),
                                  QStringLiteral("地区、设备或套餐需要帮助时，可以先从这里查看。"));
    auto* account = new SectionCard(
        QStringLiteral("账号"), QStringLiteral("把套餐状态、服务更新和常用账号操作集中放在这里。"),
        column({_plansTile, home::makeDivider(), _noticesTile, home::makeDivider(), _supportTile}));

    // 3. The secondary connection preferences.
    _protocol = new home::LabeledDropdown(QStringLiteral("连接模式"), QString());
    // The dropdown deals in strings, so the chosen wire name is matched back to an enum value. The
    // candidates come from the same supported list that sync offers, read again at the time of the
    // click; a name that is no longer in it changes nothing.
    connect(_protocol, &home::LabeledDropdown::valueChosen, this, [this](const QString& wire) {
        for (core::TunnelProtocol protocol : _connection.descriptor().supportedProtocols) {
            if (core::wireName(protocol) == wire) {
                _connection.updateProtocol(protocol);
            }
        }
    });
    _proxyMode = new home::LabeledDropdown(QStringLiteral("代理模式"), QString());
    // Same matching as for the protocol, but over a fixed pair of modes. sync lists the same pair,
    // so a new mode must be added in both places, or it could be shown without having an effect.
    connect(_proxyMode, &home::LabeledDropdown::valueChosen, this, [this](const QString& wire) {
        for (core::ProxyMode mode : {core::ProxyMode::smart, core::ProxyMode::global}) {
            if (core::wireName(mode) == wire) {
                _connection.updateProxyMode(mode);
            }
        }
    });
    _globalModeNote = makeLabel(QString(), TextRole::BodySmall, std::nullopt, palette::kMuted);
    _failover = new home::ToggleSwitch(QStringLiteral("允许自动切换"));
    // Listens to clicked and not to toggled: Qt emits clicked for the user's action but not for
    // setChecked. sync can therefore set the switch from the stored preference without writing
    // that value back to the controller. The same holds for the five desktop switches below.
    connect(_failover, &QAbstractButton::clicked, this,
            [this](bool checked) { _connection.setAutoFailover(checked); });
    QWidget* failoverRow =
        switchRow(QStringLiteral("允许自动切换"), _failover, nullptr,
                  QStringLiteral("如果首选地区状态异常，应用会自动切换到下一个可用地区。"));
    _autostart = new home::ToggleSwitch(QStringLiteral("开机自动启动"));
    connect(_autostart, &QAbstractButton::clicked, this,
            [this](bool checked) { _desktop.setAutostart(checked); });
    _autoConnect = new home::ToggleSwitch(QStringLiteral("启动后自动连接"));
    // The cast drops the call's result on purpose. The switch gets its confirmed state from the
    // next sync, which reads the preference back from the desktop controller.
    connect(_autoConnect, &QAbstractButton::clicked, this,
            [this](bool checked) { (void)_desktop.setAutoConnect(checked); });
    _autoReconnect = new home::ToggleSwitch(QStringLiteral("断线自动重连"));
    connect(_autoReconnect, &QAbstractButton::clicked, this,
            [this](bool checked) { (void)_desktop.setAutoReconnect(checked); });
    _blockOnDrop = new home::ToggleSwitch(QStringLiteral("断线保护：断线时阻止网络"));
    connect(_blockOnDrop, &QAbstractButton::clicked, this,
            [this](bool checked) { (void)_desktop.setBlockOnDrop(checked); });
    _hideToTray = new home::ToggleSwitch(QStringLiteral("关闭窗口时隐藏到托盘"));
    connect(_hideToTray, &QAbstractButton::clicked, this,
            [this](bool checked) { (void)_desktop.setHideToTray(checked); });
    // The note pointers are filled in by these calls, and sync dereferences all five, so each row
    // must be built here even if it were not shown.
    QWidget* autostartRow = switchRow(QStringLiteral("开机自动启动"), _autostart, &_autostartNote);
    QWidget* autoConnectRow =
        switchRow(QStringLiteral("启动后自动连接"), _autoConnect, &_autoConnectNote);
    QWidget* autoReconnectRow =
        switchRow(QStringLiteral("断线自动重连"), _autoReconnect, &_autoReconnectNote);
    QWidget* blockOnDropRow =
        switchRow(QStringLiteral("断线保护：断线时阻止网络"), _blockOnDrop, &_blockOnDropNote);
    QWidget* hideToTrayRow =
        switchRow(QStringLiteral("关闭窗口时隐藏到托盘"), _hideToTray, &_hideToTrayNote);
    // The list order is the order on screen. The wider spacing of 14 separates whole rows, where
    // the default of 4 suits tiles with dividers.
    auto* preferences = new SectionCard(
        QStringLiteral("连接偏好"), QStringLiteral("把次级连接设置收在这里，让主页始终保持简单。"),
        column({_protocol, _proxyMode, _globalModeNote, failoverRow, autostartRow, autoConnectRow,
                autoReconnectRow, blockOnDropRow, hideToTrayRow},
               14));

    // 4. The application's state.
    _updateTile = new ActionTile(
        Icon::Update, QStringLiteral("检查更新"),
        QStringLiteral("在客户端里查看最新 Windows / Android 下载地址，不需要再去网页里找。"));
    connect(_updateTile, &QAbstractButton::clicked, this, &SettingsScreen::updateRequested);
    auto* state = new SectionCard(
        QStringLiteral("应用状态"), QStringLiteral("查看当前版本，并从应用内获取最新安装包。"),
        column({pillRow({home::pills::kBlue, home::pills::kGrey, home::pills::kGreen}, _statePills),
                home::makeDivider(), _updateTile},
               12));

    // 5. The technical details, one level down.
    _diagnosticsTile = new ActionTile(Icon::Chart, QStringLiteral("诊断信息"),
                                      QStringLiteral("查看系统授权、桥接状态和运行环境等信息。"));
    connect(_diagnosticsTile, &QAbstractButton::clicked, this, &SettingsScreen::_openDiagnostics);
    auto* advanced =
        new SectionCard(QStringLiteral("高级信息"),
                        QStringLiteral("诊断信息下沉到二级页，避免主流程出现太多技术细节。"),
                        column({_diagnosticsTile}));

    // 6. Signing out, at once.
    _signOut = new home::TonalButton(QStringLiteral("退出登录"), Icon::SignOut);
    connect(_signOut, &QPushButton::clicked, this, &SettingsScreen::signOutRequested);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The element type is spelled out because the pointers have different classes, from which a
    // braced list could not deduce a common type.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{_hero, account, preferences, state, advanced, _signOut}) {
        layout->addWidget(widget);
    }
    layout->addStretch(1);
}

// Rewrites the changing parts from current state and can be called any number of times, as it only
// sets values on existing widgets. signingOut comes from the caller; the preferences come from the
// connection and desktop controllers, not from the dashboard.
void SettingsScreen::sync(const core::DashboardState& dashboard, bool signingOut) {
    const core::ConnectionPreferences& preferences = _connection.preferences();
    const core::UserProfile& profile = dashboard.profile;

    _hero->setTitle(profile.name);
    _hero->setSubtitle(heroSubtitle(dashboard));
    // The indexes follow the colours given in the constructor: 0 is the blue pill, 1 the grey and
    // 2 the green.
    _heroPills[0]->setLabel(trialPillLabel(profile));
    _heroPills[1]->setLabel(QStringLiteral("协议 · ") + core::protocolLabel(preferences.protocol));
    _heroPills[2]->setLabel(core::proxyModeLabel(preferences.proxyMode));
    _globalModeNote->setText(QStringLiteral("全局模式：") +
                             core::globalModeStatusText(_connection.globalModeAccess(),
                                                        _connection.globalModeChecked()));

    // The items are rebuilt each time because the supported protocols belong to the connection's
    // descriptor. Each pair holds the wire name first, which valueChosen reports back, and the
    // label for display second.
    QList<std::pair<QString, QString>> protocols;
    for (core::TunnelProtocol protocol : _connection.descriptor().supportedProtocols) {
        protocols.append({core::wireName(protocol), core::protocolLabel(protocol)});
    }
    // The current value is passed as a wire name too, so it has to be built by the same function
    // as the keys above to match one of them.
    _protocol->setItems(protocols, core::wireName(preferences.protocol));
    QList<std::pair<QString, QString>> modes;
    for (core::ProxyMode mode : {core::ProxyMode::smart, core::ProxyMode::global}) {
        modes.append({core::wireName(mode), core::proxyModeLabel(mode)});
    }
    _proxyMode->setItems(modes, core::wireName(preferences.proxyMode));
    _failover->setChecked(preferences.allowAutoFailover);

    // Collects the controllers' state into plain values, so the choice of state and wording stays
    // in the settings rules and this method only applies it.
    DesktopSwitchInputs desktop;
    desktop.loaded = _desktop.isLoaded();
    desktop.trayAvailable = _desktop.trayAvailable();
    desktop.autostartAvailable = _desktop.autostartAvailable();
    desktop.autostartProblem = _desktop.autostartProblem();
    desktop.autostartEnabled = _desktop.autostartEnabled();
    desktop.autoConnect = _desktop.preferences().autoConnect;
    desktop.hideToTray = _desktop.preferences().hideToTray;
    desktop.autoReconnect = _desktop.preferences().autoReconnect;
    desktop.blockOnDrop = _desktop.preferences().blockOnDrop;
    // The guard may be null. Both flags are then false, and blockOnDropSwitch returns a disabled
    // row saying that the local component is absent.
    desktop.blockAvailable = _networkGuard != nullptr && _networkGuard->isAvailable();
    desktop.networkBlocked = _networkGuard != nullptr && _networkGuard->isBlocked();
    // Entry i here is paired with entry i of states below, so both lists must keep the same order.
    // Index 3, for example, joins the _blockOnDrop switch with the result of blockOnDropSwitch;
    // swapping entries in one list would show a setting's state on the wrong row.
    const std::pair<home::ToggleSwitch*, QLabel*> rows[] = {{_autostart, _autostartNote},
                                                            {_autoConnect, _autoConnectNote},
                                                            {_autoReconnect, _autoReconnectNote},
                                                            {_blockOnDrop, _blockOnDropNote},
                                                            {_hideToTray, _hideToTrayNote}};
    const DesktopSwitch states[] = {
        settings::autostartSwitch(desktop), settings::autoConnectSwitch(desktop),
        settings::autoReconnectSwitch(desktop), settings::blockOnDropSwitch(desktop),
        settings::hideToTraySwitch(desktop)};
    // The bound is the size of states, so rows needs at least as many entries. A row added to only
    // one of the arrays would be read past its end or never updated.
    for (std::size_t i = 0; i < std::size(states); ++i) {
        rows[i].first->setChecked(states[i].checked);
        rows[i].first->setEnabled(states[i].enabled);
        rows[i].second->setText(states[i].subtitle);
    }

    _statePills[0]->setLabel(versionLabel());
    _statePills[1]->setLabel(QStringLiteral("平台 · Android / Windows"));
    _statePills[2]->setLabel(trialPathLabel(profile));
    _signOut->setText(signOutLabel(signingOut));
    // Disabled while a sign-out runs, so a second click cannot emit signOutRequested again. A
    // later sync with false makes the button usable once more.
    _signOut->setEnabled(!signingOut);
}

void SettingsScreen::_openPlans() {
    // Before a dashboard exists there is nothing to build the page from, so the click does
    // nothing. The other two openers follow the same rule.
    if (const auto& dashboard = _session.dashboard()) {
        _pages.open(QStringLiteral("套餐"), new plans::PlansScreen(_session, *dashboard));
    }
}

void SettingsScreen::_openNotices() {
    if (const auto& dashboard = _session.dashboard()) {
        // A new page is built on each click, so reopening it shows the announcements the session
        // holds by then.
        _pages.open(QStringLiteral("服务更新"), new notices::NoticesScreen(*dashboard));
    }
}

void SettingsScreen::_openDiagnostics() {
    if (const auto& dashboard = _session.dashboard()) {
        auto* page = new diagnostics::DiagnosticsScreen(_session, _connection, *dashboard);
        // Handed over before the page is opened, so the page already has the desktop controller
        // and the guard pointer, which may be null, when it goes onto the stack.
        page->setDropHandling(&_desktop, _networkGuard);
        _pages.open(QStringLiteral("诊断信息"), page);
    }
}

}  // namespace quorvane::ui::settings
