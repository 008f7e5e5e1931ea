/*
 * Turns the dashboard's device list and a few flags into the numbers, texts and enabled states of
 * the devices page. deviceSeats() counts the seats first, and the pills, the list subtitle and the
 * full notice read its result. The other functions depend only on their arguments, so they can be
 * called in any order.
 */
#include "features/devices/devices_rules.h"

#include <algorithm>

#include "widgets/format_date.h"

namespace quorvane::ui::devices {

DeviceSeats deviceSeats(const core::DashboardState& dashboard) {
    DeviceSeats seats;
    for (const core::DeviceRecord& device : dashboard.devices) {
        if (device.isActive()) {
            seats.activeDevices.append(device);
        }
    }
    seats.used = static_cast<int>(seats.activeDevices.size());
    seats.limit = dashboard.profile.deviceLimit;
    // Kept between 0 and the limit: with a limit of 3, one active device leaves 2, while five give
    // 3 - 5 = -2 and so 0. The inner max keeps the upper bound from falling below 0 for a negative
    // limit, which std::clamp does not allow.
    seats.remaining = std::clamp(seats.limit - seats.used, 0, std::max(seats.limit, 0));
    return seats;
}

QString _maskFingerprint(const QString& fingerprint) {
    // Below 13 characters the two ends of six would cover the whole value, so it is returned as it
    // is. At 13, exactly one character is replaced by the dots.
    if (fingerprint.size() < 13) {
        return fingerprint;
    }
    return fingerprint.left(6) + QStringLiteral("...") + fingerprint.right(6);
}

bool canRegister(bool fingerprintReady, int remaining, bool registered) {
    // A registered device already holds a seat, so it may register again to refresh its entry even
    // when no seat remains.
    return fingerprintReady && (remaining > 0 || registered);
}

bool registerEnabled(bool fingerprintReady, int remaining, bool registered, bool refreshing) {
    return canRegister(fingerprintReady, remaining, registered) && !refreshing;
}

bool isPhonePlatform(const QString& platform) {
    return platform == QLatin1String("android");
}

QString platformDefaultName(const QString& platform) {
    return isPhonePlatform(platform) ? QStringLiteral("Android 设备")
                                     : QStringLiteral("Windows 设备");
}

QString displayName(const QString& deviceName, const QString& platform) {
    // A name of spaces alone counts as empty and gets the platform's default.
    const QString trimmed = deviceName.trimmed();
    return trimmed.isEmpty() ? platformDefaultName(platform) : trimmed;
}

QString nameAfterPlatformChange(const QString& deviceName, const QString& platform) {
    // Both default names end in this word, so a default follows the new platform. A typed name
    // with the same ending is replaced as well; others are kept.
    if (deviceName.isEmpty() || deviceName.endsWith(QStringLiteral("设备"))) {
        return platformDefaultName(platform);
    }
    return deviceName;
}

QString usedPillText(const DeviceSeats& seats) {
    return QStringLiteral("已使用 ") + QString::number(seats.used) + QStringLiteral("/") +
           QString::number(seats.limit);
}

QString freePillText(const DeviceSeats& seats) {
    return QStringLiteral("剩余席位 ") + QString::number(seats.remaining);
}

QString currentDeviceTitle(bool registered) {
    return registered ? QStringLiteral("当前设备已登记") : QStringLiteral("登记当前设备");
}

QString currentDeviceSubtitle(bool registered) {
    return registered ? QStringLiteral(
                            "这台设备已经占用当前账号的一个席位，重新打开后仍会识别为"
                            "同一台设备。")
                      : QStringLiteral(
                            "当前安装实例会保留自己的本地身份，重新打开后仍能识别为"
                            "同一台设备。");
}

QString summaryLine(bool fingerprintReady, bool registered) {
    if (!fingerprintReady) {
        return QStringLiteral("正在准备本地设备身份...");
    }
    return registered ? QStringLiteral("已自动登记到当前账号。")
                      : QStringLiteral("可以直接登记到当前账号。");
}

QString informationText(bool fingerprintReady, bool registered) {
    if (!fingerprintReady) {
        return QStringLiteral("正在准备当前安装实例的设备身份...");
    }
    return registered
               ? QStringLiteral("这台设备已登记到当前账号；如需更换设备，请先在下方移除旧设备。")
               : QStringLiteral("这台设备已准备好加入当前账号。");
}

QString registerButtonLabel(bool registered) {
    return registered ? QStringLiteral("刷新当前设备") : QStringLiteral("登记当前设备");
}

QString deviceListSubtitle(const DeviceSeats& seats) {
    // With no seat left, the text names the limit and asks for a removal first.
    if (seats.remaining > 0) {
        return QStringLiteral(
            "这里会显示当前账号已绑定的全部设备，更换手机或电脑前可以先移除旧设备。");
    }
    return QStringLiteral("当前账号最多绑定 ") + QString::number(seats.limit) +
           QStringLiteral(" 台设备；要绑定新设备，必须先移除一台旧设备。");
}

bool showsFullNotice(const DeviceSeats& seats, bool registered) {
    // A registered device does not need a free seat, so a full account is no obstacle to it.
    return seats.remaining == 0 && !registered;
}

QString deviceActivityLine(const core::DeviceRecord& device) {
    return device.devicePlatform.toUpper() + QStringLiteral(" · 最近活动 ") +
           formatDate(device.lastSeenAt);
}

QString deviceFingerprintLine(const core::DeviceRecord& device) {
    return QStringLiteral("设备指纹：") + _maskFingerprint(device.deviceFingerprint);
}

}  // namespace quorvane::ui::devices
