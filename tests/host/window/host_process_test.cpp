#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/qt/scripted_http_server.h"

namespace {

using quorvane::testing::waitUntil;
using namespace std::chrono_literals;

// Runs the real host program with its own home folders, its own private runtime folder (where
// the one-client-per-user lock lives) and GNOME proxy settings (the GSettings key-file
// backend), offscreen.
class HostProgram : public ::testing::Test {
protected:
    HostProgram() {
        QDir().mkpath(home.filePath("runtime"));
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("QUORVANE_TEST_LIFECYCLE_LOG", home.filePath("lifecycle.log"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("GSETTINGS_BACKEND", "keyfile");
        if (!env.contains("ASAN_OPTIONS")) {
            env.insert("ASAN_OPTIONS", "detect_leaks=0");
        }
        return env;
    }

    QString gsettings(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start("gsettings", arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            ADD_FAILURE() << "gsettings " << arguments.join(' ').toStdString() << ": "
                          << process.readAllStandardError().toStdString();
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    void setManualProxy(const QString& host, int port) {
        for (const char* scheme : {"http", "https", "socks"}) {
            const QString schema = QStringLiteral("org.gnome.system.proxy.") + scheme;
            gsettings({"set", schema, "host", host});
            gsettings({"set", schema, "port", QString::number(port)});
        }
        gsettings({"set", "org.gnome.system.proxy", "mode", "manual"});
        ASSERT_EQ(gsettings({"get", "org.gnome.system.proxy", "mode"}), "'manual'");
    }

    QString proxyMode() const { return gsettings({"get", "org.gnome.system.proxy", "mode"}); }

    // The application registers its data folder once it runs, which is after the window's
    // creation hook has dealt with the proxy.
    bool applicationRuns() const {
        return waitUntil([this] { return QFileInfo(home.filePath("data/quorvane")).isDir(); }, 60s);
    }

    void start(const QString& program = QStringLiteral(QUORVANE_HOST_PROGRAM)) {
        host.setProcessEnvironment(environment());
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(program, {"--some-argument"});
        ASSERT_TRUE(host.waitForStarted(10000));
    }

    bool finished() { return host.state() == QProcess::NotRunning || host.waitForFinished(60000); }

    // A copy of the program in a folder of its own, with whatever data folder the test gives.
    QString programCopy(const QString& folder) {
        QDir().mkpath(folder);
        const QString copy = QDir(folder).filePath("quorvane");
        EXPECT_TRUE(QFile::copy(QUORVANE_HOST_PROGRAM, copy));
        QFile::setPermissions(copy, QFile::permissions(QUORVANE_HOST_PROGRAM));
        return copy;
    }

    QTemporaryDir home;
    QProcess host;
};

TEST_F(HostProgram, EndsWithOneWhenTheApplicationLibraryIsMissing) {
    start(programCopy(home.filePath("install")));
    ASSERT_TRUE(finished());
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 1);
}

TEST_F(HostProgram, EndsWithOneWhenTheLibraryInDataIsNoApplication) {
    const QString folder = home.filePath("install");
    const QString program = programCopy(folder);
    QDir().mkpath(folder + "/data");
    ASSERT_TRUE(QFile::copy(QUORVANE_NOT_AN_APP_LIBRARY, folder + "/data/libapp.so"));
    start(program);
    ASSERT_TRUE(finished());
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 1);
}

TEST_F(HostProgram, ClearsOurProxyLeftOnByAnEarlierRunBeforeTheApplicationRuns) {
    setManualProxy("127.0.0.1", 20808);
    start();
    ASSERT_TRUE(applicationRuns());
    EXPECT_EQ(proxyMode(), "'none'");
    host.terminate();
    ASSERT_TRUE(finished());
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
}

TEST_F(HostProgram, LeavesAProxyThatIsNotOursAloneAndEndsWithZeroWhenAskedToStop) {
    setManualProxy("proxy.corp.example", 3128);
    start();
    ASSERT_TRUE(applicationRuns());
    host.terminate();
    ASSERT_TRUE(finished());
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_EQ(proxyMode(), "'manual'");
    EXPECT_EQ(gsettings({"get", "org.gnome.system.proxy.http", "host"}), "'proxy.corp.example'");
}

TEST_F(HostProgram, ASecondStartLeavesTheFirstClientAloneAndEndsWithZero) {
    start();
    ASSERT_TRUE(applicationRuns());
    // The first client's live connection, as the system's settings show it.
    setManualProxy("127.0.0.1", 20808);

    QProcess second;
    second.setProcessEnvironment(environment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QUORVANE_HOST_PROGRAM, {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Its start-up hook never ran: the first client's proxy is still on.
    EXPECT_EQ(proxyMode(), "'manual'");
    EXPECT_EQ(host.state(), QProcess::Running);

    // The lock goes with the first client, and the next start is the user's client again: it
    // takes the proxy left behind away.
    host.terminate();
    ASSERT_TRUE(finished());
    EXPECT_EQ(host.exitCode(), 0);
    start();
    EXPECT_TRUE(waitUntil([this] { return proxyMode() == "'none'"; }, 60s));
    host.terminate();
    ASSERT_TRUE(finished());
    EXPECT_EQ(host.exitCode(), 0);
}

TEST_F(HostProgram, ACopyStartedToTakeOverWaitsForTheFirstToEndAndThenIsTheClient) {
    start();
    ASSERT_TRUE(applicationRuns());
    setManualProxy("127.0.0.1", 20808);

    QProcess copy;
    copy.setProcessEnvironment(environment());
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.start(QUORVANE_HOST_PROGRAM, {"--take-over", "--connect-global"});
    ASSERT_TRUE(copy.waitForStarted(60000));
    // While the first runs, the copy is no second client: the first's proxy stays.
    EXPECT_EQ(proxyMode(), "'manual'");

    // The first ends (as it does once it has started the elevated copy): the copy takes its
    // place and runs its start-up, clearing the proxy the first left.
    host.terminate();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(waitUntil([this] { return proxyMode() == "'none'"; }, 60s));
    EXPECT_EQ(copy.state(), QProcess::Running);

    copy.terminate();
    ASSERT_TRUE(copy.waitForFinished(60000));
    EXPECT_EQ(copy.exitCode(), 0);
}

TEST_F(HostProgram, ASecondStartBringsTheFirstWindowBackToTheFront) {
    // The first client's application minimises its window as soon as it is active.
    const QString folder = home.filePath("install");
    const QString program = programCopy(folder);
    QDir().mkpath(folder + "/data");
    ASSERT_TRUE(QFile::copy(QUORVANE_FRONT_APP_LIBRARY, folder + "/data/libapp.so"));
    const auto heard = [this] {
        QFile log(home.filePath("lifecycle.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split('\n')
                                             : QStringList();
    };
    start(program);
    ASSERT_TRUE(waitUntil([&] { return heard().contains("hidden"); }, 60s))
        << heard().join(',').toStdString();

    QProcess second;
    second.setProcessEnvironment(environment());
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    // The first window is shown and active again.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList lines = heard();
            return lines.indexOf("resumed", lines.indexOf("hidden")) > 0;
        },
        20s))
        << heard().join(',').toStdString();

    host.terminate();
    ASSERT_TRUE(finished());
    EXPECT_EQ(host.exitCode(), 0);
}

}  // namespace
