/*
 * Drives SessionStorage through save, restore and clear against an in-memory store and a fake
 * protection, then once against a real preferences file and the platform's protection. A save
 * turns an AuthSession into compact JSON, seals it and writes the text under one key; a restore
 * reads that key, unseals the text unless it is plain JSON, and parses it. The tests look at both
 * ends: the session that comes back and the raw text left in the store. Storage calls return
 * tasks, and waitForTask runs each to its end and passes on its value or exception, so the steps
 * of a test happen in order.
 */
#include "core/session_storage.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QFile>
#include <QTemporaryDir>
#include "support/qt/task_waiter.h"

#include "engine/platform/data_protection.h"
#include "engine/platform/platform_services.h"
#include "engine/platform/settings_preferences_store.h"
#include "support/qt/fake_data_protection.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/sample_records.h"

namespace quorvane::core {
namespace {

using testing::FakeDataProtection;
using testing::InMemoryPreferencesStore;

// Written out rather than taken from the backend's constant, so a changed key makes tests fail: a
// value inserted here would no longer be found by restore().
const QString kKey = QStringLiteral("quorvane.session");

// A sign-in with every field the store must bring back: non-ASCII text and instants in several
// offsets.
Json storedSessionJson() {
    Json user = testing::userJson(QStringLiteral("u1"), 5);
    // The same instant as 2025-01-01T00:00:00Z; the offset is there to show that saving and
    // restoring do not shift it.
    user["trialStartedAt"] = "2025-01-01T08:00:00+08:00";
    user["trialEndsAt"] = "2025-01-31T23:59:59Z";
    user["subscription"] =
        Json{{"id", "s1"}, {"status", "trial"}, {"endsAt", "2025-01-31T23:59:59.000Z"}};
    // The access token mixes ASCII with two Chinese characters, which a Latin-1 conversion on the
    // way would lose. The refresh token is plain ASCII, so tests can search raw stored text for
    // it.
    return testing::sessionJson(QStringLiteral("access-令牌-1"), QStringLiteral("refresh-secret-1"),
                                user);
}

// Members are initialised in the order they are declared, so storage has to stay last: it takes
// the two fakes above it. The shared pointers let a test inspect or break the fakes while storage
// uses them.
struct StorageFixture {
    std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<FakeDataProtection> protection = std::make_shared<FakeDataProtection>();
    SessionStorage storage{std::make_shared<PreferencesSessionStorageBackend>(store), protection};
};

TEST(SessionStorageTest, ASavedSignInComesBackWithTheSameTokensUserAndInstants) {
    StorageFixture f;
    const AuthSession saved = AuthSession::fromJson(storedSessionJson());
    quorvane::testing::waitForTask(f.storage.save(saved));

    const QString stored = f.store->values.value(kKey);
    EXPECT_TRUE(stored.startsWith(QLatin1String(FakeDataProtection::kPrefix)));
    EXPECT_FALSE(stored.contains(QStringLiteral("refresh-secret-1")));

    const auto restored = quorvane::testing::waitForTask(f.storage.restore());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->toJson(), saved.toJson());
    EXPECT_EQ(restored->accessToken, QStringLiteral("access-令牌-1"));
    ASSERT_TRUE(restored->user.trialStartedAt.has_value());
    // Compares instants, not their spelling: 08:00+08:00 and 00:00Z count as equal.
    EXPECT_TRUE(restored->user.trialStartedAt->isAtSameMomentAs(*saved.user.trialStartedAt));
}

TEST(SessionStorageTest, TheSealedTextIsTheCompactJsonOfTheSignIn) {
    StorageFixture f;
    quorvane::testing::waitForTask(f.storage.save(AuthSession::fromJson(storedSessionJson())));
    const QByteArray plain =
        quorvane::testing::waitForTask(f.protection->unprotect(f.store->values.value(kKey)));
    // The expected text goes through AuthSession as well, so the comparison does not depend on how
    // the sample JSON spells its fields.
    const std::string expected = AuthSession::fromJson(storedSessionJson()).toJson().dump();
    EXPECT_EQ(plain.toStdString(), expected);
    // These 16 bytes have no space after the colon, which pins the compact form, and they put
    // accessToken first.
    EXPECT_EQ(plain.left(16), QByteArray("{\"accessToken\":\""));
}

TEST(SessionStorageTest, UnreadableStoredSignInsAreDeleted) {
    // Plain and sealed text fail at different steps: unsealing, JSON parsing, or building the
    // session. The case without a user id is valid JSON and fails only at the last of these. All
    // of them must end in removal.
    const QList<std::pair<const char*, QString>> cases = {
        {"empty object", QStringLiteral("{}")},
        {"array", QStringLiteral("[1,2]")},
        {"not JSON", QStringLiteral("not json at all")},
        {"user missing its id", QStringLiteral(R"({"accessToken":"a","user":{"email":"e"}})")},
        {"sealed array", FakeDataProtection::seal("[]")},
        {"sealed garbage", FakeDataProtection::seal("{oops")},
        {"damaged seal", QStringLiteral("fake1:***")},
    };
    for (const auto& [name, value] : cases) {
        StorageFixture f;
        f.store->values.insert(kKey, value);
        EXPECT_FALSE(quorvane::testing::waitForTask(f.storage.restore()).has_value()) << name;
        // Asks for the key itself, because value() gives an empty string both for a missing entry
        // and for an empty one.
        EXPECT_FALSE(f.store->values.contains(kKey)) << name;
    }
}

TEST(SessionStorageTest, AnEmptyOrMissingValueGivesNoneAndStaysInPlace) {
    StorageFixture f;
    EXPECT_FALSE(quorvane::testing::waitForTask(f.storage.restore()).has_value());
    // Removing a missing key would leave no trace in values, so the log is what shows that no
    // removal was tried.
    EXPECT_FALSE(f.store->log.contains(QStringLiteral("remove ") + kKey));

    f.store->values.insert(kKey, QString());
    EXPECT_FALSE(quorvane::testing::waitForTask(f.storage.restore()).has_value());
    EXPECT_TRUE(f.store->values.contains(kKey));
}

TEST(SessionStorageTest, PlainJsonIsAcceptedAndSealedAtTheNextSave) {
    StorageFixture f;
    f.store->values.insert(kKey, QString::fromStdString(storedSessionJson().dump()));
    const auto restored = quorvane::testing::waitForTask(f.storage.restore());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->refreshToken, QStringLiteral("refresh-secret-1"));
    // Plain JSON is parsed without asking the protection. Restoring alone does not rewrite the
    // value; the save below replaces it with sealed text.
    EXPECT_FALSE(f.protection->log.contains(QStringLiteral("unprotect")));

