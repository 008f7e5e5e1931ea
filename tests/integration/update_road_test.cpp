// The roads of an update with real parts: the reference account service as its own process
// publishing the installer, and the application as a program of its own that shows the update
// page, downloads and checks the installer, starts it and ends. The installer is a small script
// that writes down each start and the arguments it was given.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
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
    QString installer() const {
        return work.filePath("quorvane/updates/quorvane-setup-1.0.23.exe");
    }

    // Starts the application; its output collects in `seen`.
    void startApp() {
        app.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(QUORVANE_UPDATE_ROAD_APP),
                  {service.baseUrl(), "demo@quorvane.local", service.demoPassword(), work.path()});
        ASSERT_TRUE(app.waitForStarted());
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
    void expectTheInstallerStartedOnce() {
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
        QFile file(installer());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), service.artifactBytes());
        EXPECT_EQ(QFile::permissions(installer()) & 0x0777,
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

    startApp();
    expectTheApplicationEnds();
    EXPECT_TRUE(seen.contains("forced update shown: 需要更新后继续使用")) << seen.toStdString();
    expectTheInstallerStartedOnce();
}

INSTANTIATE_TEST_SUITE_P(Roads, ForcedUpdateRoad,
                         ::testing::Values("direct", "through_a_redirect_to_storage"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quorvane::testing
