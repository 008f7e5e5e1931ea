// The engine's Windows platform services for real (under Wine in the cross build): the stored
// sign-in sealed with the user-scoped data protection API in a real preferences file, and the
// folders the services use.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/session_storage.h"
#include "engine/platform/data_protection.h"
#include "engine/platform/platform_services.h"
#include "engine/platform/settings_preferences_store.h"
#include "support/qt/task_waiter.h"

namespace quorvane::platform {
namespace {

// Both tokens end in the same words, so a single search for "in-the-clear" in the file finds
// either of them if it leaks.
core::AuthSession sampleSignIn() {
    return core::AuthSession::fromJson(core::Json::parse(R"({
        "accessToken": "quorvane-access-token-in-the-clear",
        "refreshToken": "quorvane-refresh-token-in-the-clear",
        "user": {"id": "u-1", "email": "lin@example.com", "name": "Lin"}})"));
}

// Every call builds a new store and a new protection, so two calls on one file act like two runs
// of the application that share only what is on disk. No data folder is passed to the protection.
core::SessionStorage storageOn(const QString& file) {
    return core::SessionStorage(std::make_shared<core::PreferencesSessionStorageBackend>(
                                    std::make_shared<SettingsPreferencesStore>(file)),
                                createPlatformDataProtection({}));
}

TEST(WindowsDataProtectionTest, TheStoredSignInIsSealedOnDiskAndOpensAgainInALaterRun) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("quorvane/quorvane.ini"));
    // The temporary storage lives until the full expression ends, which is after the wait, so save
    // runs on a living object. The quorvane folder does not exist yet and has to be made on the
    // way.
    quorvane::testing::waitForTask(storageOn(file).save(sampleSignIn()));

    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray text = stored.readAll();
    EXPECT_FALSE(text.contains("in-the-clear"));
    // The search above would also pass on a file that holds nothing. Finding the prefix shows that
    // a sealed value really was written.
    EXPECT_TRUE(text.contains("dp1:"));

    // A new store and a new protection, as after a restart.
    const auto restored = quorvane::testing::waitForTask(storageOn(file).restore());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->toJson(), sampleSignIn().toJson());
}

TEST(WindowsDataProtectionTest, ASealedValueThatWasChangedIsDiscardedOnRestore) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("quorvane.ini"));
    auto store = std::make_shared<SettingsPreferencesStore>(file);
    const QString sealed =
        quorvane::testing::waitForTask(createPlatformDataProtection({})->protect("{}"));
    QString changed = sealed;
    // One character of the sealed blob's text, somewhere past the prefix.
    const qsizetype at = changed.size() / 2;
    // Swaps 'A' for 'B' and anything else for 'A', so the character changes whatever it was.
    changed[at] = changed[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // Written straight into the store under the key that the session backend uses, so that restore
    // meets the changed text as if it had been saved normally.
    quorvane::testing::waitForTask(
        store->write(QString::fromLatin1(core::PreferencesSessionStorageBackend::kKey), changed));

    // restore answers with no session instead of raising, and it also deletes the entry. The read
    // that follows goes through the store made at the start, so that store has to notice a removal
    // done through another object.
    EXPECT_FALSE(quorvane::testing::waitForTask(storageOn(file).restore()).has_value());
    EXPECT_FALSE(quorvane::testing::waitForTask(
                     store->read(QString::fromLatin1(core::PreferencesSessionStorageBackend::kKey)))
                     .has_value());
}

TEST(WindowsPlatformServicesTest, PreferencesAndDataLiveInTheUsersLocalApplicationData) {
    // Windows gives the path with backslashes while Qt uses forward slashes. Both sides are also
    // lowered in the comparisons, since Windows paths ignore case.
    const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    ASSERT_FALSE(local.isEmpty());
    EXPECT_EQ(SettingsPreferencesStore::defaultFilePath().toLower(),
              (local + QStringLiteral("/quorvane/quorvane.ini")).toLower());

    registerPlatformServices();
    EXPECT_TRUE(PlatformServices::hasPreferencesStore());
    EXPECT_TRUE(PlatformServices::hasDataProtection());
    const QString data = PlatformServices::dataFolderLookup()->applicationDataFolder();
    // The added slash makes the match end at a folder name: without it "appdata/locallow" would
    // pass as lying in "appdata/local".
    EXPECT_TRUE(data.toLower().startsWith(local.toLower() + QLatin1Char('/'))) << data.toStdString();
    EXPECT_TRUE(QDir(data).exists());
    // This test has no fixture to clean up after it, so it empties the registry itself. The checks
    // after the registration are EXPECTs, so a failed one does not skip this line.
    PlatformServices::reset();
}

}  // namespace
}  // namespace quorvane::platform
