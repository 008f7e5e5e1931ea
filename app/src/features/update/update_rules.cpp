/*
 * Turns the values of a release manifest into what the update page needs: whether a channel fits
 * this platform, the address and file name of its installer, which files of the download folder
 * may go, and the page's texts and button state. The functions keep no state between calls. The
 * file name chosen for an artifact also decides which downloads are kept, so saving and cleaning
 * up must agree on it. An artifact name is cut to its last component before it is checked, and the
 * checks rely on that order.
 */
#include "features/update/update_rules.h"

#include <QUrl>

#include <algorithm>

#include "core/errors.h"
#include "core/failure_texts.h"
#include "core/release_downloader.h"
#include "core/session_controller.h"
#include "widgets/format_date.h"

namespace quorvane::ui::update {

namespace {

const QString kFallbackFileName = QStringLiteral("quorvane-update.exe");

// Names Windows takes for a device whatever follows them ("NUL.exe", "com1 .txt"), compared
// case-blind with the part before the first dot.
bool isDeviceName(const QString& name) {
    // Without a dot indexOf() gives -1, and left(-1) returns the whole name, so a bare "nul" is
    // tested too; "NUL.tar.gz" is cut at its first dot to "NUL".
    QString base = name.left(name.indexOf(QLatin1Char('.')));
    while (base.endsWith(QLatin1Char(' '))) {
        base.chop(1);
    }
    base = base.toUpper();
    static const QStringList fixed{QStringLiteral("CON"),    QStringLiteral("PRN"),
                                   QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                   QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(base)) {
        return true;
    }
    // COM0 to COM9 and LPT0 to LPT9, also with the superscript digits Windows accepts there.
    if (base.size() == 4 &&
        (base.startsWith(QStringLiteral("COM")) || base.startsWith(QStringLiteral("LPT")))) {
        // The size test makes index 3 valid and keeps longer names out: "COM1" is a device, while
        // "COM10" has five characters and is not.
        const QChar digit = base.at(3);
        return (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9) ||
               digit == QChar(0x00B2) || digit == QChar(0x00B3);
    }
    return false;
}

// A name that, joined to the download folder, names a file inside it on every system, and one
// the file system will create as written. On Windows a colon makes "C:x.exe" a path on drive C
// (and "setup.exe:x" a hidden stream of another file), a device name opens the device, and
// trailing dots and spaces are dropped, so the file checked would not be the file started.
bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
        return false;
    }
    // Room for ".part" within the 255 bytes (Linux) or characters (Windows) a name may have.
    if (name.toUtf8().size() > 250) {
        // UTF-8 never needs fewer bytes than UTF-16 needs units, so one count covers both limits:
        // 250 + 5 for ".part" makes 255. At three bytes a character, 83 Chinese characters (249)
        // pass and 84 (252) do not.
        return false;
    }
    for (const QChar c : name) {
        // Neither slash is looked for, because _destinationFileName() has already cut the name
        // after the last one; another caller would have to do the same.
        if (c.unicode() < 0x20 || QStringView(u"<>:\"|?*").contains(c)) {
            return false;
        }
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) {
        return false;
    }
    return !isDeviceName(name);
}

}  // namespace

// The comparison is exact, so "Windows" does not match. A channel that fails here has its main
// button disabled, and unneededDownloads() does not keep its installer.
bool _isCurrentPlatform(const QString& platform) {
    return platform == QStringLiteral("windows");
}

std::optional<QString> _resolveDownloadUrl(const core::ReleaseChannel& channel,
                                           const QString& backendBaseUrl) {
    const std::optional<QString> address =
        channel.downloadUrl.has_value() ? channel.downloadUrl : channel.downloadPath;
    if (!address || address->isEmpty()) {
        return std::nullopt;
    }
    const QUrl parsed(*address, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    // Both parts are needed: "//host/a.exe" has a host but no scheme and takes the backend's
    // scheme below. A complete address is returned as it was written, not encoded again.
    if (!parsed.scheme().isEmpty() && !parsed.authority().isEmpty()) {
        return *address;
    }
    QUrl origin(backendBaseUrl, QUrl::StrictMode);
    if (!origin.isValid() || origin.scheme().isEmpty() || origin.host().isEmpty()) {
        return std::nullopt;
    }
    // Scheme, host and port stay, so a base path does not count: with the backend at "/api/v1",
    // the reference "files/a.exe" becomes "/files/a.exe" on that host. A user name or password in
    // the backend's address is not carried over either.
    origin = origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                             QUrl::RemoveUserInfo);
    const QUrl resolved = origin.resolved(parsed);
    if (!resolved.isValid()) {
        return std::nullopt;
    }
    return resolved.toString(QUrl::FullyEncoded);
}

QString _destinationFileName(const QString& artifactName) {
    // lastIndexOf() gives -1 for a slash that is not there, so a name with neither is taken from 0
    // and stays whole; "win\x64/setup.exe" is cut to "setup.exe".
    const qsizetype cut = std::max(artifactName.lastIndexOf(QLatin1Char('/')),
                                   artifactName.lastIndexOf(QLatin1Char('\\')));
    const QString last = artifactName.mid(cut + 1);
    return isPlainFileName(last) ? last : kFallbackFileName;
}

