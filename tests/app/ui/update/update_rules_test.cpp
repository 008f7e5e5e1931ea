#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include <sys/stat.h>

#include "features/home/settings_rules.h"
#include "features/home/update_folder.h"
#include "features/home/update_rules.h"

namespace quorvane::ui::update {
namespace {

core::ReleaseChannel channel(const QString& platform) {
    core::ReleaseChannel c;
    c.platform = platform;
    return c;
}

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

TEST(UpdateRules, TheInstallerIsSavedUnderTheArtifactNamesLastComponent) {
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
        {"", "quorvane-update.exe"},
        {".", "quorvane-update.exe"},
        {"..", "quorvane-update.exe"},
        {"builds/..", "quorvane-update.exe"},
        {"builds\\.", "quorvane-update.exe"},
        {"builds/", "quorvane-update.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_destinationFileName(QString::fromUtf8(c.artifact)), QString::fromUtf8(c.name))
            << c.artifact;
    }
}

TEST(UpdateRules, CardTextsAndLabels) {
    EXPECT_EQ(releaseTitle("android"), "Android 最新版本");
    EXPECT_EQ(releaseTitle("windows"), "Windows 最新版本");
    EXPECT_EQ(releaseTitle("linux"), "Windows 最新版本");
    EXPECT_TRUE(_isCurrentPlatform("windows"));
    EXPECT_FALSE(_isCurrentPlatform("Windows"));
    EXPECT_FALSE(_isCurrentPlatform("android"));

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
    EXPECT_EQ(texts, (QStringList{"版本 未知", "灰度 100%", "当前可更新"}));

    EXPECT_EQ(mainButtonLabel(true, plain), "正在处理...");
    EXPECT_EQ(mainButtonLabel(false, plain), "下载并安装");
    EXPECT_EQ(mainButtonLabel(false, channel("android")), "非当前平台");
    EXPECT_TRUE(mainButtonEnabled(false, plain));
    EXPECT_FALSE(mainButtonEnabled(true, plain));
    EXPECT_FALSE(mainButtonEnabled(false, c));
    EXPECT_FALSE(mainButtonEnabled(false, channel("android")));
    EXPECT_EQ(progressStatus(1048576, 5242880), "正在下载更新包... 1.0 MB / 5.0 MB");
    EXPECT_EQ(headerTitle(true), "需要更新后继续使用");
    EXPECT_EQ(headerTitle(false), "应用更新");
    EXPECT_EQ(headerText(true),
              "当前版本 1.0.22 已低于服务端要求。请下载并安装最新版本后继续使用。");
    EXPECT_EQ(headerText(false),
              "当前版本 1.0.22。系统限制下，Android / Windows "
              "仍需要用户确认安装，但不必再去网页查找下载入口。");
}

#ifdef Q_OS_WIN
// The user's temporary folder lies in the user's profile, which other users cannot write.
TEST(UpdateFolder, TheDownloadFolderIsOursInTheUsersTemporaryFolder) {
    EXPECT_EQ(preparePrivateDownloadFolder(), QDir::tempPath() + "/quorvane/updates");
    QTemporaryDir parent;
    const QString expected = parent.filePath("quorvane/updates");
    EXPECT_EQ(preparePrivateDownloadFolder(parent.path()), expected);
    EXPECT_TRUE(QDir(expected).exists());

    // A plain file in its place is refused.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(preparePrivateDownloadFolder(parent.path()), std::runtime_error);
}
#else
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

TEST(UpdateFolder, TheDownloadFolderIsPrivateToThisUser) {
    QTemporaryDir parent;
    const QString expected = parent.filePath("quorvane/updates");

    // Created 0700.
    EXPECT_EQ(preparePrivateDownloadFolder(parent.path()), expected);
    EXPECT_EQ(modeOf(expected), 0700u);

    // Found opened up for others: closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0777), 0);
    EXPECT_EQ(preparePrivateDownloadFolder(parent.path()), expected);
    EXPECT_EQ(modeOf(expected), 0700u);

    // A link planted in its place is refused, not followed.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(expected).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), expected));
    EXPECT_THROW(preparePrivateDownloadFolder(parent.path()), std::runtime_error);

    // So is a plain file.
    ASSERT_TRUE(QFile::remove(expected));
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(preparePrivateDownloadFolder(parent.path()), std::runtime_error);
}
#endif

}  // namespace
}  // namespace quorvane::ui::update
