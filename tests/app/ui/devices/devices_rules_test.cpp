/*
 * Tables for the rules behind the devices page, run on plain values without a widget. They cover
 * how seats are counted, how a fingerprint is shortened, when a device name follows the platform,
 * when the register button is enabled, and which texts go with each state. Two small builders
 * supply the records and dashboards, and a test changes just the fields its rule reads.
 */
#include <gtest/gtest.h>

#include "features/devices/devices_rules.h"

namespace quorvane::ui {
namespace {

using core::DashboardState;
using core::DeviceRecord;

// The name and fingerprint are derived from the id, so records with different ids differ in these
// as well.
DeviceRecord device(const QString& id, bool revoked = false) {
    DeviceRecord record;
    record.id = id;
    record.deviceName = QStringLiteral("PC ") + id;
    record.devicePlatform = QStringLiteral("windows");
    record.deviceFingerprint = QStringLiteral("fp-") + id;
    // A revoked record differs from an active one in this timestamp and nothing else.
    if (revoked) {
        record.revokedAt = core::DateTime::parseIso8601(QStringLiteral("2025-01-01T00:00:00Z"));
    }
    return record;
}

// The limit and the number of devices are independent, so a dashboard can hold more active devices
// than its limit allows, as after a limit was lowered. Revoked records come after the active ones
// and have their own ids.
DashboardState dashboardWith(int limit, int active, int revoked = 0) {
    DashboardState dashboard;
    dashboard.profile.deviceLimit = limit;
    for (int i = 0; i < active; ++i) {
        dashboard.devices.append(device(QStringLiteral("a%1").arg(i)));
    }
    for (int i = 0; i < revoked; ++i) {
        dashboard.devices.append(device(QStringLiteral("r%1").arg(i), true));
    }
    return dashboard;
}

// Used seats count active devices, and free seats are the limit minus those, held at zero.
TEST(DevicesRules, SeatsNeverGoBelowZero) {
    struct Row {
        int limit, active, revoked;
        int used, remaining;
        const char* usedText;
        const char* freeText;
    };
    // With limit 3, one active and two revoked devices, the list has three records but uses one
    // seat and leaves two. With five active devices 3 - 5 would be -2, and the free seats read 0
    // while the used text still says 5/3.
    const std::vector<Row> rows = {
        {3, 0, 0, 0, 3, "已使用 0/3", "剩余席位 3"}, {3, 1, 2, 1, 2, "已使用 1/3", "剩余席位 2"},
        {3, 3, 0, 3, 0, "已使用 3/3", "剩余席位 0"}, {3, 5, 0, 5, 0, "已使用 5/3", "剩余席位 0"},
        {0, 1, 0, 1, 0, "已使用 1/0", "剩余席位 0"},
    };
    for (const Row& row : rows) {
        const auto seats = devices::deviceSeats(dashboardWith(row.limit, row.active, row.revoked));
        EXPECT_EQ(seats.used, row.used) << row.limit << "/" << row.active;
        EXPECT_EQ(seats.remaining, row.remaining) << row.limit << "/" << row.active;
        EXPECT_EQ(devices::usedPillText(seats), QString::fromUtf8(row.usedText));
        EXPECT_EQ(devices::freePillText(seats), QString::fromUtf8(row.freeText));
    }
    const auto full = devices::deviceSeats(dashboardWith(3, 3));
    EXPECT_EQ(devices::deviceListSubtitle(full),
              "当前账号最多绑定 3 台设备；要绑定新设备，必须先移除一台旧设备。");
    EXPECT_EQ(devices::deviceListSubtitle(devices::deviceSeats(dashboardWith(3, 1))),
              "这里会显示当前账号已绑定的全部设备，更换手机或电脑前可以先移除旧设备。");
    // A full account stands in the way of an installation without a seat; one that is already
    // registered holds its seat and gets no notice.
    EXPECT_TRUE(devices::showsFullNotice(full, false));
    EXPECT_FALSE(devices::showsFullNotice(full, true));
}

TEST(DevicesRules, FingerprintMask) {
    // Up to 12 characters are shown whole. From 13 on, the first six and last six remain around
    // three dots, so abcdefghijklm loses just its g.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"", ""},
        {"abcdefghijkl", "abcdefghijkl"},
        {"abcdefghijklm", "abcdef...hijklm"},
        {"abcdefghij0123456789", "abcdef...456789"},
    };
    for (const auto& [fingerprint, shown] : rows) {
        EXPECT_EQ(devices::_maskFingerprint(QString::fromUtf8(fingerprint)),
                  QString::fromUtf8(shown))
            << fingerprint;
    }
}

// On a change of platform an empty name, or one ending in 设备, is replaced by the new platform's
// default, even a name such as 我的设备 that the user may have typed. Other names stay as they are.
TEST(DevicesRules, ThePlatformNameRule) {
    struct Row {
        const char* name;
        const char* platform;
        const char* after;
    };
    const std::vector<Row> rows = {
        {"Windows 设备", "android", "Android 设备"},
        {"Android 设备", "windows", "Windows 设备"},
        {"", "android", "Android 设备"},
        {"", "windows", "Windows 设备"},
        {"我的设备", "android", "Android 设备"},
        {"WINDOWS device", "android", "WINDOWS device"},
        {"Ada 的笔记本", "android", "Ada 的笔记本"},
        // Looked at as it stands, not trimmed.
        {" ", "android", " "},
        {"Windows 设备 ", "android", "Windows 设备 "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(devices::nameAfterPlatformChange(QString::fromUtf8(row.name),
                                                   QString::fromUtf8(row.platform)),
                  QString::fromUtf8(row.after))
            << row.name << " " << row.platform;
    }
    // Unlike the rule above, the displayed name is trimmed first, so a name made of spaces falls
    // back to the platform's default here although it survives a platform change.
    EXPECT_EQ(devices::displayName(QStringLiteral("  Ada  "), "windows"), "Ada");
    EXPECT_EQ(devices::displayName(QStringLiteral("  "), "android"), "Android 设备");
    EXPECT_EQ(devices::displayName(QString(), "windows"), "Windows 设备");
}

TEST(DevicesRules, RegisterButtonState) {
    struct Row {
        bool ready;
        int remaining;
        bool registered;
        bool refreshing;
        bool enabled;
    };
    // The button needs a ready fingerprint, no refresh under way, and either a free seat or an
    // existing registration. The row {true, 0, true, false} is the case to keep: no seat is free,
    // but this installation already has one and may refresh it.
    const std::vector<Row> rows = {
        {false, 3, false, false, false}, {false, 0, true, false, false},
        {true, 3, false, false, true},   {true, 0, false, false, false},
        {true, 0, true, false, true},    {true, 3, false, true, false},
        {true, 0, true, true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(
            devices::registerEnabled(row.ready, row.remaining, row.registered, row.refreshing),
            row.enabled)
            << row.ready << row.remaining << row.registered << row.refreshing;
    }
}

TEST(DevicesRules, CurrentDeviceTexts) {
    struct Row {
        bool ready;
        bool registered;
        const char* summary;
        const char* information;
    };
    // Until the fingerprint is ready the registered flag makes no difference, so the first two
    // rows expect the same texts.
    const std::vector<Row> rows = {
        {false, false, "正在准备本地设备身份...", "正在准备当前安装实例的设备身份..."},
        {false, true, "正在准备本地设备身份...", "正在准备当前安装实例的设备身份..."},
        {true, false, "可以直接登记到当前账号。", "这台设备已准备好加入当前账号。"},
        {true, true, "已自动登记到当前账号。",
         "这台设备已登记到当前账号；如需更换设备，请先在下方移除旧设备。"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(devices::summaryLine(row.ready, row.registered), QString::fromUtf8(row.summary));
        EXPECT_EQ(devices::informationText(row.ready, row.registered),
                  QString::fromUtf8(row.information));
    }
    EXPECT_EQ(devices::currentDeviceTitle(true), "当前设备已登记");
    EXPECT_EQ(devices::currentDeviceTitle(false), "登记当前设备");
    EXPECT_EQ(devices::registerButtonLabel(true), "刷新当前设备");
    EXPECT_EQ(devices::registerButtonLabel(false), "登记当前设备");
}

// The platform is written in capitals, and the fingerprint line uses the same shortening as the
// mask test. A device without lastSeenAt reads "Not available".
TEST(DevicesRules, DeviceTileLines) {
    DeviceRecord record = device(QStringLiteral("d1"));
    record.devicePlatform = QStringLiteral("android");
    record.deviceFingerprint = QStringLiteral("abcdefghij0123456789");
    EXPECT_EQ(devices::deviceActivityLine(record), "ANDROID · 最近活动 Not available");
    EXPECT_EQ(devices::deviceFingerprintLine(record), "设备指纹：abcdef...456789");
    // The time is expected as it stands in the UTC input, down to the minute: the seconds are
    // dropped.
    record.lastSeenAt = core::DateTime::parseIso8601(QStringLiteral("2025-03-07T09:05:00Z"));
    EXPECT_EQ(devices::deviceActivityLine(record), "ANDROID · 最近活动 2025-03-07 09:05");
    EXPECT_TRUE(devices::isPhonePlatform(QStringLiteral("android")));
    EXPECT_FALSE(devices::isPhonePlatform(QStringLiteral("windows")));
}

}  // namespace
}  // namespace quorvane::ui