QStringList unneededDownloads(const QStringList& fileNames, const core::ReleaseManifest& manifest,
                              const QString& currentVersion) {
    QStringList needed;
    for (const core::ReleaseChannel& channel : manifest.channels) {
        // A channel without a version never counts as running, so its installer is kept. Blanks
        // around the published version do not matter: " 1.2.0 " equals "1.2.0".
        const bool running =
            channel.latestVersion && channel.latestVersion->trimmed() == currentVersion;
        if (_isCurrentPlatform(channel.platform) && !running) {
            // A refused artifact name keeps the fallback name instead, the one its installer would
            // be saved under.
            const QString name = _destinationFileName(channel.artifactName);
            needed << name << name + QStringLiteral(".part");
        }
    }
    // Whatever is not needed is returned, whether or not it was ever an installer; a manifest
    // without a Windows channel leaves nothing needed, so the result is the whole input.
    QStringList unneeded;
    for (const QString& name : fileNames) {
        // Windows compares names without regard to case.
        if (!needed.contains(name, Qt::CaseInsensitive)) {
            unneeded.append(name);
        }
    }
    return unneeded;
}

QString headerTitle(bool forced) {
    return forced ? QStringLiteral("需要更新后继续使用") : QStringLiteral("应用更新");
}

QString headerText(bool forced) {
    const QString version = QString::fromLatin1(core::appVersion);
    if (forced) {
        return QStringLiteral("当前版本 ") + version +
               QStringLiteral(" 已低于服务端要求。请下载并安装最新版本后继续使用。");
    }
    return QStringLiteral("当前版本 ") + version +
           QStringLiteral(
               "。系统限制下，Android / Windows 仍需要用户确认安装，但不必再去网页查找"
               "下载入口。");
}

QString publishedLabel(const core::ReleaseManifest& manifest) {
    return QStringLiteral("发布于 ") + formatDate(manifest.generatedAt);
}

QString releaseTitle(const QString& platform) {
    return platform == QStringLiteral("android") ? QStringLiteral("Android 最新版本")
                                                 : QStringLiteral("Windows 最新版本");
}

QString releaseSubtitle(const core::ReleaseChannel& channel) {
    return channel.artifactName + QStringLiteral(" · ") + core::_formatFileSize(channel.sizeBytes);
}

QString digestLine(const core::ReleaseChannel& channel) {
    return QStringLiteral("校验值：") + _shortSha(channel.sha256);
}

QString verifiedLine(const core::ReleaseChannel& channel) {
    return QStringLiteral("更新时间：") + formatDate(channel.verifiedAt);
}

QList<ReleaseLabel> releaseLabels(const core::ReleaseChannel& channel) {
    QList<ReleaseLabel> labels;
    // A version made of blanks counts as none and reads “未知”.
    const bool hasLatest = channel.latestVersion && !channel.latestVersion->trimmed().isEmpty();
    labels.append(
        {QStringLiteral("版本 ") + (hasLatest ? *channel.latestVersion : QStringLiteral("未知")),
         home::pills::kBlue});
    labels.append(
        {QStringLiteral("灰度 ") + QString::number(channel.rolloutPercent) + QStringLiteral("%"),
         home::pills::kGrey});
    labels.append(channel.rolloutEligible
                      ? ReleaseLabel{QStringLiteral("当前可更新"), home::pills::kGreen}
                      : ReleaseLabel{QStringLiteral("灰度未覆盖"), home::pills::kAmber});
    if (channel.minimumSupportedVersion && !channel.minimumSupportedVersion->trimmed().isEmpty()) {
        labels.append(
            {QStringLiteral("最低 ") + *channel.minimumSupportedVersion, home::pills::kGrey});
    }
    if (channel.forceUpgrade) {
        labels.append({QStringLiteral("强制升级"), home::pills::kAmber});
    }
    return labels;
}

bool showsForcedWarning(const core::ReleaseChannel& channel) {
    return channel.forceUpgrade && _isCurrentPlatform(channel.platform);
}

QString mainButtonLabel(bool isWorking, const core::ReleaseChannel& channel) {
    if (isWorking) {
        return QStringLiteral("正在处理...");
    }
    return _isCurrentPlatform(channel.platform) ? QStringLiteral("下载并安装")
                                                : QStringLiteral("非当前平台");
}

// Stricter than the label: a Windows channel outside the rollout still reads “下载并安装” but cannot be
// pressed.
bool mainButtonEnabled(bool isWorking, const core::ReleaseChannel& channel) {
    return !isWorking && _isCurrentPlatform(channel.platform) && channel.rolloutEligible;
}

QString progressStatus(std::int64_t receivedBytes, std::int64_t totalBytes) {
    return QStringLiteral("正在下载更新包... ") + core::_formatFileSize(receivedBytes) +
           QStringLiteral(" / ") + core::_formatFileSize(totalBytes);
}

QString updateFailedStatus(const std::exception_ptr& failure) {
    return QStringLiteral("更新失败：") + core::showFailure(failure, core::FailureSite::Update);
}

QString installerReadyStatus() {
    return QStringLiteral("安装包已下载并通过校验，点击“下载并安装”即可开始安装。");
}

}  // namespace quorvane::ui::update
