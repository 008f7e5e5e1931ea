/*
 * Builds the diagnostics page as a column of cards and fills them from the session, connection,
 * desktop and guard objects and the failure log. The constructor creates the labels empty,
 * connects the sources' signals to sync() and calls it once. sync() rereads the sources and
 * updates the labels, so a button only has to start a request: its result comes back through a
 * changed signal. setDropHandling() supplies the two optional sources later.
 */
#include "features/account/diagnostics_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/api_client.h"
#include "core/connection_controller.h"
#include "core/desktop_controller.h"
#include "core/failure_texts.h"
#include "core/network_guard.h"
#include "core/session_controller.h"
#include "features/account/core_version.h"
#include "features/account/diagnostics_rules.h"
#include "features/shell/page_controls.h"
#include "styles/app_theme.h"
#include "widgets/format_date.h"
#include "widgets/labels.h"
#include "widgets/surfaces.h"

namespace quorvane::ui::diagnostics {

namespace {

// The lines in the order the cards show them; each is its label followed by its value.
enum Line {
    ApiAddress,
    Account,
    PreferredRegion,
    PreferredProtocol,
    SessionState,
    LastSync,
    CoreVersion,
    Ready,
    PermissionNeeded,
    Platform,
    Message,
    Stage,
    Protocol,
    Summary,
    LastRefresh,
    // Not a line but their number, 15; it sizes the label and value arrays.
    LineCount,
};

// Indexed by Line, so the order must match the enum. One text too few would leave a null pointer
// at the end and a line without its label.
const char* const kLabels[LineCount] = {
    "API 地址：", "当前账号：", "首选地区：", "首选协议：", "会话状态：",
    "最近同步：", "内核版本：", "已准备：",   "需要权限：", "平台：",
    "说明：",     "阶段：",     "协议：",     "摘要：",     "最近刷新：",
};

}  // namespace

DiagnosticsScreen::DiagnosticsScreen(core::SessionController& session,
                                     core::ConnectionController& connection,
                                     const core::DashboardState& dashboard, QWidget* parent)
    : QWidget(parent), _session(session), _connection(connection), _dashboard(dashboard) {
    _coreVersion = new CoreVersionReader({}, std::chrono::seconds(10), this);
    for (int i = 0; i < LineCount; ++i) {
        auto* label = makeLabel(QString(), TextRole::BodyMedium, std::nullopt, palette::kInk);
        _lines.append(label);
    }
    // The range is half-open: `to` is not added, so the first line of one card ends the card
    // before it. The three calls place 7 + 4 + 4 = 15 labels.
    auto linesOf = [this](int from, int to, QVBoxLayout* column) {
        for (int i = from; i < to; ++i) {
            column->addWidget(_lines[i]);
        }
    };

    auto* environment = new QWidget;
    auto* environmentColumn = new QVBoxLayout(environment);
    environmentColumn->setContentsMargins(0, 4, 0, 0);
    environmentColumn->setSpacing(8);
    linesOf(ApiAddress, Ready, environmentColumn);

    _check = new home::TonalButton(QStringLiteral("检查准备状态"), home::Icon::CheckBadge);
    connect(_check, &QPushButton::clicked, this, [this] {
        (void)_connection.refreshNativePreparation();
        (void)_connection.refreshGlobalModeAccess();
    });
    _permission = new home::TonalButton(QStringLiteral("申请系统权限"), home::Icon::ShieldOutline);
    connect(_permission, &QPushButton::clicked, this,
            [this] { (void)_connection.requestNativePermission(); });
    auto* readiness = new QWidget;
    auto* readinessColumn = new QVBoxLayout(readiness);
    readinessColumn->setContentsMargins(0, 4, 0, 0);
    readinessColumn->setSpacing(8);
    readinessColumn->addWidget(_check);
    readinessColumn->addWidget(_permission);
    readinessColumn->addSpacing(4);
    linesOf(Ready, Stage, readinessColumn);
    // Kept apart from _lines, so lines() and line() do not see it.
    _globalModeLine = makeLabel(QString(), TextRole::BodyMedium, std::nullopt, palette::kInk);
    readinessColumn->addWidget(_globalModeLine);

    _refresh = new home::TonalButton(QStringLiteral("刷新状态"), home::Icon::Sync);
    connect(_refresh, &QPushButton::clicked, this,
            [this] { (void)_connection.refreshNativeStatus(); });
    auto* bridge = new QWidget;
    auto* bridgeColumn = new QVBoxLayout(bridge);
    bridgeColumn->setContentsMargins(0, 4, 0, 0);
    bridgeColumn->setSpacing(8);
    bridgeColumn->addWidget(_refresh);
    bridgeColumn->addSpacing(4);
    linesOf(Stage, LineCount, bridgeColumn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new SectionCard(QStringLiteral("客户端环境"),
                                      QStringLiteral("技术细节集中放在这里，不放在主流程页面里。"),
                                      environment));
    layout->addWidget(
        new SectionCard(QStringLiteral("系统准备状态"),
                        QStringLiteral("查看当前平台是否已经完成系统授权与连接准备。"), readiness));
    layout->addWidget(new SectionCard(
        QStringLiteral("连接桥接状态"),
        QStringLiteral("在不开始连接的前提下，查看当前平台侧的连接状态。"), bridge));
    auto* drops = new QWidget;
    auto* dropColumn = new QVBoxLayout(drops);
    dropColumn->setContentsMargins(0, 4, 0, 0);
    dropColumn->setSpacing(8);
    // Three labels for the three texts of dropHandlingLines(); a fourth text would not be shown
    // until this count grows.
    for (int i = 0; i < 3; ++i) {
        _dropLines.append(makeLabel(QString(), TextRole::BodyMedium, std::nullopt, palette::kInk));
        dropColumn->addWidget(_dropLines.back());
    }
    layout->addWidget(new SectionCard(
        QStringLiteral("断线处理"),
        QStringLiteral("连接意外断开时客户端会做什么，以及网络现在是否被阻止。"), drops));
    auto* failures = new QWidget;
    _failureColumn = new QVBoxLayout(failures);
    _failureColumn->setContentsMargins(0, 4, 0, 0);
    _failureColumn->setSpacing(8);
    layout->addWidget(new SectionCard(
        QStringLiteral("最近的错误"),
        QStringLiteral("出错时系统给出的原始信息，反馈问题时可以一并提供。"), failures));
    layout->addStretch(1);

    // Both controllers and the failure log redraw this page; the connections end with it.
    connect(&_session, &core::SessionController::changed, this, &DiagnosticsScreen::sync);
    connect(&_connection, &core::ConnectionController::changed, this, &DiagnosticsScreen::sync);
    connect(&core::FailureLog::shared(), &core::FailureLog::recorded, this,
            &DiagnosticsScreen::sync);
    // Matters only when the core itself is asked; a version settled in the reader's constructor
    // sends no signal and is picked up by the sync() below.
    connect(_coreVersion, &CoreVersionReader::changed, this, &DiagnosticsScreen::sync);
    sync();
}

void DiagnosticsScreen::sync() {
    const auto& preparation = _connection.nativePreparation();
    // In the order of Line again: the loop joins kLabels[i] and values[i], so index 6 with version
    // 1.10.7 reads "内核版本：1.10.7". The email comes from the dashboard copy made at construction and
    // does not follow later changes.
    const QString values[LineCount] = {
        core::ApiClient::defaultBaseUrl(),
        _dashboard.profile.email,
        preferredRegionLabel(_connection.selectedNode()),
        core::protocolLabel(_connection.preferences().protocol),
        sessionStateLabel(_session.session().has_value()),
        formatDate(_session.lastSyncedAt()),
        _coreVersion->label(),
        readyLabel(preparation),
        permissionLabel(preparation),
        platformLabel(preparation),
        messageLabel(preparation),
        _connection.bridgeStageLabel(),
        statusProtocolLabel(_connection.nativeStatus()),
        _connection.bridgeSummary(),
        formatDate(_connection.lastNativeSyncAt()),
    };
    for (int i = 0; i < LineCount; ++i) {
        _lines[i]->setText(QString::fromUtf8(kLabels[i]) + values[i]);
    }
    _permission->setVisible(showsPermissionButton(preparation));
    _globalModeLine->setText(QStringLiteral("全局模式：") +
                             core::globalModeStatusText(_connection.globalModeAccess(),
                                                        _connection.globalModeChecked()));

    // Without a desktop controller the switches show the struct's defaults, and without a guard
    // the network reads "未知".
    DropHandling handling;
    if (_desktop != nullptr) {
        handling.autoReconnect = _desktop->preferences().autoReconnect;
        handling.blockOnDrop = _desktop->preferences().blockOnDrop;
    }
    if (_guard != nullptr) {
        handling.blockAvailable = _guard->isAvailable();
        handling.networkBlocked = _guard->isBlocked();
    }
    const QStringList drops = dropHandlingLines(handling);
    for (int i = 0; i < _dropLines.size(); ++i) {
        _dropLines[i]->setText(drops.value(i));
    }

    // Rebuilt only when the log changed, so a selection in the texts survives other redraws.
    const QStringList failures = failureLogLines(core::FailureLog::shared().recent());
    // Compared with the texts on show. At first there are no labels, while failureLogLines()
    // returns at least one line, so the first sync() builds the list.
    if (failures != failureLines()) {
        // Deleting a label also takes it out of the column. The list is cleared right after, since
        // failureLines() would otherwise read deleted labels.
        qDeleteAll(_failureLines);
        _failureLines.clear();
        for (const QString& text : failures) {
            QLabel* label = makeLabel(text, TextRole::BodySmall, std::nullopt, palette::kMuted);
            // Selectable, so the text can be copied into a report.
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            _failureColumn->addWidget(label);
            _failureLines.append(label);
        }
    }
}

// Either source may be null. Neither is owned: sync() reads them through plain pointers, so each
// object must live until it is replaced here or the screen is gone.
void DiagnosticsScreen::setDropHandling(const core::DesktopController* desktop,
                                        const core::NetworkGuard* guard) {
    // The old links go first: setting the same controller twice would otherwise run sync() twice
    // for each change, and a replaced one would still redraw the page.
    if (_desktop != nullptr) {
        disconnect(_desktop, nullptr, this, nullptr);
    }
    if (_guard != nullptr) {
        disconnect(_guard, nullptr, this, nullptr);
    }
    _desktop = desktop;
    _guard = guard;
    if (desktop != nullptr) {
        connect(desktop, &core::DesktopController::changed, this, &DiagnosticsScreen::sync);
    }
    if (guard != nullptr) {
        connect(guard, &core::NetworkGuard::changed, this, &DiagnosticsScreen::sync);
    }
    sync();
}

// Read back from the labels, so the texts are those of the last sync().
QStringList DiagnosticsScreen::dropLines() const {
    QStringList out;
    for (const QLabel* label : _dropLines) {
        out.append(label->text());
    }
    return out;
}

QStringList DiagnosticsScreen::failureLines() const {
    QStringList out;
    for (const QLabel* label : _failureLines) {
        out.append(label->text());
    }
    return out;
}

QStringList DiagnosticsScreen::lines() const {
    QStringList out;
    for (const QLabel* label : _lines) {
        out.append(label->text());
    }
    return out;
}

// The match is at the start of the text, so "协议：" finds the host's protocol and passes over
// "首选协议：". An empty label matches the first line.
QString DiagnosticsScreen::line(const QString& label) const {
    for (const QLabel* line : _lines) {
        if (line->text().startsWith(label)) {
            return line->text();
        }
    }
    return {};
}

}  // namespace quorvane::ui::diagnostics
