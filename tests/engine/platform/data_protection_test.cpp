/*
 * Checks where the sealing key comes from and how values are sealed with it. The key file source
 * is tested first on its own, then SecretBoxDataProtection runs protect and unprotect on top of
 * it, and the keychain source is tested without a bus. waitForTask runs each task to its end;
 * where the moment of the key load matters, GatedKeySource holds the load back until the test lets
 * it go. Key files live in a temporary folder of the test that uses them, so no key carries over
 * to another test.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <qcoro/qcorotask.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>
#include "support/qt/task_waiter.h"

#include "engine/platform/linux/key_file_key_source.h"
#include "engine/platform/linux/keychain_key_source.h"
#include "engine/platform/linux/secret_box_data_protection.h"

namespace quorvane::platform {
namespace {

// Each call makes a new source and a new protection, so two results for one path have only that
// path, and thus the key file, in common.
std::shared_ptr<SecretBoxDataProtection> fileProtection(const QString& keyPath) {
    return std::make_shared<SecretBoxDataProtection>(
        std::vector<std::shared_ptr<KeySource>>{std::make_shared<KeyFileKeySource>(keyPath)});
}

mode_t modeOf(const QString& path) {
    // Zeroed so that a failed stat, which EXPECT only records, yields mode 0 and not leftover
    // memory.
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // st_mode also carries the file type: a private regular file reads 0100600, and the mask
    // leaves 0600 to compare with.
    return info.st_mode & 0777;
}

TEST(KeyFileKeySourceTest, MakesAPrivateKeyOnceAndKeepsIt) {
    QTemporaryDir dir;
    // The data folder does not exist yet, so the source has to create it as well as the file.
    const QString path = dir.filePath(QStringLiteral("data/data-protection.key"));
    // The temporary source lives until the end of the full expression, which is after waitForTask
    // has returned, so the task never outlives the object it runs on.
    const QByteArray first =
        quorvane::testing::waitForTask(KeyFileKeySource(path).loadOrCreateKey());
    ASSERT_EQ(first.size(), KeySource::kKeySize);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(quorvane::testing::waitForTask(KeyFileKeySource(path).loadOrCreateKey()), first);

    // Widened permissions are narrowed again on the next use; the key stays the same.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_EQ(quorvane::testing::waitForTask(KeyFileKeySource(path).loadOrCreateKey()), first);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(KeyFileKeySourceTest, ReplacesAKeyFileOfTheWrongSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data-protection.key"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("short");
    // QFile buffers what is written. Closing puts the five bytes on disk, so that the source meets
    // a file of the wrong size and not an empty one.
    file.close();
    const QByteArray key = quorvane::testing::waitForTask(KeyFileKeySource(path).loadOrCreateKey());
    EXPECT_EQ(key.size(), KeySource::kKeySize);
    EXPECT_EQ(modeOf(path), 0600u);
    // A second source returns the same key only if the replacement was written to the file, not
    // just handed back to the first caller.
    EXPECT_EQ(quorvane::testing::waitForTask(KeyFileKeySource(path).loadOrCreateKey()), key);
}

TEST(SecretBoxDataProtectionTest, RoundTripsThroughTheKeyFile) {
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("data-protection.key"));
    // The explicit length 4 keeps the binary sample whole: without it QByteArray would stop at the
    // leading zero byte and the sample would be one more empty value.
    const QList<QByteArray> values = {
        QByteArray(), QByteArray("{\"accessToken\":\"a\",\"refreshToken\":\"r\"}"),
        QByteArray("\0\1\2\xff", 4), QStringLiteral("令牌").toUtf8(), QByteArray(100000, 'x')};
    for (const QByteArray& value : values) {
        const QString sealed =
            quorvane::testing::waitForTask(fileProtection(keyPath)->protect(value));
        EXPECT_TRUE(sealed.startsWith(QStringLiteral("qv1:")));
        // Every byte array contains the empty one, so this check would fail for the empty value
        // although nothing leaked.
        if (!value.isEmpty()) {
            EXPECT_FALSE(sealed.toUtf8().contains(value.left(8)));
        }
        // A new instance (a later run) reads the same key file.
        EXPECT_EQ(quorvane::testing::waitForTask(fileProtection(keyPath)->unprotect(sealed)),
                  value);
    }
    // A fresh nonce each time: the same value never seals to the same text.
    auto protection = fileProtection(keyPath);
    // Both calls go through one protection and therefore one key, so a difference between the
    // texts cannot come from the key.
    EXPECT_NE(quorvane::testing::waitForTask(protection->protect("same")),
              quorvane::testing::waitForTask(protection->protect("same")));
}

TEST(SecretBoxDataProtectionTest, RejectsChangedForeignAndMalformedTexts) {
    QTemporaryDir dir;
    auto protection = fileProtection(dir.filePath(QStringLiteral("a.key")));
    const QString sealed =
        quorvane::testing::waitForTask(protection->protect("refresh-token-value"));

    QString flipped = sealed;
    // Half the length lies well past the four characters of the prefix, so the change hits the
    // encoded body. An 'A' there becomes 'B' and anything else becomes 'A', which means the text
    // differs whatever it held.
    const qsizetype middle = sealed.size() / 2;
    flipped[middle] = sealed[middle] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    // Each row breaks one thing. Cutting four characters removes a whole base64 group, so the rest
    // still decodes and has to be refused for its content. The 24 nonce bytes encode to 32
    // characters with nothing sealed behind them. mid(4) drops exactly "qv1:", which leaves a
    // valid body with no prefix or the wrong one.
    const QList<std::pair<const char*, QString>> cases = {
        {"one changed character", flipped},
        {"cut short", sealed.left(sealed.size() - 4)},
        {"only a nonce",
         QStringLiteral("qv1:") + QString::fromLatin1(QByteArray(24, 'n').toBase64())},
        {"no prefix", sealed.mid(4)},
        {"another version", QStringLiteral("qv2:") + sealed.mid(4)},
        {"not base64", QStringLiteral("qv1:***")},
        {"plain JSON", QStringLiteral("{\"accessToken\":\"a\"}")},
        {"empty", QString()},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_THROW(quorvane::testing::waitForTask(protection->unprotect(text)),
                     DataProtectionError)
            << name;
    }

    // Sealed under another key (another user, another computer).
    auto other = fileProtection(dir.filePath(QStringLiteral("b.key")));
    // b.key does not exist before this call, so a new key is made for it. The text itself is
    // intact and only the key differs.
    EXPECT_THROW(quorvane::testing::waitForTask(other->unprotect(sealed)), DataProtectionError);
}

// A key source that answers only when told to, counting how often it was asked.
class GatedKeySource : public KeySource {
public:
    // The call is counted before the first suspension, so calls is right even while the gate is
    // shut. The loop then looks at open about once a millisecond, and it needs a running event
    // loop to get on. unavailable is read only after the gate has opened. Every load gives the
    // same key of 'k' bytes.
    QCoro::Task<QByteArray> loadOrCreateKey() override {
        ++calls;
        while (!open) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(1);
            co_await timer;
        }
        if (unavailable) {
            throw KeySourceUnavailable("nobody answers");
        }
        co_return QByteArray(kKeySize, 'k');
    }
    QString describe() const override { return QStringLiteral("gated"); }

    int calls = 0;
    // Open by default, so that a test interested only in a missing store sets unavailable and
    // nothing else.
    bool open = true;
    bool unavailable = false;
};

TEST(SecretBoxDataProtectionTest, ConcurrentFirstUsesShareOneKeyLoad) {
    auto source = std::make_shared<GatedKeySource>();
    source->open = false;
    SecretBoxDataProtection protection({source});
    // A QCoro task starts running at the call, not at the wait. Both calls therefore run up to
    // their first suspension while the gate is shut, and the second one asks for the key before
    // the first has received it.
    auto first = protection.protect("one");
    auto second = protection.protect("two");
    source->open = true;
    const QString a = quorvane::testing::waitForTask(std::move(first));
    const QString b = quorvane::testing::waitForTask(std::move(second));
    // A load for each caller would count 2 here. With a source that makes a new key on each load,
    // the two values could then end up sealed under different keys.
    EXPECT_EQ(source->calls, 1);
    EXPECT_EQ(quorvane::testing::waitForTask(protection.unprotect(a)), QByteArray("one"));
    EXPECT_EQ(quorvane::testing::waitForTask(protection.unprotect(b)), QByteArray("two"));
    EXPECT_EQ(protection.keySourceDescription(), QStringLiteral("gated"));
    // Later calls use the same key as the first ones.
    EXPECT_EQ(quorvane::testing::waitForTask(protection.unprotect(
                  quorvane::testing::waitForTask(protection.protect("three")))),
              QByteArray("three"));
}

TEST(SecretBoxDataProtectionTest, FallsBackWhenTheFirstSourceHasNoStore) {
    QTemporaryDir dir;
    auto absent = std::make_shared<GatedKeySource>();
    absent->unavailable = true;
    const QString keyPath = dir.filePath(QStringLiteral("fallback.key"));
    // The order of the list is the order of preference: the key file is used here only because the
    // source before it throws KeySourceUnavailable.
    SecretBoxDataProtection protection({absent, std::make_shared<KeyFileKeySource>(keyPath)});
    const QString sealed = quorvane::testing::waitForTask(protection.protect("token"));
    EXPECT_TRUE(QFile::exists(keyPath));
    EXPECT_TRUE(protection.keySourceDescription().contains(keyPath));
    // A protection that knows nothing but the key file can open the text, so it was sealed with
    // the key in that file.
    EXPECT_EQ(quorvane::testing::waitForTask(fileProtection(keyPath)->unprotect(sealed)),
              QByteArray("token"));

    // With no source at all that answers, protection fails instead of storing in the clear.
    absent->unavailable = true;
    SecretBoxDataProtection nothing({absent});
    EXPECT_THROW(quorvane::testing::waitForTask(nothing.protect("token")), DataProtectionError);
}

TEST(SecretBoxDataProtectionTest, OutlivesItsOwnerWhileTheKeyIsLoading) {
    auto source = std::make_shared<GatedKeySource>();
    source->open = false;
    auto protection =
        std::make_unique<SecretBoxDataProtection>(std::vector<std::shared_ptr<KeySource>>{source});
    auto pending = protection->protect("value");
    // The task is suspended in the key load at this point, and the gate opens only after the owner
    // is gone. The rest of protect therefore runs without the object it was called on and must
    // itself keep alive whatever it still uses.
    protection.reset();
    source->open = true;
    EXPECT_TRUE(
        quorvane::testing::waitForTask(std::move(pending)).startsWith(QStringLiteral("qv1:")));
}

TEST(KeychainKeySourceTest, ReportsUnavailableWithoutASessionBus) {
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // No socket exists at this path, so a connection to the session bus cannot be made, whatever
    // the machine running the test offers.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus");
    KeychainKeySource source(QStringLiteral("quorvane-test"), QStringLiteral("no-bus"));
    EXPECT_THROW(quorvane::testing::waitForTask(source.loadOrCreateKey()), KeySourceUnavailable);
    // A null array means that the variable was not set, which differs from set but empty. Writing
    // the null array back would leave an empty variable behind for later tests.
    if (previous.isNull()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    }
}

}  // namespace
}  // namespace quorvane::platform
