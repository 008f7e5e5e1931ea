#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

#include "core/models.h"
#include "features/shell/home_rules.h"
#include "features/shell/page_rules.h"

// The update page's rules over plain values, tested as tables without widgets.
namespace quorvane::ui::update {

using home::_shortSha;

// Only the Windows release can be installed from here.
bool _isCurrentPlatform(const QString& platform);

// Where the channel can be downloaded: its `downloadUrl`, or its `downloadPath` when there is
// no `downloadUrl` at all (an empty one means "not published"). An address with a scheme and a
// host is kept as it is; anything else is resolved as a reference against the origin of
// `backendBaseUrl`. Nothing for an empty address or one that does not parse.
std::optional<QString> _resolveDownloadUrl(const core::ReleaseChannel& channel,
                                           const QString& backendBaseUrl);

// The file name the installer is saved under: the artifact name's last component after '/' or
// '\', or "quorvane-update.exe" when that is empty, "." or "..", or would not name a plain file
// inside the download folder on Windows (a drive letter or any other colon, a device name such
// as CON or COM1, a trailing dot or space, a character Windows refuses) or is too long.
QString _destinationFileName(const QString& artifactName);

// The files of the download folder (names, no folders) that no installer is needed from any
// more: everything but the installer, and its partial file, of each of this platform's channels
// of `manifest` whose release is not the one running (`currentVersion`). Older downloads go, and
// so does the installer that brought the running version, once it has done its work.
QStringList unneededDownloads(const QStringList& fileNames, const core::ReleaseManifest& manifest,
                              const QString& currentVersion);

// The header card.
QString headerTitle(bool forced);
QString headerText(bool forced);
// "发布于 2025-03-07 09:05".
QString publishedLabel(const core::ReleaseManifest& manifest);

// "Android 最新版本" or "Windows 最新版本".
QString releaseTitle(const QString& platform);
// "quorvane-setup.exe · 5.0 MB".
QString releaseSubtitle(const core::ReleaseChannel& channel);
QString digestLine(const core::ReleaseChannel& channel);
QString verifiedLine(const core::ReleaseChannel& channel);

struct ReleaseLabel {
    QString text;
    home::PillColors colors;
    bool operator==(const ReleaseLabel&) const = default;
};
// Version, rollout, rollout coverage, the minimum version when there is one, and the forced
// upgrade when it is set, in that order.
QList<ReleaseLabel> releaseLabels(const core::ReleaseChannel& channel);
// The bold red warning: a forced upgrade of this platform's channel.
bool showsForcedWarning(const core::ReleaseChannel& channel);

// "正在处理..." while working, else "下载并安装" for this platform, else "非当前平台".
QString mainButtonLabel(bool isWorking, const core::ReleaseChannel& channel);
bool mainButtonEnabled(bool isWorking, const core::ReleaseChannel& channel);
// "正在下载更新包... 1.0 MB / 5.0 MB".
QString progressStatus(std::int64_t receivedBytes, std::int64_t totalBytes);

// "更新失败：" and what the failure tells the user: the downloader's or the service's message,
// else a sentence that says what to do. The raw text goes to the failure log.
QString updateFailedStatus(const std::exception_ptr& failure);
// The status line of an installer that was verified while its card was out of sight.
QString installerReadyStatus();

}  // namespace quorvane::ui::update
