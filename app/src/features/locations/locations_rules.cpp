/*
 * Turns the plain values of a node into the texts and colours of the locations page. The functions
 * keep no state and can be called in any order; the longer texts are composed from the label
 * functions, so a wording is changed in one place. Values outside the known sets end in a fallback
 * instead of an error.
 */
#include "features/locations/locations_rules.h"

namespace quorvane::ui::locations {

namespace {

const QColor kGreenFill = QColor::fromRgba(0xFFE7FBF4);
const QColor kGreenText = QColor::fromRgba(0xFF157A55);
const QColor kBlueFill = QColor::fromRgba(0xFFEAF1FF);
const QColor kBlueText = QColor::fromRgba(0xFF2D6CFF);
const QColor kAmberFill = QColor::fromRgba(0xFFFFF4E2);
const QColor kAmberText = QColor::fromRgba(0xFF9A6200);
const QColor kRedFill = QColor::fromRgba(0xFFFFECEC);
const QColor kRedText = QColor::fromRgba(0xFFB42318);
const QColor kGreyFill = QColor::fromRgba(0xFFF1F5FB);
const QColor kGreyText = QColor::fromRgba(0xFF516173);

// Tests for a value before reading it, so an empty optional is not dereferenced. Label and colours
// both ask here, which keeps "-- ms" and grey together: 0 counts as no measure, 1 as a measure.
bool hasLatency(const std::optional<int>& latencyMs) {
    return latencyMs.has_value() && *latencyMs >= 1;
}

}  // namespace

QString _latencyLabel(const core::NodeRecord& node) {
    if (!hasLatency(node.latencyMs)) {
        return QStringLiteral("-- ms");
    }
    return QString::number(*node.latencyMs) + QStringLiteral(" ms");
}

QString _healthLabel(const QString& healthStatus) {
    const QString value = healthStatus.toLower();
    if (value == QLatin1String("healthy")) {
        return QStringLiteral("状态良好");
    }
    if (value == QLatin1String("degraded")) {
        return QStringLiteral("轻微波动");
    }
    if (value == QLatin1String("offline")) {
        return QStringLiteral("暂时离线");
    }
    // An empty or unfamiliar value ends here, so raw health text does not reach the page.
    return QStringLiteral("状态未知");
}

QString _statusLabel(const QString& status) {
    const QString value = status.toLower();
    if (value == QLatin1String("active")) {
        return QStringLiteral("可用");
    }
    if (value == QLatin1String("standby")) {
        return QStringLiteral("待命");
    }
    if (value == QLatin1String("offline")) {
        return QStringLiteral("离线");
    }
    // Returns the argument, not the lower-cased copy: "OFFLINE" is translated above, but
    // "Maintenance" keeps its capital.
    return status;
}

// Tests run from the highest limit down, so their order matters: 80 fails the first, passes the
// second and turns blue. Zero and negative scores end in amber.
PillColors loadPillColors(int capacityScore) {
    if (capacityScore >= 90) {
        return {kGreenFill, kGreenText};
    }
    if (capacityScore >= 75) {
        return {kBlueFill, kBlueText};
    }
    return {kAmberFill, kAmberText};
}

PillColors latencyPillColors(const std::optional<int>& latencyMs) {
    if (!hasLatency(latencyMs)) {
        return {kGreyFill, kGreyText};
    }
    // Reading the value is allowed because the check above has returned for an empty one. Both
    // limits are inclusive: 80 is green, 81 and 160 are amber, 161 is red.
    if (*latencyMs <= 80) {
        return {kGreenFill, kGreenText};
    }
    if (*latencyMs <= 160) {
        return {kAmberFill, kAmberText};
    }
    return {kRedFill, kRedText};
}

// Takes no argument: the pill is grey whatever the status, and only its text differs.
PillColors statusPillColors() {
    return {kGreyFill, kGreyText};
}

QString loadPillText(const core::NodeRecord& node) {
    return QStringLiteral("负载 ") + QString::number(node.capacityScore) + QStringLiteral("%");
}

QString latencyPillText(const core::NodeRecord& node) {
    return QStringLiteral("延迟 ") + _latencyLabel(node);
}

QString healthLine(const core::NodeRecord& node) {
    return _healthLabel(node.healthStatus) + QStringLiteral(" · 优先级 ") +
           QString::number(node.priority);
}

QString nodeCountText(qsizetype count) {
    return QString::number(count) + QStringLiteral(" 个地区可用");
}

QString recommendedPillText(const core::NodeRecord& node) {
    return QStringLiteral("推荐 · ") + node.name;
}

QString testChipLabel(bool testing) {
    return testing ? QStringLiteral("测速中...") : QStringLiteral("刷新节点状态");
}

// Uses latencyPillText, so a node without a measure is announced with "-- ms", as its pill shows.
QString tileAccessibleName(const core::NodeRecord& node) {
    return node.name + QStringLiteral(" · ") + latencyPillText(node) + QStringLiteral(" · ") +
           _statusLabel(node.status);
}

// Borrows PillColors for a pair that is not a text pill: foreground carries the border colour
// here.
PillColors tileColors(bool selected) {
    // background / border
    if (selected) {
        return {QColor::fromRgba(0xFFEAF1FF), QColor::fromRgba(0xFF8CAEFF)};
    }
    return {QColor::fromRgba(0xFFF8FBFF), QColor::fromRgba(0xFFE2EAF5)};
}

QColor selectedMarkColor() {
    return QColor::fromRgba(0xFF2D6CFF);
}

}  // namespace quorvane::ui::locations
