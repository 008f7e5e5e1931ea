// What the disk can do to the preferences file, run on the real INI store, the real sealing with
// a key file, and the real storage classes: who may read the file, a folder that turns
// read-only, and an entry that rots.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/connection_controller.h"
#include "core/connection_storage.h"
#include "core/device_identity.h"
#include "core/session_storage.h"
#include "engine/messenger/binary_messenger.h"
#include "engine/platform/linux/key_file_key_source.h"
#include "engine/platform/linux/secret_box_data_protection.h"
#include "engine/platform/settings_preferences_store.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {
namespace {

using platform::SettingsPreferencesStore;
using testing::waitForTask;

constexpr QFile::Permissions kOwnerReadWrite = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerOnly = kOwnerReadWrite | QFile::ExeOwner;

// The permission bits of a path, as `ls -l` shows them.
unsigned mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0xFFFF;
}

AuthSession signIn(const QString& token) {
    return AuthSession::fromJson(
        Json::parse(QStringLiteral(R"({"accessToken": "%1", "refreshToken": "r-%1",
            "user": {"id": "u-1", "email": "lin@example.com"}})")
                        .arg(token)
                        .toStdString()));
}

ConnectionStateCache connectionState(ProxyMode mode) {
    ConnectionStateCache cache;
    cache.ownerUserId = QStringLiteral("u-1");
    cache.selectedNodeId = QStringLiteral("n-1");
    cache.preferences = ConnectionPreferences{}.copyWith(std::nullopt, std::nullopt, mode);
    return cache;
}

// One installation on disk: the preferences file in its own folder and the key file that seals
// the sign-in, both below a throwaway folder. Each accessor is a fresh start of the program.
struct Installation {
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("config/quorvane"));
    QString file = QDir(folder).filePath(QStringLiteral("quorvane.ini"));
    std::shared_ptr<platform::DataProtection> protection =
        std::make_shared<platform::SecretBoxDataProtection>(
            std::vector<std::shared_ptr<platform::KeySource>>{
                std::make_shared<platform::KeyFileKeySource>(
                    root.filePath(QStringLiteral("data/data-protection.key")))});

    std::shared_ptr<SettingsPreferencesStore> store() const {
        return std::make_shared<SettingsPreferencesStore>(file);
    }
    SessionStorage sessions(std::shared_ptr<platform::PreferencesStore> preferences) const {
        return SessionStorage(
            std::make_shared<PreferencesSessionStorageBackend>(std::move(preferences)), protection);
    }
    std::optional<AuthSession> restoredSignIn() const {
        return waitForTask(sessions(store()).restore());
    }
    QByteArray bytes() const {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};

TEST(PreferencesDiskFaultsTest, TheFileAndItsFolderArePrivateToTheUser) {
    Installation installation;
    waitForTask(installation.sessions(installation.store()).save(signIn(QStringLiteral("a-1"))));
    EXPECT_EQ(mode(installation.file), 0600u);
    EXPECT_EQ(mode(installation.folder), 0700u);

    // Left open to everyone by an earlier build: narrowed at the next start and change.
    QFile::setPermissions(installation.file, kOwnerReadWrite | QFile::ReadGroup | QFile::ReadOther);
    waitForTask(installation.store()->write(QStringLiteral("quorvane.other"), QStringLiteral("x")));
    EXPECT_EQ(mode(installation.file), 0600u);
    EXPECT_EQ(installation.restoredSignIn()->accessToken, QStringLiteral("a-1"));
}