    quorvane::testing::waitForTask(f.storage.save(*restored));
    EXPECT_FALSE(f.store->values.value(kKey).contains(QStringLiteral("refresh-secret-1")));
}

TEST(SessionStorageTest, ClearRemovesTheStoredSignIn) {
    StorageFixture f;
    quorvane::testing::waitForTask(f.storage.save(AuthSession::fromJson(storedSessionJson())));
    quorvane::testing::waitForTask(f.storage.clear());
    EXPECT_FALSE(f.store->values.contains(kKey));
    quorvane::testing::waitForTask(f.storage.clear());  // nothing stored: still fine
}

TEST(SessionStorageTest, StoreAndProtectionFailuresReachTheCaller) {
    {
        StorageFixture f;
        f.store->failWrites = true;
        EXPECT_THROW(quorvane::testing::waitForTask(
                         f.storage.save(AuthSession::fromJson(storedSessionJson()))),
                     platform::PreferencesError);
    }
    {
        StorageFixture f;
        f.protection->failProtect = true;
        EXPECT_THROW(quorvane::testing::waitForTask(
                         f.storage.save(AuthSession::fromJson(storedSessionJson()))),
                     platform::DataProtectionError);
        // Sealing comes before writing, so a failed seal leaves the store untouched instead of
        // holding the tokens in plain text.
        EXPECT_FALSE(f.store->values.contains(kKey));
    }
    {
        // A failed read is thrown, not returned as an empty result, so a caller can tell it from
        // nobody being signed in.
        StorageFixture f;
        f.store->failReads = true;
        EXPECT_THROW(quorvane::testing::waitForTask(f.storage.restore()),
                     platform::PreferencesError);
    }
}

TEST(SessionStorageTest, WithoutRegisteredServicesTheFailureIsReportedAndNothingIsLost) {
    // The registered services are shared by the whole process, so they are dropped first. A
    // SessionStorage built without arguments can still be constructed; the missing service shows
    // when the task runs.
    platform::PlatformServices::reset();
    SessionStorage storage;
    EXPECT_THROW(quorvane::testing::waitForTask(storage.restore()),
                 platform::PlatformServiceMissing);

    // A sealed value with no protection registered is kept for a properly set-up run.
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // With a protection at hand this value would be unsealed to an empty object and removed. Here
    // it cannot be unsealed, which says nothing about its content, so it must stay.
    store->values.insert(kKey, FakeDataProtection::seal("{}"));
    SessionStorage sealedOnly(std::make_shared<PreferencesSessionStorageBackend>(store));
    EXPECT_THROW(quorvane::testing::waitForTask(sealedOnly.restore()),
                 platform::PlatformServiceMissing);
    EXPECT_TRUE(store->values.contains(kKey));
}

TEST(SessionStorageTest, TheRealPreferencesFileHoldsNoTokenInTheClear) {
    // No Secret Service for this test: the protection keeps its key in the data folder.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Has to be set before the protection is created, and stays in force for the later run so that
    // both use the key in the data folder.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config/quorvane/quorvane.ini"));
    auto preferences = std::make_shared<platform::SettingsPreferencesStore>(path);
    auto protection = platform::createPlatformDataProtection(dir.filePath(QStringLiteral("data")));
    SessionStorage storage(std::make_shared<PreferencesSessionStorageBackend>(preferences),
                           protection);

    const AuthSession session = AuthSession::fromJson(storedSessionJson());
    quorvane::testing::waitForTask(storage.save(session));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Finding the key shows that the right file was read; on an empty file the checks below would
    // pass without proving anything.
    EXPECT_TRUE(bytes.contains("quorvane.session"));
    EXPECT_FALSE(bytes.contains("refresh-secret-1"));
    // Only the ASCII start of the token is searched for, since the file may write the Chinese
    // characters in another form.
    EXPECT_FALSE(bytes.contains("access-"));
    EXPECT_FALSE(bytes.contains("ada@example.com"));

    // A later run (new store, new protection on the same folders) signs the user back in.
    SessionStorage later(
        std::make_shared<PreferencesSessionStorageBackend>(
            std::make_shared<platform::SettingsPreferencesStore>(path)),
        platform::createPlatformDataProtection(dir.filePath(QStringLiteral("data"))));
    const auto restored = quorvane::testing::waitForTask(later.restore());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->refreshToken, session.refreshToken);

    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; isNull() keeps the two apart, so an unset variable is unset again.
    if (bus.isNull()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }
}

}  // namespace
}  // namespace quorvane::core
