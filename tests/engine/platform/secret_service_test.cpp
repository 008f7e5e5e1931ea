// Runs on a private session bus with an unlocked GNOME keyring (see with_secret_service.sh).

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/qt/task_waiter.h"

#include "engine/platform/data_protection.h"
#include "engine/platform/linux/key_file_key_source.h"
#include "engine/platform/linux/keychain_key_source.h"
#include "engine/platform/linux/secret_box_data_protection.h"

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

}  // namespace
}  // namespace quorvane::platform
