// The roads of an update with real parts: the reference account service as its own process
// publishing the installer, and the application as a program of its own that shows the update
// page, downloads and checks the installer, starts it and ends. The installer is a small script
// that writes down each start and the arguments it was given.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>

#include "account_service_process.h"
#include "support/qt/wait_until.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

const QByteArray kOneStart =
    "start\n/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n"
    "/FORCECLOSEAPPLICATIONS\n";

class UpdateRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        service.setArtifactBytes(
            QByteArray("#!/bin/sh\n{ echo start; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                       "done; } >> '") +
            QFile::encodeName(startsFile()) + "'\nexit 0\n");
    }

    QString startsFile() const { return work.filePath("installer-starts.txt"); }
    // The forced road is given the work folder as its download parent; the page opened from
    // the settings page keeps to the user's cache folder, which the run points there too.
    QString installer(bool forced) const {
        return work.filePath(forced ? "quorvane/updates/quorvane-setup-1.0.23.exe"
                                    : "cache/quorvane/updates/quorvane-setup-1.0.23.exe");
    }

    // Starts the application on `road`; its output collects in `seen`.
    void startApp(const QString& road) {
        app.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CACHE_HOME", work.filePath("cache"));
        app.setProcessEnvironment(environment);
        app.start(
            QStringLiteral(QUORVANE_UPDATE_ROAD_APP),
            {service.baseUrl(), "demo@quorvane.local", service.demoPassword(), work.path(), road});
        ASSERT_TRUE(app.waitForStarted());
    }
    bool appSays(const QByteArray& line) {
        seen += app.readAll();
        return seen.contains(line);
    }
    // Waits for the application to end on its own, with exit code 0.
    void expectTheApplicationEnds() {
        ASSERT_TRUE(waitUntil(
            [&] {
                seen += app.readAll();
                return app.state() == QProcess::NotRunning;
            },
            90s))
            << seen.toStdString();
        seen += app.readAll();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << seen.toStdString();
        EXPECT_EQ(app.exitCode(), 0) << seen.toStdString();
        EXPECT_TRUE(seen.contains("window closed")) << seen.toStdString();
    }
    // The installer runs on its own, after the application has gone: once, with its switches,
    // from the checked file, runnable by its owner only.
    void expectTheInstallerStartedOnce(bool forced) {
        QFile starts(startsFile());
        QByteArray written;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (!starts.open(QIODevice::ReadOnly)) {
                    return false;
                }
                written = starts.readAll();
                starts.close();
                return written.count('\n') >= 6;
            },
            20s));
        EXPECT_EQ(written, kOneStart);
        QFile file(installer(forced));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), service.artifactBytes());
        EXPECT_EQ(QFile::permissions(installer(forced)) & 0x0777,
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    }

    QTemporaryDir work;
    AccountServiceProcess service;
    QProcess app;
    QByteArray seen;
};

class ForcedUpdateRoad : public UpdateRoad, public ::testing::WithParamInterface<const char*> {};

TEST_P(ForcedUpdateRoad, DownloadsChecksAndStartsTheInstallerThenTheApplicationEnds) {
    if (std::string(GetParam()) == "through_a_redirect_to_storage") {
        service.addServeArguments({"--redirect-downloads"});
    }
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    QString output;
    ASSERT_EQ(service.admin({"force-upgrade", "--platform", "windows", "--minimum", "1.0.23",
                             "--latest", "1.0.23"},
                            &output),
              0)
        << output.toStdString();

    startApp("forced");
    expectTheApplicationEnds();
    EXPECT_TRUE(seen.contains("forced update shown: 需要更新后继续使用")) << seen.toStdString();
    expectTheInstallerStartedOnce(true);
}

INSTANTIATE_TEST_SUITE_P(Roads, ForcedUpdateRoad,
                         ::testing::Values("direct", "through_a_redirect_to_storage"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(UpdateRoad, LeavingThePageStopsItsDownloadAndOnlyTheNextPressStartsTheInstaller) {
    // Long enough, and served slowly enough, for the page to be left midway.
    QByteArray artifact = service.artifactBytes();
    artifact += '#' + QByteArray(1024 * 1024, 'x') + '\n';
    service.setArtifactBytes(artifact);
    service.addServeArguments({"--artifact-piece-delay-ms", "100"});
    ASSERT_TRUE(service.start()) << service.error().toStdString();

    startApp("leave-and-come-back");
    ASSERT_TRUE(waitUntil([&] { return appSays("left the page during the download"); }, 60s))
        << seen.toStdString();

    // The service sees the client walk away from the first download well before its end, while
    // the application runs on with nothing started.
    const QRegularExpression stopped(
        QStringLiteral("download of windows from byte 0 stopped after (\\d+) of (\\d+) bytes"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(waitUntil(
        [&] {
            match = stopped.match(QString::fromUtf8(service.errorOutput()));
            return match.hasMatch();
        },
        20s))
        << service.errorOutput().toStdString() << seen.toStdString();
    EXPECT_LT(match.captured(1).toLongLong(), match.captured(2).toLongLong());
    EXPECT_EQ(app.state(), QProcess::Running) << seen.toStdString();
    EXPECT_FALSE(QFile::exists(startsFile()));

    // Back on the page, the next press finishes the download and starts the installer.
    QFile comeBack(work.filePath("come-back"));
    ASSERT_TRUE(comeBack.open(QIODevice::WriteOnly));
    comeBack.close();
    expectTheApplicationEnds();
    EXPECT_LT(seen.indexOf("left the page during the download"), seen.indexOf("pressed again"));
    EXPECT_LT(seen.indexOf("pressed again"), seen.indexOf("window closed"));
    expectTheInstallerStartedOnce(false);
    EXPECT_EQ(service.errorOutput().count("stopped after"), 1)
        << service.errorOutput().toStdString();
}

}  // namespace
}  // namespace quorvane::testing
