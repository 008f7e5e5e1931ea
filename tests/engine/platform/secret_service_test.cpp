// Runs on a private session bus with an unlocked GNOME keyring (see with_secret_service.sh).

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/qt/task_waiter.h"

#include "core/session_storage.h"
#include "engine/platform/data_protection.h"
#include "engine/platform/linux/key_file_key_source.h"
#include "engine/platform/linux/keychain_key_source.h"
#include "engine/platform/linux/secret_box_data_protection.h"
#include "engine/platform/settings_preferences_store.h"

namespace quorvane::platform {
namespace {

TEST(SecretServiceTest, TheKeyIsMadeOnceAndReadBackFromTheKeyring) {
    KeychainKeySource source(QStringLiteral("quorvane-test"), QStringLiteral("key-once"));
    quorvane::testing::waitForTask(source.forgetKey());
    const QByteArray first = quorvane::testing::waitForTask(source.loadOrCreateKey());
    ASSERT_EQ(first.size(), KeySource::kKeySize);
    KeychainKeySource again(QStringLiteral("quorvane-test"), QStringLiteral("key-once"));
    EXPECT_EQ(quorvane::testing::waitForTask(again.loadOrCreateKey()), first);
    quorvane::testing::waitForTask(source.forgetKey());
}

TEST(SecretServiceTest, ThePlatformProtectionUsesTheKeyringAndWritesNoKeyFile) {
    QTemporaryDir dir;
    const QString sealed = [&] {
        auto protection = createPlatformDataProtection(dir.path());
        const QString text = quorvane::testing::waitForTask(protection->protect("refresh-token"));
        auto* secretBox = dynamic_cast<SecretBoxDataProtection*>(protection.get());
        EXPECT_NE(secretBox, nullptr);
        if (secretBox != nullptr) {
            EXPECT_TRUE(
                secretBox->keySourceDescription().contains(QStringLiteral("Secret Service")));
        }
        return text;
    }();
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(KeyFileKeySource::defaultFileName())));
    // A later run opens it with the key from the keyring.
    EXPECT_EQ(
        quorvane::testing::waitForTask(createPlatformDataProtection(dir.path())->unprotect(sealed)),
        QByteArray("refresh-token"));
}

// One run of the application's sign-in storage in a process of its own: `save` or `restore`
// the sample sign-in on the given files. Without a bus its session has no Secret Service at
// all, as on a server or in a desktop session without a keyring.
struct HelperRun {
    int exitCode = -1;
    QString keySource;
};

HelperRun runSignInHelper(const QString& action, const QString& preferences,
                          const QString& dataFolder, bool withSecretService) {
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!withSecretService) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/quorvane-no-bus"));
    }
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(QUORVANE_SIGN_IN_HELPER), {action, preferences, dataFolder});
    if (!helper.waitForFinished(60000) || helper.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {helper.exitCode(), QString::fromUtf8(helper.readAllStandardOutput()).trimmed()};
}

struct SignInFiles {
    QTemporaryDir dir;
    QString preferences = dir.filePath(QStringLiteral("config/quorvane/quorvane.ini"));
    QString dataFolder = dir.filePath(QStringLiteral("data"));
    QString keyFile = QDir(dataFolder).filePath(KeyFileKeySource::defaultFileName());
};

void forgetTheApplicationKey() {
    KeychainKeySource key(QStringLiteral("quorvane"), QStringLiteral("data-protection-key"));
    quorvane::testing::waitForTask(key.forgetKey());
}

TEST(SecretServiceTest, WithoutASecretServiceTheSignInIsSealedWithAPrivateKeyFile) {
    SignInFiles files;
    const HelperRun saved =
        runSignInHelper(QStringLiteral("save"), files.preferences, files.dataFolder, false);
    ASSERT_EQ(saved.exitCode, 0);
    EXPECT_TRUE(saved.keySource.contains(QStringLiteral("key file")))
        << saved.keySource.toStdString();
    // Only the owner's bits (Qt adds what the current user may do).
    EXPECT_EQ(
        QFile::permissions(files.keyFile) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
        QFile::ReadOwner | QFile::WriteOwner);
    QFile stored(files.preferences);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains("in-the-clear"));

    // The next start, still without a Secret Service, opens it again.
    EXPECT_EQ(runSignInHelper(QStringLiteral("restore"), files.preferences, files.dataFolder, false)
                  .exitCode,
              0);
}

TEST(SecretServiceTest, ASignInSealedWithoutASecretServiceStillOpensOnceOneAppears) {
    forgetTheApplicationKey();
    SignInFiles files;
    ASSERT_EQ(runSignInHelper(QStringLiteral("save"), files.preferences, files.dataFolder, false)
                  .exitCode,
              0);

    // The Secret Service is there now: the key file's key moves into it and the sign-in opens.
    const HelperRun later =
        runSignInHelper(QStringLiteral("restore"), files.preferences, files.dataFolder, true);
    EXPECT_EQ(later.exitCode, 0);
    EXPECT_TRUE(later.keySource.contains(QStringLiteral("Secret Service")))
        << later.keySource.toStdString();
    // And in this process too, with the key now found in the keyring.
    auto store = std::make_shared<SettingsPreferencesStore>(files.preferences);
    core::SessionStorage storage(std::make_shared<core::PreferencesSessionStorageBackend>(store),
                                 createPlatformDataProtection(files.dataFolder));
    const std::optional<core::AuthSession> restored =
        quorvane::testing::waitForTask(storage.restore());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->accessToken, QStringLiteral("quorvane-access-token-in-the-clear"));

    // A session without the Secret Service still has the key file it needs.
    EXPECT_EQ(runSignInHelper(QStringLiteral("restore"), files.preferences, files.dataFolder, false)
                  .exitCode,
              0);
    forgetTheApplicationKey();
}

}  // namespace
}  // namespace quorvane::platform
