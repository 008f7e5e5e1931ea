/*
 * Pins down the plain functions that decide what the home shell shows and when it registers this
 * installation. They are called directly with values, so no window, service or host takes part.
 * Most cases sit in tables of input and expected result, and a failing check prints its row's
 * input so that the row can be found.
 */
#include <gtest/gtest.h>

#include "features/shell/home_rules.h"
#include "record_builders.h"

namespace quorvane::ui {
namespace {

using core::DashboardState;
using core::DeviceRecord;
using testing::device;

// Indexes outside 0 to 3, here 4 and -1, must fall back to page 0. The text functions take the raw
// index, while destinationQueriesHost is given one that normalizedDestination has already mapped.
TEST(HomeShellRules, DestinationsAndTheirTexts) {
    struct Row {
        int index;
        const char* title;
        const char* subtitle;
        bool queriesHost;
    };
    const std::vector<Row> rows = {
        {0, "quorvane", "一键连接，保持简单", true}, {1, "地区", "选择当前要连接的地区", false},
        {2, "设备", "管理设备和可用席位", false},    {3, "我的", "套餐、设置和服务信息", true},
        {4, "quorvane", "一键连接，保持简单", true}, {-1, "quorvane", "一键连接，保持简单", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(home::_titleForIndex(row.index), QString::fromUtf8(row.title)) << row.index;
        EXPECT_EQ(home::_subtitleForIndex(row.index), QString::fromUtf8(row.subtitle)) << row.index;
        EXPECT_EQ(home::destinationQueriesHost(home::normalizedDestination(row.index)),
                  row.queriesHost)
            << row.index;
    }
    EXPECT_EQ(home::destinationLabel(0), "连接");
    EXPECT_EQ(home::destinationLabel(3), "我的");
}

// Once the first argument is true, an error text no longer matters: the pages stay.
TEST(HomeShellRules, BodyStates) {
    EXPECT_EQ(home::homeBody(false, std::nullopt), home::HomeBody::Loading);
    EXPECT_EQ(home::homeBody(false, QStringLiteral("网络异常")), home::HomeBody::Error);
    EXPECT_EQ(home::homeBody(true, QStringLiteral("网络异常")), home::HomeBody::Pages);
}

TEST(HomeShellRules, DeviceNames) {
    EXPECT_EQ(home::seededDeviceName("windows"), "WINDOWS device");
    EXPECT_EQ(home::seededDeviceName("android"), "ANDROID device");
    struct Row {
        const char* field;
        const char* platform;
        const char* expected;
    };
    // The name is trimmed first, and a blank one falls back to the platform's name. A platform
    // like "linux" gets the Windows text.
    const std::vector<Row> rows = {
        {"WINDOWS device", "windows", "WINDOWS device"},
        {"  My PC  ", "windows", "My PC"},
        {"", "windows", "Windows 设备"},
        {"   ", "android", "Android 设备"},
        {"", "linux", "Windows 设备"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(home::automaticDeviceName(row.field, row.platform),
                  QString::fromUtf8(row.expected))
            << row.field << "/" << row.platform;
    }
}

TEST(HomeShellRules, CurrentDeviceCountsAsRegistered) {
    struct Row {
        QList<DeviceRecord> devices;
        QString fingerprint;
        bool expected;
    };
    // The fingerprint is trimmed but compared case-sensitively. A device whose second argument is
    // true counts under another fingerprint too, unless its third is also true; an empty
    // fingerprint matches nothing.
    const std::vector<Row> rows = {
        {{}, "fp", false},
        {{device("fp")}, "fp", true},
        {{device("fp")}, "  fp ", true},
        {{device("fp")}, "", false},
        {{device("other", true)}, "", false},
        {{device("other", true)}, "fp", true},
        {{device("fp", false, true)}, "fp", false},
        {{device("other", true, true)}, "fp", false},
        {{device("FP")}, "fp", false},
    };
    for (const Row& row : rows) {
        DashboardState dashboard;
        dashboard.devices = row.devices;
        EXPECT_EQ(home::isCurrentDeviceRegistered(dashboard, row.fingerprint), row.expected)
            << row.fingerprint.toStdString() << " with " << row.devices.size() << " devices";
    }
}

TEST(HomeShellRules, RegistrationKeyNamesUserFingerprintAndActiveDevicesSorted) {
    DashboardState dashboard;
    dashboard.profile.id = QStringLiteral("u1");
    dashboard.devices = {device("zeta"), device("alpha"), device("gone", false, true),
                         device("Beta")};
    // Sorting goes by character code, so "Beta" comes before "alpha"; "gone" is left out.
    EXPECT_EQ(home::registrationKey(dashboard, QStringLiteral(" fp ")), "u1:fp:Beta,alpha,zeta");
    dashboard.devices.clear();
    EXPECT_EQ(home::registrationKey(dashboard, QStringLiteral("fp")), "u1:fp:");
}

}  // namespace
}  // namespace quorvane::ui
