/*
 * Drives SettingsPreferencesStore through write, read and remove on real INI files. Where lasting
 * storage matters, a second store on the same path plays the later start, so an answer cannot come
 * from the memory of the first. Further tests check that building a store leaves the disk alone,
 * that a write which cannot reach the disk raises PreferencesError, and that the default path
 * follows XDG_CONFIG_HOME outside Windows.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QFile>
#include <QTemporaryDir>

#include "support/qt/task_waiter.h"

#include "engine/platform/settings_preferences_store.h"

namespace quorvane::platform {
namespace {

TEST(SettingsPreferencesStoreTest, ValuesSurviveANewStoreOnTheSameFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config/quorvane/quorvane.ini"));

    // Texts that an INI writer could mangle: separators, quotes, escapes, line breaks, a
    // leading @ (QSettings' own variant marker), surrounding blanks and Chinese.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("quorvane.session"), QStringLiteral("qv1:AbC+/=")},
        {QStringLiteral("quorvane.installation_fingerprint"),
         QStringLiteral("quorvane-0123456789abcdef0123456789abcdef")},
        {QStringLiteral("quorvane.connection-state"),
         QStringLiteral(R"({"a":"b=c;d","e":"\"q\"\\"})")},
        {QStringLiteral("quorvane.lines"), QStringLiteral("one\ntwo\r\nthree")},
        {QStringLiteral("quorvane.variant"), QStringLiteral("@Variant(junk)")},
        {QStringLiteral("quorvane.blanks"), QStringLiteral("  padded  ")},
        {QStringLiteral("quorvane.empty"), QString()},
        {QStringLiteral("quorvane.chinese"), QStringLiteral("登录状态已过期，请重新登录。")},
    };
    {
        // The inner scope destroys the writing store before the next one opens the file, so
        // anything saved only later than that would be missed.
        SettingsPreferencesStore store(path);
        for (const auto& [key, value] : cases) {
            quorvane::testing::waitForTask(store.write(key, value));
        }
    }
    ASSERT_TRUE(QFile::exists(path));

    SettingsPreferencesStore reopened(path);
    for (const auto& [key, value] : cases) {
        const auto read = quorvane::testing::waitForTask(reopened.read(key));
        // Stops the test before an absent value is dereferenced. It also pins down the empty
        // sample: a key written with an empty text must read back as present, not as absent. The
        // comparison below treats null and empty QStrings as equal.
        ASSERT_TRUE(read.has_value()) << key.toStdString();
        EXPECT_EQ(*read, value) << key.toStdString();
    }
    EXPECT_FALSE(quorvane::testing::waitForTask(reopened.read(QStringLiteral("quorvane.absent")))
                     .has_value());
}

TEST(SettingsPreferencesStoreTest, TheFileIsFirstTouchedWhenAValueIsAskedFor) {
    // Registered before the window's first frame, the store leaves the disk alone until then: the
    // file is read (and rewritten if damaged), and a missing folder made, at the first read.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("config/quorvane"));
    const QString damaged = dir.filePath(QStringLiteral("damaged.ini"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One sound entry is followed by a line whose key consists of two bytes that are not valid
        // UTF-8. The sound entry has to survive the damage.
        file.write("[General]\nquorvane.kept=yes\n\xff\xfe=broken\n");
    }
    // The lambda is called at once and its QFile closes on return, so no handle is open when the
    // stores are built. If the file could not be read, the array stays empty and the comparison
    // below fails.
    const QByteArray before = [&] {
        QFile file(damaged);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    SettingsPreferencesStore fresh(folder + QStringLiteral("/quorvane.ini"));
    SettingsPreferencesStore repairing(damaged);
    // Only the constructors have run so far, so a folder found here would have been made by one of
    // them.
    EXPECT_FALSE(QFile::exists(folder));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // Closed before the first read, which may rewrite the file. On Windows an open handle can keep
    // a file from being replaced.
    file.close();

    // The key was never stored, so the answer is empty, yet asking for it is enough to make the
    // folder.
    EXPECT_FALSE(
        quorvane::testing::waitForTask(fresh.read(QStringLiteral("quorvane.session"))).has_value());
    EXPECT_TRUE(QFile::exists(folder));
    EXPECT_EQ(quorvane::testing::waitForTask(repairing.read(QStringLiteral("quorvane.kept"))),
              std::optional<QString>(QStringLiteral("yes")));
}

TEST(SettingsPreferencesStoreTest, RemoveDeletesTheKeyOnDiskAndToleratesAbsentKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane.ini"));
    SettingsPreferencesStore store(path);
    quorvane::testing::waitForTask(
        store.write(QStringLiteral("quorvane.session"), QStringLiteral("secret")));
    quorvane::testing::waitForTask(store.remove(QStringLiteral("quorvane.session")));
    // Removing a key that does not exist must end normally: an exception from the task would leave
    // the test body and fail the test.
    quorvane::testing::waitForTask(store.remove(QStringLiteral("quorvane.never-written")));

    // Asked twice on purpose: this store shows that the value is gone from its own view, and the
    // new store below that it is gone from the file.
    EXPECT_FALSE(
        quorvane::testing::waitForTask(store.read(QStringLiteral("quorvane.session"))).has_value());
    EXPECT_FALSE(quorvane::testing::waitForTask(
                     SettingsPreferencesStore(path).read(QStringLiteral("quorvane.session")))
                     .has_value());
}

TEST(SettingsPreferencesStoreTest, AFailedWriteRaisesAndLeavesNoPhantomValue) {
    QTemporaryDir dir;
    // A file where the folder should be: the INI file can never be created below it.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsPreferencesStore store(dir.filePath(QStringLiteral("blocked/quorvane.ini")));

    EXPECT_THROW(quorvane::testing::waitForTask(
                     store.write(QStringLiteral("quorvane.session"), QStringLiteral("value"))),
                 PreferencesError);
    // The failed value must not be answered from memory either. A caller would otherwise read it
    // back for the rest of this run and find it missing at the next start.
    EXPECT_FALSE(
        quorvane::testing::waitForTask(store.read(QStringLiteral("quorvane.session"))).has_value());
    // The store stays usable for reads and keeps raising for writes.
    EXPECT_THROW(quorvane::testing::waitForTask(
                     store.write(QStringLiteral("quorvane.other"), QStringLiteral("v"))),
                 PreferencesError);
}

// On Windows the user's folder is the local application data (windows_platform_test.cpp).
#ifndef Q_OS_WIN
TEST(SettingsPreferencesStoreTest, DefaultFileLivesInTheUsersConfigFolder) {
    QTemporaryDir dir;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    // Taken while the variable points to the temporary folder. The string is kept, so the checks
    // at the end still hold after the environment has been put back.
    const QString path = SettingsPreferencesStore::defaultFilePath();
    {
        // Built without a path, so it works out the default itself. It has to agree with the
        // static function, and the write must create the quorvane folder.
        SettingsPreferencesStore store;
        EXPECT_EQ(store.filePath(), path);
        quorvane::testing::waitForTask(
            store.write(QStringLiteral("quorvane.session"), QStringLiteral("x")));
    }
    // Tells an unset variable from an empty one. It is put back before the last checks, none of
    // which depend on it any more.
    if (previous.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", previous);
    }
    EXPECT_EQ(path, dir.path() + QStringLiteral("/quorvane/quorvane.ini"));
    EXPECT_TRUE(QFile::exists(path));
}
#endif

}  // namespace
}  // namespace quorvane::platform
