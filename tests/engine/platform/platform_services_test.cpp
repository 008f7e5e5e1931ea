/*
 * Checks the process-wide registry of platform services: what it answers while empty, that it
 * hands out what was registered until a reset, and that registerPlatformServices fills it with
 * services that work in the user's folders. The registry is static state shared by all tests in
 * the process, so the fixture empties it around each test. The last test uses
 * StandardDataFolderLookup directly, without the registry.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/platform/platform_services.h"
#include "engine/platform/settings_preferences_store.h"

namespace quorvane::platform {
namespace {

// The reset before a test clears what other code in the process registered. The one after it lets
// go of services that point into a temporary folder already deleted with the test body.
class PlatformServicesTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformServices::reset(); }
    void TearDown() override { PlatformServices::reset(); }
};

TEST_F(PlatformServicesTest, AMissingRegistrationIsDetectable) {
    EXPECT_FALSE(PlatformServices::hasPreferencesStore());
    EXPECT_FALSE(PlatformServices::hasDataFolderLookup());
    EXPECT_FALSE(PlatformServices::hasDataProtection());
    EXPECT_THROW(PlatformServices::preferencesStore(), PlatformServiceMissing);
    EXPECT_THROW(PlatformServices::dataFolderLookup(), PlatformServiceMissing);
    EXPECT_THROW(PlatformServices::dataProtection(), PlatformServiceMissing);
}

TEST_F(PlatformServicesTest, RegisteredServicesAreHandedOutUntilReset) {
    QTemporaryDir dir;
    auto store = std::make_shared<SettingsPreferencesStore>(dir.filePath(QStringLiteral("p.ini")));
    PlatformServices::setPreferencesStore(store);
    // Compares the pointers, so it must be the very object that was registered and not an equal
    // one.
    EXPECT_EQ(PlatformServices::preferencesStore(), store);
    PlatformServices::reset();
    EXPECT_THROW(PlatformServices::preferencesStore(), PlatformServiceMissing);
}

TEST_F(PlatformServicesTest, RegisterPlatformServicesUsesTheUsersFolders) {
    QTemporaryDir dir;
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    // Set before the registration, so that the services find the temporary folders whether they
    // look up their paths at once or later.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());

    registerPlatformServices();
    EXPECT_TRUE(PlatformServices::hasPreferencesStore());
    EXPECT_TRUE(PlatformServices::hasDataProtection());
    const QString folder = PlatformServices::dataFolderLookup()->applicationDataFolder();
    EXPECT_EQ(folder, dir.filePath(QStringLiteral("data/quorvane")));
    // The temporary folder started out empty, so the lookup must have created the folder and its
    // parent.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(PlatformServices::dataFolderLookup()->temporaryFolder()).isDir());

    // qputenv turns a null array into an empty variable, so one that was unset before is removed
    // again below.
    qputenv("XDG_CONFIG_HOME", config);
    qputenv("XDG_DATA_HOME", data);
    if (config.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    }
    if (data.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    }
}

TEST_F(PlatformServicesTest, AFolderThatCannotBeCreatedIsReported) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    // Opening for writing creates an empty regular file. A path below it can never become a
    // folder, whatever rights the user running the test has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StandardDataFolderLookup lookup(dir.filePath(QStringLiteral("file/below")));
    EXPECT_THROW(lookup.applicationDataFolder(), DataFolderError);
}

}  // namespace
}  // namespace quorvane::platform
