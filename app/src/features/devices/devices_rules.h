#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "core/models.h"

// The devices page's rules over plain values: the seat counts, the texts of the current device
// and the device list, and the name that follows a platform change, tested as tables.
namespace quorvane::ui::devices {

struct DeviceSeats {
    QList<core::DeviceRecord> activeDevices;
    int used = 0;
    int limit = 0;
    // Never below 0, also when the service lowered the limit under the devices it holds.
    int remaining = 0;
};
DeviceSeats deviceSeats(const core::DashboardState& dashboard);

// Under 13 characters the whole text; else the first 6, "..." and the last 6.
QString _maskFingerprint(const QString& fingerprint);

// The fingerprint is loaded and a seat is free or already this installation's.
bool canRegister(bool fingerprintReady, int remaining, bool registered);
// Besides, no refresh may be running.
bool registerEnabled(bool fingerprintReady, int remaining, bool registered, bool refreshing);

// The trimmed name, or the platform's default name.
QString displayName(const QString& deviceName, const QString& platform);
// "Android 设备" for android, else "Windows 设备".
QString platformDefaultName(const QString& platform);
// The name after choosing a platform: an empty name or one ending in "设备" follows the
// platform; any other name (the seeded one, a typed one) stays.
QString nameAfterPlatformChange(const QString& deviceName, const QString& platform);

QString usedPillText(const DeviceSeats& seats);
QString freePillText(const DeviceSeats& seats);
QString currentDeviceTitle(bool registered);
QString currentDeviceSubtitle(bool registered);
QString summaryLine(bool fingerprintReady, bool registered);
QString informationText(bool fingerprintReady, bool registered);
QString registerButtonLabel(bool registered);
QString deviceListSubtitle(const DeviceSeats& seats);
// Only when every seat is taken and this installation holds none of them.
bool showsFullNotice(const DeviceSeats& seats, bool registered);

// "WINDOWS · 最近活动 2025-03-07 09:05".
QString deviceActivityLine(const core::DeviceRecord& device);
QString deviceFingerprintLine(const core::DeviceRecord& device);
bool isPhonePlatform(const QString& platform);

}  // namespace quorvane::ui::devices
