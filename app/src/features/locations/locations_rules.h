#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "core/models.h"

// The locations page's rules over plain values: the labels and pill colours of a node, tested as
// tables without widgets.
namespace quorvane::ui::locations {

// A pill's two colours.
struct PillColors {
    QColor background;
    QColor foreground;
    bool operator==(const PillColors&) const = default;
};

// "-- ms" without a latency or below 1 ms; otherwise "85 ms".
QString _latencyLabel(const core::NodeRecord& node);
// By the lower-cased value: "状态良好", "轻微波动", "暂时离线", else "状态未知".
QString _healthLabel(const QString& healthStatus);
// By the lower-cased value: "可用", "待命", "离线", else the status exactly as given.
QString _statusLabel(const QString& status);

// Green from 90, blue from 75, amber below.
PillColors loadPillColors(int capacityScore);
// Grey without a measure (or below 1 ms), green to 80, amber to 160, red above.
PillColors latencyPillColors(const std::optional<int>& latencyMs);
PillColors statusPillColors();

// The tile's texts.
QString loadPillText(const core::NodeRecord& node);
QString latencyPillText(const core::NodeRecord& node);
// "状态良好 · 优先级 10".
QString healthLine(const core::NodeRecord& node);
// "6 个地区可用".
QString nodeCountText(qsizetype count);
// "推荐 · Tokyo".
QString recommendedPillText(const core::NodeRecord& node);
QString testChipLabel(bool testing);
// What a screen reader says for a tile: "东京 · 延迟 42 ms · 可用".
QString tileAccessibleName(const core::NodeRecord& node);

// The tile's look.
PillColors tileColors(bool selected);
QColor selectedMarkColor();

}  // namespace quorvane::ui::locations
