/*
 * Answers the home shell's questions from plain values and keeps no state, so a result depends on
 * the arguments alone. Page texts come from one constant table, reached through a lookup that
 * first makes the index valid. The device functions compare a fingerprint with the dashboard's
 * active devices, and the last function turns the start-up conditions into wait, skip or connect.
 */
#include "features/shell/home_rules.h"

#include <QStringList>
#include <array>

namespace quorvane::ui::home {

namespace {

struct Destination {
    const char16_t* label;
    const char16_t* title;
    const char16_t* subtitle;
};

// Row order is the page index: it must match the cases of HomeShell::_buildPage, or a page appears
// under another's title.
constexpr std::array<Destination, kDestinationCount> kDestinations{{
    {u"连接", u"quorvane", u"一键连接，保持简单"},
    {u"地区", u"地区", u"选择当前要连接的地区"},
    {u"设备", u"设备", u"管理设备和可用席位"},
    {u"我的", u"我的", u"套餐、设置和服务信息"},
}};

const Destination& destination(int index) {
    // Normalizing before the cast matters: -1 would otherwise become a huge unsigned index,
    // whereas here it reads row 0.
    return kDestinations[static_cast<std::size_t>(normalizedDestination(index))];
}

}  // namespace

int normalizedDestination(int index) {
    return index >= 0 && index < kDestinationCount ? index : 0;
}

QString _titleForIndex(int index) {
    return QString::fromUtf16(destination(index).title);
}

QString _subtitleForIndex(int index) {
    return QString::fromUtf16(destination(index).subtitle);
}

QString destinationLabel(int index) {
    return QString::fromUtf16(destination(index).label);
}

bool destinationQueriesHost(int index) {
    return index == 0 || index == 3;
}

HomeBody homeBody(bool hasDashboard, const std::optional<QString>& errorMessage) {
    // The dashboard is tested first, so a failed refresh leaves the pages up and the error body
    // appears only when there is nothing to show.
    if (hasDashboard) {
        return HomeBody::Pages;
    }
    return errorMessage.has_value() ? HomeBody::Error : HomeBody::Loading;
}

QString seededDeviceName(const QString& platform) {
    return platform.toUpper() + QStringLiteral(" device");
}

QString automaticDeviceName(const QString& fieldText, const QString& platform) {
    const QString trimmed = fieldText.trimmed();
    if (!trimmed.isEmpty()) {
        return trimmed;
    }
    return platform == QStringLiteral("android") ? QStringLiteral("Android 设备")
                                                 : QStringLiteral("Windows 设备");
}

bool isCurrentDeviceRegistered(const core::DashboardState& dashboard, const QString& fingerprint) {
    const QString trimmed = fingerprint.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    for (const core::DeviceRecord& device : dashboard.devices) {
        // An inactive record never counts, even when its fingerprint matches. Only the argument is
        // trimmed, not the stored value.
        if (device.isActive() && (device.isCurrentDevice || device.deviceFingerprint == trimmed)) {
            return true;
        }
    }
    return false;
}

QString registrationKey(const core::DashboardState& dashboard, const QString& fingerprint) {
    QStringList active;
    for (const core::DeviceRecord& device : dashboard.devices) {
        if (device.isActive()) {
            active.append(device.deviceFingerprint);
        }
    }
    // Sorting makes the key independent of the order in which devices are listed; otherwise a mere
    // reordering would look like a new attempt. User u1 with fingerprint f and active devices b, a
    // gives "u1:f:a,b".
    active.sort(Qt::CaseSensitive);
    return dashboard.profile.id + QLatin1Char(':') + fingerprint.trimmed() + QLatin1Char(':') +
           active.join(QLatin1Char(','));
}

QString _latencyLabel(const std::optional<core::NodeRecord>& node) {
    if (!node.has_value() || !node->latencyMs.has_value() || *node->latencyMs < 1) {
        return QStringLiteral("-- ms");
    }
    return QString::number(*node->latencyMs) + QStringLiteral(" ms");
}

std::optional<QString> _dropdownNodeId(const QList<core::NodeRecord>& nodes,
                                       const std::optional<core::NodeRecord>& node) {
    if (!node.has_value()) {
        return std::nullopt;
    }
    for (const core::NodeRecord& candidate : nodes) {
        if (candidate.id == node->id) {
            return node->id;
        }
    }
    return std::nullopt;
}

QString nodeItemText(const core::NodeRecord& node) {
    return node.name + QStringLiteral(" · ") + node.regionCode.toUpper() + QStringLiteral(" · ") +
           _latencyLabel(node);
}

QString _shortSha(const QString& digest) {
    if (digest.size() < 25) {
        return digest;
    }
    // A 64-character digest shrinks to 12 + 3 + 12 = 27 characters.
    return digest.left(12) + QStringLiteral("...") + digest.right(12);
}

AutoConnectStep autoConnectStep(const AutoConnectInputs& inputs) {
    // Comes before the enabled test because Skip is final: the caller settles the run on it, so an
    // unloaded setting must not be read as off.
    if (!inputs.settingsLoaded) {
        return AutoConnectStep::Wait;
    }
    if (!inputs.enabled) {
        return AutoConnectStep::Skip;
    }
    // A connection the user started (or one still up) settles it: nothing is retried or
    // repeated on its own.
    if (inputs.isBusy || inputs.stage != core::ConnectionStage::disconnected) {
        return AutoConnectStep::Skip;
    }
    // These can still change during the run, so the attempt stays pending.
    if (!inputs.hasDashboard || inputs.isRestoring || !inputs.deviceRegistered ||
        !inputs.hasSelectedNode) {
        return AutoConnectStep::Wait;
    }
    if (inputs.buttonAsksPermission) {
        return AutoConnectStep::Skip;
    }
    return inputs.buttonToggles ? AutoConnectStep::Connect : AutoConnectStep::Wait;
}

}  // namespace quorvane::ui::home
