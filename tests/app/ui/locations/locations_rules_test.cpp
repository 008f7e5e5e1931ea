/*
 * Pins the pure rules that turn a region's numbers and status words into pill colours and label
 * texts. Most tests run a table of inputs with values on both sides of a threshold, so moving a
 * limit by one breaks a row. No widgets or service are involved; a small helper builds the record
 * that the text functions take.
 */
#include <gtest/gtest.h>

#include "features/locations/locations_rules.h"

namespace quorvane::ui {
namespace {

using core::NodeRecord;
using locations::PillColors;

// A pair holds the background first and the foreground second. The literals are in AARRGGBB order,
// so the leading FF makes them opaque.
const PillColors kGreen{QColor::fromRgba(0xFFE7FBF4), QColor::fromRgba(0xFF157A55)};
const PillColors kBlue{QColor::fromRgba(0xFFEAF1FF), QColor::fromRgba(0xFF2D6CFF)};
const PillColors kAmber{QColor::fromRgba(0xFFFFF4E2), QColor::fromRgba(0xFF9A6200)};
const PillColors kRed{QColor::fromRgba(0xFFFFECEC), QColor::fromRgba(0xFFB42318)};
const PillColors kGrey{QColor::fromRgba(0xFFF1F5FB), QColor::fromRgba(0xFF516173)};

// The health word is in capitals on purpose: healthLine below must still find its label.
NodeRecord node(std::optional<int> latency, int capacity = 80) {
    NodeRecord record;
    record.id = QStringLiteral("n1");
    record.name = QStringLiteral("Tokyo");
    record.regionCode = QStringLiteral("jp");
    record.latencyMs = latency;
    record.capacityScore = capacity;
    record.priority = 10;
    record.healthStatus = QStringLiteral("HEALTHY");
    return record;
}

TEST(LocationsRules, LoadPillAtItsThresholds) {
    // Green starts at 90 and blue at 75, so 89 is blue and 74 is amber. A score of 0 is still
    // amber; load has no red step.
    const std::vector<std::pair<int, PillColors>> rows = {
        {100, kGreen}, {90, kGreen}, {89, kBlue}, {75, kBlue}, {74, kAmber}, {0, kAmber},
    };
    for (const auto& [score, colors] : rows) {
        EXPECT_EQ(locations::loadPillColors(score), colors) << score;
        EXPECT_EQ(locations::loadPillText(node(42, score)),
                  QStringLiteral("负载 ") + QString::number(score) + "%");
    }
}

TEST(LocationsRules, LatencyPillAtItsThresholds) {
    struct Row {
        std::optional<int> latency;
        PillColors colors;
        const char* text;
    };
    // A missing, zero or negative latency counts as not measured and gets the grey placeholder.
    // From there 1 to 80 is green, 81 to 160 amber, and 161 red.
    const std::vector<Row> rows = {
        {std::nullopt, kGrey, "延迟 -- ms"}, {0, kGrey, "延迟 -- ms"},
        {-3, kGrey, "延迟 -- ms"},           {1, kGreen, "延迟 1 ms"},
        {80, kGreen, "延迟 80 ms"},          {81, kAmber, "延迟 81 ms"},
        {160, kAmber, "延迟 160 ms"},        {161, kRed, "延迟 161 ms"},
    };
    for (const Row& row : rows) {
        const QString label = row.latency ? QString::number(*row.latency) : QStringLiteral("none");
        EXPECT_EQ(locations::latencyPillColors(row.latency), row.colors) << label.toStdString();
        EXPECT_EQ(locations::latencyPillText(node(row.latency)), QString::fromUtf8(row.text))
            << label.toStdString();
    }
    EXPECT_EQ(locations::_latencyLabel(node(85)), "85 ms");
}

TEST(LocationsRules, HealthAndStatusLabelsInAnyLetterCase) {
    // A word outside the known ones, the empty one included, falls back to the unknown label.
    const std::vector<std::pair<const char*, const char*>> health = {
        {"healthy", "状态良好"}, {"HEALTHY", "状态良好"}, {"Degraded", "轻微波动"},
        {"OFFLINE", "暂时离线"}, {"unknown", "状态未知"}, {"", "状态未知"},
        {"Broken", "状态未知"},
    };
    for (const auto& [value, label] : health) {
        EXPECT_EQ(locations::_healthLabel(QString::fromUtf8(value)), QString::fromUtf8(label))
            << value;
    }
    // Status differs from health here: an unrecognised word is shown as it came, with its letter
    // case kept, and an empty one stays empty.
    const std::vector<std::pair<const char*, const char*>> status = {
        {"active", "可用"},   {"ACTIVE", "可用"},
        {"Standby", "待命"},  {"offline", "离线"},
        {"OffLine", "离线"},  {"Maintenance", "Maintenance"},
        {"online", "online"}, {"", ""},
    };
    for (const auto& [value, label] : status) {
        EXPECT_EQ(locations::_statusLabel(QString::fromUtf8(value)), QString::fromUtf8(label))
            << value;
    }
    // The status pill's colours take no argument, so an offline region gets the same grey as an
    // active one.
    EXPECT_EQ(locations::statusPillColors(), kGrey);
    EXPECT_EQ(locations::healthLine(node(42)), "状态良好 · 优先级 10");
}

TEST(LocationsRules, CountsRecommendationAndTileLooks) {
    EXPECT_EQ(locations::nodeCountText(0), "0 个地区可用");
    EXPECT_EQ(locations::nodeCountText(6), "6 个地区可用");
    EXPECT_EQ(locations::recommendedPillText(node(42)), "推荐 · Tokyo");
    EXPECT_EQ(locations::testChipLabel(false), "刷新节点状态");
    EXPECT_EQ(locations::testChipLabel(true), "测速中...");
    // A selected tile shares its first colour with the blue pill but not its second, so the whole
    // pair is compared.
    EXPECT_EQ(locations::tileColors(true),
              (PillColors{QColor::fromRgba(0xFFEAF1FF), QColor::fromRgba(0xFF8CAEFF)}));
    EXPECT_EQ(locations::tileColors(false),
              (PillColors{QColor::fromRgba(0xFFF8FBFF), QColor::fromRgba(0xFFE2EAF5)}));
}

}  // namespace
}  // namespace quorvane::ui
