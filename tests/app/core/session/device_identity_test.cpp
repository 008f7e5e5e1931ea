/*
 * Checks how an installation gets its fingerprint: four 32-bit groups are written as text, and
 * loadOrCreateFingerprint returns the stored text or makes and stores a new one. The in-memory
 * store is shared with the DeviceIdentity under test, so a test can plant a value before the call,
 * read what was written after it, or make reads and writes fail.
 */
#include "core/device_identity.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QRegularExpression>
#include "support/qt/task_waiter.h"

#include "support/qt/in_memory_preferences_store.h"

namespace quorvane::core {
namespace {

using testing::InMemoryPreferencesStore;

// The key must stay as it is: under another one a stored fingerprint wouldn't be found, and the
// installation would get a new identity.
const QString kKey = QStringLiteral("quorvane.installation_fingerprint");

// Each group is padded to eight digits, so 0xabc becomes 00000abc. Without the zeros the length
// would vary and different groups could give the same text.
TEST(DeviceIdentityTest, GroupsAreWrittenAsEightLowercaseHexDigits) {
    const QList<std::pair<std::array<std::uint32_t, 4>, QString>> cases = {
        {{0, 0, 0, 0}, QStringLiteral("quorvane-00000000000000000000000000000000")},
        {{1, 0xabc, 0xfffffffe, 0x7fffffff},
         QStringLiteral("quorvane-0000000100000abcfffffffe7fffffff")},
        {{0xdeadbeef, 0x10, 0x0badf00d, 0x12345678},
         QStringLiteral("quorvane-deadbeef000000100badf00d12345678")},
    };
    for (const auto& [groups, expected] : cases) {
        EXPECT_EQ(DeviceIdentity::formatFingerprint(groups), expected);
    }
}

TEST(DeviceIdentityTest, NewFingerprintsHaveTheFixedShapeAndDiffer) {
    const QRegularExpression shape(QStringLiteral("^quorvane-[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString fingerprint = DeviceIdentity::newFingerprint();
        // Nine characters of "quorvane-" and 32 hex digits.
        EXPECT_EQ(fingerprint.size(), 41);
        EXPECT_TRUE(shape.match(fingerprint).hasMatch()) << fingerprint.toStdString();
        seen.insert(fingerprint);
    }
    EXPECT_EQ(seen.size(), 200);
}

// A stored value is neither trimmed nor checked against the current shape, so older forms keep
// identifying their installation.
TEST(DeviceIdentityTest, AStoredFingerprintIsReturnedAsItIs) {
    for (const QString& stored : {QStringLiteral("legacy-device-id"), QStringLiteral("  spaced  "),
                                  QStringLiteral("quorvane-0123456789abcdef0123456789abcdef")}) {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        store->values.insert(kKey, stored);
        EXPECT_EQ(quorvane::testing::waitForTask(DeviceIdentity(store).loadOrCreateFingerprint()),
                  stored);
        EXPECT_EQ(store->values.value(kKey), stored);
    }
}

TEST(DeviceIdentityTest, AMissingOrEmptyFingerprintIsMadeAndStoredOnce) {
    for (const bool storedEmpty : {false, true}) {
        auto store = std::make_shared<InMemoryPreferencesStore>();
        // An entry that is present but empty must count as missing, not be returned as an
        // identity.
        if (storedEmpty) {
            store->values.insert(kKey, QString());
        }
        DeviceIdentity identity(store);
        const QString made = quorvane::testing::waitForTask(identity.loadOrCreateFingerprint());
        EXPECT_TRUE(made.startsWith(QStringLiteral("quorvane-")));
        EXPECT_EQ(store->values.value(kKey), made);
        EXPECT_EQ(quorvane::testing::waitForTask(identity.loadOrCreateFingerprint()), made);
    }
}

TEST(DeviceIdentityTest, StoreFailuresReachTheCaller) {
    auto store = std::make_shared<InMemoryPreferencesStore>();
    // The store is empty, so the call has to write. The error must come out instead of a
    // fingerprint that would be lost at the next start.
    store->failWrites = true;
    EXPECT_THROW(quorvane::testing::waitForTask(DeviceIdentity(store).loadOrCreateFingerprint()),
                 platform::PreferencesError);
    store->failReads = true;
    EXPECT_THROW(quorvane::testing::waitForTask(DeviceIdentity(store).loadOrCreateFingerprint()),
                 platform::PreferencesError);
}

}  // namespace
}  // namespace quorvane::core
