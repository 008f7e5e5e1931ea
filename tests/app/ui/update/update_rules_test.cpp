/*
 * Pins down the rules behind the update card as plain function calls, with no widget, download or
 * real folder involved. Most tests run a table of inputs and expected results, and print the input
 * when a row fails. Release channels are built in memory, starting from defaults. The rules lean
 * on each other: the file name chosen for an artifact also decides which downloads are kept, and
 * progress texts use the same size format as the size table.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "features/account/settings_rules.h"
#include "features/update/update_rules.h"

namespace quorvane::ui::update {
namespace {

// Everything except the platform keeps its default, so a test sets just the fields its rule reads.
// The labels expected for a plain channel depend on these defaults.
core::ReleaseChannel channel(const QString& platform) {
    core::ReleaseChannel c;
    c.platform = platform;
    return c;
}

// Kilobytes are rounded to whole numbers and megabytes keep one decimal: 1536 / 1024 = 1.5 shows
// as "2 KB". The unit is chosen before rounding, so 1048575, one byte short of a megabyte, shows
// as "1024 KB" and not "1.0 MB".
TEST(UpdateRules, SizesAreShownInBytesKilobytesOrMegabytes) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},           {1023, "1023 B"},    {1024, "1 KB"},      {1536, "2 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {5242880, "5.0 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::_formatFileSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

// The first and last 12 characters are kept, so shortening starts above 24. A digest of 24 stays
// whole, while one of 25 becomes 12 + 3 + 12 = 27 characters, longer than it was. An empty digest
// stays empty.
TEST(UpdateRules, LongDigestsAreShortenedAroundThreeDots) {
    const QString full = QStringLiteral("0123456789ab") + QString(40, QLatin1Char('c')) +
                         QStringLiteral("ba9876543210");
    ASSERT_EQ(full.size(), 64);
    const struct {
        QString digest;
        QString shown;
    } cases[] = {
        {full, QStringLiteral("0123456789ab...ba9876543210")},
        {QString(24, QLatin1Char('d')), QString(24, QLatin1Char('d'))},
        {QString(25, QLatin1Char('e')),
         QString(12, QLatin1Char('e')) + "..." + QString(12, QLatin1Char('e'))},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::_shortSha(c.digest), c.shown) << c.digest.toStdString();
    }
}

// The base carries a port and a path: results must keep the port but resolve from the root, so
// "files/setup.exe" does not land below /api. Leading ".." steps cannot climb above the root. An
// absent url falls back to the path, whereas an empty one does not, which is why the fields are
// optionals and not plain strings.
TEST(UpdateRules, DownloadAddressesResolveAgainstTheBackendOrigin) {
    const QString base = QStringLiteral("https://api.example.com:8443/api");
    const struct {
        std::optional<QString> url;
        std::optional<QString> path;
        std::optional<QString> expected;
    } cases[] = {
        // No url at all: the path, on the backend's origin (not below /api).
        {std::nullopt, "/api/releases/download/windows",
         "https://api.example.com:8443/api/releases/download/windows"},
        {std::nullopt, "files/setup.exe", "https://api.example.com:8443/files/setup.exe"},
        {std::nullopt, "../x/./setup.exe", "https://api.example.com:8443/x/setup.exe"},
        // An empty url means "not published", whatever the path says.
        {"", "/api/releases/download/windows", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        // Absolute addresses are kept, even on another host.
        {"https://cdn.other.net/q/setup.exe?sig=1", "/ignored",
         "https://cdn.other.net/q/setup.exe?sig=1"},
        {"//cdn.other.net/setup.exe", std::nullopt, "https://cdn.other.net/setup.exe"},
        {"/downloads/setup.exe", std::nullopt, "https://api.example.com:8443/downloads/setup.exe"},
        // An address that does not parse is no address.
        {"https://exa mple.com/setup.exe", std::nullopt, std::nullopt},
        {"%zz", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        core::ReleaseChannel ch = channel("windows");
        ch.downloadUrl = c.url;
        ch.downloadPath = c.path;
        EXPECT_EQ(_resolveDownloadUrl(ch, base), c.expected)
            << c.url.value_or("<none>").toStdString() << " | "
            << c.path.value_or("<none>").toStdString();
    }
}

// Both slash kinds separate components on every system, since the artifact name comes from the
// manifest and not from the local disk. A last component that breaks a rule is replaced as a whole
// by the fallback name, never repaired. Device names must match completely before the first dot:
// "console.exe" merely begins like one, and "com10.exe" has one digit too many, so both are kept.
TEST(UpdateRules, TheInstallerIsSavedUnderTheArtifactNamesLastComponentInsideTheFolder) {
    const struct {
        const char* artifact;
        const char* name;
    } cases[] = {
        {"quorvane-setup-1.0.23.exe", "quorvane-setup-1.0.23.exe"},
        {"builds\\win\\x64\\quorvane-setup.exe", "quorvane-setup.exe"},
        {"builds/win\\x64/quorvane-setup.exe", "quorvane-setup.exe"},
        {"../../../etc/cron.d/evil", "evil"},
        {"..\\..\\Startup\\run.exe", "run.exe"},
        {"/absolute/path/setup.exe", "setup.exe"},
        {"\\\\server\\share\\setup.exe", "setup.exe"},
        {"quorvane setup (x64) 版本.exe", "quorvane setup (x64) 版本.exe"},
        {".setup.exe", ".setup.exe"},
        {"console.exe", "console.exe"},
        {"com10.exe", "com10.exe"},
        {"", "quorvane-update.exe"},
        {".", "quorvane-update.exe"},
        {"..", "quorvane-update.exe"},
        {"builds/..", "quorvane-update.exe"},
        {"builds\\.", "quorvane-update.exe"},
        // A drive letter makes a path of its own on Windows, relative to that drive's folder;
        // any other colon names a hidden stream of another file (or a Qt resource).
        {"C:x.exe", "quorvane-update.exe"},
        {"builds\\C:x.exe", "quorvane-update.exe"},
        {"builds/c:setup.exe", "quorvane-update.exe"},
        {"setup.exe:payload", "quorvane-update.exe"},
        {":setup.exe", "quorvane-update.exe"},
        // Devices, whatever their case, extension or spaces before the dot.
        {"CON", "quorvane-update.exe"},
        {"nul.exe", "quorvane-update.exe"},
        {"builds/Aux.tar.gz", "quorvane-update.exe"},
        {"PRN .exe", "quorvane-update.exe"},
        {"COM1", "quorvane-update.exe"},
        {"lpt9.exe", "quorvane-update.exe"},
        {"COM\u00B9.exe", "quorvane-update.exe"},
        {"CONOUT$.exe", "quorvane-update.exe"},
        // Windows drops trailing dots and spaces: the file checked would not be the one started.
        {"setup.exe.", "quorvane-update.exe"},
        {"setup.exe ", "quorvane-update.exe"},
        {"setup.exe. .", "quorvane-update.exe"},
        // Characters Windows refuses in a name.
        {"setup?.exe", "quorvane-update.exe"},
        {"set*up.exe", "quorvane-update.exe"},
        {"setup<1>.exe", "quorvane-update.exe"},
        {"\"setup\".exe", "quorvane-update.exe"},
        {"set|up.exe", "quorvane-update.exe"},
        {"set\tup.exe", "quorvane-update.exe"},
    };
    // Cleaned so that the comparison with absolutePath below is not upset by a doubled or trailing
    // separator in the temporary path.
    const QString folder = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/quorvane/updates"));
    for (const auto& c : cases) {
        const QString name = _destinationFileName(QString::fromUtf8(c.artifact));
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.artifact;
        // Joined the way the card joins it, the file lies in the folder on this system.
        const QFileInfo joined(QDir(folder).filePath(name));
        // An equal folder shows that the name did not climb out or start a path of its own; an
        // equal file name shows that it is a single component.
        EXPECT_EQ(joined.absolutePath(), folder) << c.artifact;
        EXPECT_EQ(joined.fileName(), name) << c.artifact;
    }
    // A name is never shortened: one that leaves no room for ".part" in 255 bytes is not used.
    EXPECT_EQ(_destinationFileName(QString(246, QLatin1Char('a')) + QStringLiteral(".exe")),
              QString(246, QLatin1Char('a')) + QStringLiteral(".exe"));
    // 246 + 4 for ".exe" + 5 for ".part" is exactly 255 and passes above; one more letter makes
    // 256 and brings the fallback.
    EXPECT_EQ(_destinationFileName(QString(247, QLatin1Char('a')) + QStringLiteral(".exe")),
              QStringLiteral("quorvane-update.exe"));
}

TEST(UpdateRules, CardTextsAndLabels) {
    EXPECT_EQ(releaseTitle("android"), "Android 最新版本");
    EXPECT_EQ(releaseTitle("windows"), "Windows 最新版本");
    // A platform without a title of its own gets the Windows one.
    EXPECT_EQ(releaseTitle("linux"), "Windows 最新版本");
    EXPECT_TRUE(_isCurrentPlatform("windows"));
    // The platform is compared with its case.
    EXPECT_FALSE(_isCurrentPlatform("Windows"));
    EXPECT_FALSE(_isCurrentPlatform("android"));

    // Sets every field that adds or changes a label, to show the full row in its order.
    core::ReleaseChannel c = channel("windows");
    c.latestVersion = "1.0.23";
    c.rolloutPercent = 30;
    c.rolloutEligible = false;
    c.minimumSupportedVersion = "1.0.20";
    c.forceUpgrade = true;
    QStringList texts;
    for (const ReleaseLabel& label : releaseLabels(c)) {
        texts.append(label.text);
    }
    EXPECT_EQ(texts,
              (QStringList{"版本 1.0.23", "灰度 30%", "灰度未覆盖", "最低 1.0.20", "强制升级"}));
    const core::ReleaseChannel plain = channel("windows");
    texts.clear();
    for (const ReleaseLabel& label : releaseLabels(plain)) {
        texts.append(label.text);
    }
    // Without a version, the label says it is unknown. The minimum and forced-upgrade labels are
    // left out when their fields are not set.
    EXPECT_EQ(texts, (QStringList{"版本 未知", "灰度 100%", "当前可更新"}));

    EXPECT_EQ(mainButtonLabel(true, plain), "正在处理...");
    EXPECT_EQ(mainButtonLabel(false, plain), "下载并安装");
    EXPECT_EQ(mainButtonLabel(false, channel("android")), "非当前平台");
    EXPECT_TRUE(mainButtonEnabled(false, plain));
    EXPECT_FALSE(mainButtonEnabled(true, plain));
    // This channel is for the right platform and forces the upgrade, yet a rollout that does not
    // cover the user still disables the button.
    EXPECT_FALSE(mainButtonEnabled(false, c));
    EXPECT_FALSE(mainButtonEnabled(false, channel("android")));
    EXPECT_EQ(progressStatus(1048576, 5242880), "正在下载更新包... 1.0 MB / 5.0 MB");
    EXPECT_EQ(headerTitle(true), "需要更新后继续使用");
    EXPECT_EQ(headerTitle(false), "应用更新");
    // headerText takes just the flag, so the 1.0.22 in both texts comes from the code under test,
    // and these strings must change together with it.
    EXPECT_EQ(headerText(true),
              "当前版本 1.0.22 已低于服务端要求。请下载并安装最新版本后继续使用。");
    EXPECT_EQ(headerText(false),
              "当前版本 1.0.22。系统限制下，Android / Windows "
              "仍需要用户确认安装，但不必再去网页查找下载入口。");
}

// A Windows release keeps its installer and the matching ".part" file while its version differs
// from the running one or is unknown; the rest of the folder is listed as unneeded. Artifact names
// pass through the same last-component and fallback rules as when saving, so ".." keeps
// "quorvane-update.exe".
TEST(UpdateRules, OnlyTheInstallersOfReleasesNotYetRunningAreKept) {
    auto windows = [](const QString& artifact, std::optional<QString> latest) {
        core::ReleaseChannel c = channel(QStringLiteral("windows"));
        c.artifactName = artifact;
        c.latestVersion = std::move(latest);
        return c;
    };
    // Newer than the running version and present in the folder, yet its file is still listed: an
    // Android release keeps nothing here.
    core::ReleaseChannel android = channel(QStringLiteral("android"));
    android.artifactName = QStringLiteral("quorvane-1.0.24.apk");
    android.latestVersion = QStringLiteral("1.0.24");
    // The expected lists follow this order, because comparing string lists is sensitive to order.
    const QStringList folder{
        "quorvane-1.0.23-setup.exe", "quorvane-1.0.23-setup.exe.part", "QUORVANE-1.0.24-SETUP.EXE",
        "quorvane-1.0.21-setup.exe", "quorvane-1.0.22-setup.exe",      "quorvane-1.0.24.apk",
        "quorvane-update.exe",
    };
    const struct {
        const char* name;
        QList<core::ReleaseChannel> channels;
        QStringList unneeded;
    } cases[] = {
        {"the offered release and its partial file stay, older downloads go",
         {windows("builds/quorvane-1.0.23-setup.exe", "1.0.23"), android},
         {"QUORVANE-1.0.24-SETUP.EXE", "quorvane-1.0.21-setup.exe", "quorvane-1.0.22-setup.exe",
          "quorvane-1.0.24.apk", "quorvane-update.exe"}},
        // The installer that brought the running version has done its work.
        {"the running release's installer goes",
         {windows("quorvane-1.0.22-setup.exe", " 1.0.22 ")},
         folder},
        {"names differ only in case on Windows",
         {windows("quorvane-1.0.24-setup.exe", "1.0.24")},
         {"quorvane-1.0.23-setup.exe", "quorvane-1.0.23-setup.exe.part",
          "quorvane-1.0.21-setup.exe", "quorvane-1.0.22-setup.exe", "quorvane-1.0.24.apk",
          "quorvane-update.exe"}},
        {"an unknown version is still needed, under its fallback name",
         {windows("..", std::nullopt)},
         {"quorvane-1.0.23-setup.exe", "quorvane-1.0.23-setup.exe.part",
          "QUORVANE-1.0.24-SETUP.EXE", "quorvane-1.0.21-setup.exe", "quorvane-1.0.22-setup.exe",
          "quorvane-1.0.24.apk"}},
        {"a manifest without a Windows release needs nothing", {android}, folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::ReleaseManifest manifest;
        manifest.channels = c.channels;
        // 1.0.22 is the running version. The case with " 1.0.22 " shows that spaces around a
        // published version do not make it count as a different release.
        EXPECT_EQ(unneededDownloads(folder, manifest, QStringLiteral("1.0.22")), c.unneeded);
    }
}

}  // namespace
}  // namespace quorvane::ui::update
