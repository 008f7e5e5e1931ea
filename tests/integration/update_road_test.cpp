// The road of a forced upgrade with real parts: the reference account service as its own
// process forcing an upgrade and serving the installer, and the application as a program of its
// own that shows the forced update screen, downloads and checks the installer, starts it and
// ends. The installer is a small script that writes down the arguments it was given.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "account_service_process.h"
#include "support/qt/wait_until.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

TEST(UpdateRoad, AForcedUpgradeDownloadsChecksAndStartsTheInstallerThenTheApplicationEnds) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString argumentsFile = work.filePath("installer-arguments.txt");
    AccountServiceProcess service;
    service.setArtifactBytes(
        QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '") +
        QFile::encodeName(argumentsFile) + "'\n");
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    QString output;
    ASSERT_EQ(service.admin({"force-upgrade", "--platform", "windows", "--minimum", "1.0.23",
                             "--latest", "1.0.23"},
                            &output),
              0)
        << output.toStdString();

    QProcess app;
    app.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(QUORVANE_UPDATE_ROAD_APP),
              {service.baseUrl(), "demo@quorvane.local", service.demoPassword(), work.path()});
    ASSERT_TRUE(app.waitForStarted());
    QByteArray seen;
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
    EXPECT_TRUE(seen.contains("forced update shown: 需要更新后继续使用")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("window closed")) << seen.toStdString();

    // The installer runs on its own, after the application has gone.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(argumentsFile); }, 20s));
    QFile written(argumentsFile);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!written.open(QIODevice::ReadOnly)) {
                return false;
            }
            const bool complete = written.readAll().count('\n') >= 5;
            written.close();
            return complete;
        },
        20s));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(),
              "/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n"
              "/FORCECLOSEAPPLICATIONS\n");
    const QString installer = work.filePath("quorvane/updates/quorvane-setup-1.0.23.exe");
    EXPECT_TRUE(QFile::exists(installer));
    EXPECT_EQ(QFile::permissions(installer) & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

}  // namespace
}  // namespace quorvane::testing