TEST(PreferencesDiskFaultsTest, TheDefaultFolderIsMadePrivateEvenWhenItExists) {
    QTemporaryDir config;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString folder = config.filePath(QStringLiteral("quorvane"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, kOwnerOnly | QFile::ReadOther | QFile::ExeOther);
    {
        SettingsPreferencesStore store;
        waitForTask(store.write(QStringLiteral("quorvane.session"), QStringLiteral("sealed")));
        EXPECT_EQ(mode(store.filePath()), 0600u);
    }
    EXPECT_EQ(mode(folder), 0700u);
    if (previous.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", previous);
    }
}

// Makes a folder read-only for this test. Root ignores permission bits, so as root the folder is
// bind-mounted read-only in a mount namespace of this thread's own (the thread that does the
// file work here); other users get the permission bits. Anything else is reported as unusable.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder) : _folder(std::move(folder)) {
        const QByteArray path = QFile::encodeName(_folder);
        if (::geteuid() != 0) {
            _chmodded = QFile::setPermissions(_folder, QFile::ReadOwner | QFile::ExeOwner);
            _how = "permission bits";
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
            _how = "no mount namespace";
            return;
        }
        _mounted = true;
        if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0) {
            _how = "no read-only remount";
            return;
        }
        _how = "read-only bind mount";
        _readOnly = true;
    }
    ~ReadOnlyFolder() {
        if (_mounted) {
            ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
        }
        if (_chmodded) {
            QFile::setPermissions(_folder, kOwnerOnly);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool usable() const { return _readOnly || _chmodded; }
    const char* how() const { return _how; }

private:
    QString _folder;
    const char* _how = "";
    bool _mounted = false;
    bool _readOnly = false;
    bool _chmodded = false;
};

TEST(PreferencesDiskFaultsTest, AReadOnlyFolderShowsANoticeAndLosesNothing) {
    Installation installation;
    waitForTask(installation.sessions(installation.store()).save(signIn(QStringLiteral("a-1"))));
    waitForTask(ConnectionStorage(installation.store()).save(connectionState(ProxyMode::smart)));
    const QByteArray before = installation.bytes();

    ReadOnlyFolder readOnly(installation.folder);
    if (!readOnly.usable()) {
        GTEST_SKIP() << "cannot make a folder read-only here: " << readOnly.how();
    }
    QFile probe(QDir(installation.folder).filePath(QStringLiteral("probe")));
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly)) << readOnly.how();

    // The next start reads everything; the user's changes stay in memory with one notice.
    const auto store = installation.store();
    messenger::BinaryMessenger messenger;
    ConnectionController controller([](NodeRecord selected, ConnectionPreferences,
                                       bool) -> QCoro::Task<NodeRecord> { co_return selected; },
                                    store, &messenger);
    waitForTask(controller.adoptUser(QStringLiteral("u-1")));
    EXPECT_EQ(controller.selectedNodeId(), QStringLiteral("n-1"));
    controller.updateProxyMode(ProxyMode::global);
    EXPECT_TRUE(testing::waitUntil([&] { return controller.errorMessage().has_value(); }));
    EXPECT_EQ(controller.errorMessage(), QStringLiteral("本地连接偏好保存失败。"));
    EXPECT_EQ(controller.preferences().proxyMode, ProxyMode::global);
    EXPECT_EQ(controller.selectedNodeId(), QStringLiteral("n-1"));

    // A new sign-in cannot be stored: the caller hears of it, and the stored one stays intact.
    EXPECT_THROW(waitForTask(installation.sessions(store).save(signIn(QStringLiteral("a-2")))),
                 platform::PreferencesError);
    EXPECT_EQ(installation.bytes(), before);
    ASSERT_TRUE(installation.restoredSignIn().has_value());
    EXPECT_EQ(installation.restoredSignIn()->accessToken, QStringLiteral("a-1"));
    controller.dispose();
}

// Replaces the value of one key in the INI text with `value`, and adds a line of junk.
QByteArray corrupted(QByteArray ini, const QByteArray& key, const QByteArray& value) {
    QList<QByteArray> lines = ini.split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith(key + '=')) {
            line = key + '=' + value;
        }
    }
    lines.append(QByteArray("\x01\x02\xff junk without an equals sign"));
    return lines.join('\n');
}

TEST(PreferencesDiskFaultsTest, ACorruptEntryIsDroppedAndTheOthersAreKept) {
    struct Case {
        const char* name;
        QByteArray key;
        QByteArray value;
    };
    const Case cases[] = {
        {"sealed sign-in with changed bytes", "quorvane.session", "qv1:AAAAchangedAAAA"},
        {"sign-in cut short", "quorvane.session", "\"{\\\"accessToken\\\":\\\"a-1\\\",\\\"us\""},
        {"connection state cut short", "quorvane.connection-state", "{\"ownerUserId\":"},
        {"connection state of wrong types", "quorvane.connection-state",
         "\"{\\\"recentConnections\\\":[{\\\"latencyMs\\\":\\\"12\\\"}]}\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation;
        const auto store = installation.store();
        waitForTask(installation.sessions(store).save(signIn(QStringLiteral("a-1"))));
        waitForTask(ConnectionStorage(store).save(connectionState(ProxyMode::global)));
        const QString fingerprint = waitForTask(DeviceIdentity(store).loadOrCreateFingerprint());
        const QByteArray ini = installation.bytes();
        ASSERT_TRUE(ini.contains(c.key + '=')) << ini.toStdString();
        {
            QFile out(installation.file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(corrupted(ini, c.key, c.value));
        }

        const auto next = installation.store();
        const std::optional<AuthSession> session =
            waitForTask(installation.sessions(next).restore());
        const std::optional<ConnectionStateCache> state =
            waitForTask(ConnectionStorage(next).restore());
        EXPECT_EQ(waitForTask(DeviceIdentity(next).loadOrCreateFingerprint()), fingerprint);
        const bool sessionCorrupt = c.key == "quorvane.session";
        EXPECT_EQ(session.has_value(), !sessionCorrupt);
        EXPECT_EQ(state.has_value(), sessionCorrupt);
        if (state) {
            EXPECT_EQ(state->preferences.proxyMode, ProxyMode::global);
        }
        // The corrupt entry is gone from the file; the store keeps working.
        const auto after = installation.store();
        EXPECT_FALSE(waitForTask(after->read(QString::fromLatin1(c.key))).has_value());
        waitForTask(installation.sessions(after).save(signIn(QStringLiteral("a-3"))));
        EXPECT_EQ(installation.restoredSignIn()->accessToken, QStringLiteral("a-3"));
    }
}

}  // namespace
}  // namespace quorvane::core
