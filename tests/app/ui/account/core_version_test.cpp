/*
 * Checks how the version of the sing-box core gets from the bin folder to the label on the page.
 * CoreVersionReader chooses the source: without a core it reports NotInstalled, with a version
 * file beside the core it takes the text from there, and otherwise it runs the core and reads the
 * version from its output. The first two results are expected straight after construction, so
 * tests write the files before building the reader; the third arrives later with the changed
 * signal.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "features/account/core_version.h"
#include "support/qt/wait_until.h"

namespace quorvane::ui::diagnostics {
namespace {

using testing::waitUntil;

TEST(CoreVersion, TheVersionIsTheFirstLineOfTheCoresAnswer) {
    // Only the first line counts, so a version on the second line gives none. Line endings are cut
    // but a pre-release part stays: "1.11.0-beta.3\r\n" gives 1.11.0-beta.3. A line that stops
    // after the word version gives none, not an empty version.
    const struct {
        QByteArray output;
        std::optional<QString> version;
    } cases[] = {
        {"sing-box version 1.10.7\n\nEnvironment: go1.22.5 windows/amd64\n",
         QStringLiteral("1.10.7")},
        {"sing-box version 1.11.0-beta.3\r\n", QStringLiteral("1.11.0-beta.3")},
        {"sing-box version 1.9.0", QStringLiteral("1.9.0")},
        {"", std::nullopt},
        {"Environment: go1.22.5\nsing-box version 1.10.7\n", std::nullopt},
        {"usage: sing-box run -c <configuration file>\n", std::nullopt},
        {"sing-box version\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coreVersionFromOutput(c.output), c.version) << c.output.constData();
    }
    EXPECT_EQ(coreVersionLabel(CoreVersionState::Known, QStringLiteral("1.10.7")), "1.10.7");
    EXPECT_EQ(coreVersionLabel(CoreVersionState::Reading, {}), "正在读取…");
    EXPECT_EQ(coreVersionLabel(CoreVersionState::NotInstalled, {}),
              "未安装（bin 文件夹中没有 sing-box）");
    EXPECT_EQ(coreVersionLabel(CoreVersionState::Unknown, {}), "未知");
}

// GoogleTest builds a new fixture object for each test, so each starts with an empty program
// folder.
class CoreVersionReaderTest : public ::testing::Test {
protected:
    QString core() const {
#ifdef Q_OS_WIN
        return program.filePath(QStringLiteral("bin/sing-box.exe"));
#else
        return program.filePath(QStringLiteral("bin/sing-box"));
#endif
    }
    void put(const QString& path, const QByteArray& content, bool runnable = false) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out the buffered content, and Linux refuses to run a file that is still
        // open for writing.
        file.close();
        if (runnable) {
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
    }
    QTemporaryDir program;
};

TEST_F(CoreVersionReaderTest, WithoutACoreItSaysSoAtOnce) {
    // A version file alone is no core.
    put(program.filePath(QStringLiteral("bin/sing-box.version")), "1.10.7\r\n");
    CoreVersionReader reader(program.path());
    EXPECT_EQ(reader.state(), CoreVersionState::NotInstalled);
}

TEST_F(CoreVersionReaderTest, TheInstallersVersionFileIsReadWithoutStartingTheCore) {
    // A core that could not answer: only the file can give the version.
    put(core(), "not a program");
    put(program.filePath(QStringLiteral("bin/sing-box.version")), "1.10.7\r\n");
    CoreVersionReader reader(program.path());
    EXPECT_EQ(reader.state(), CoreVersionState::Known);
    EXPECT_EQ(reader.label(), "1.10.7");
}

#ifndef Q_OS_WIN
TEST_F(CoreVersionReaderTest, ACoreWithoutTheFileIsAskedAndAnswersLater) {
    const struct {
        const char* name;
        QByteArray script;
        CoreVersionState state;
        QString label;
    } cases[] = {
        {"answers",
         "#!/bin/sh\n[ \"$1\" = version ] && echo 'sing-box version 1.12.1' && exit 0\nexit 2\n",
         CoreVersionState::Known, QStringLiteral("1.12.1")},
        {"answers something else", "#!/bin/sh\necho 'usage: sing-box run'\nexit 0\n",
         CoreVersionState::Unknown, QStringLiteral("未知")},
        {"fails", "#!/bin/sh\necho 'sing-box version 1.12.1'\nexit 3\n", CoreVersionState::Unknown,
         QStringLiteral("未知")},
        {"never answers", "#!/bin/sh\nexec sleep 600\n", CoreVersionState::Unknown,
         QStringLiteral("未知")},
        {"cannot start", "no interpreter line", CoreVersionState::Unknown, QStringLiteral("未知")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(core(), c.script, true);
        CoreVersionReader reader(program.path(), std::chrono::milliseconds(1500));
        // Attached before the event loop runs again, so the signal for the answer cannot be
        // missed.
        QSignalSpy changed(&reader, &CoreVersionReader::changed);
        // Asked, not waited for: the page shows that it is reading.
        EXPECT_EQ(reader.label(), "正在读取…");
        ASSERT_TRUE(waitUntil([&] { return reader.state() != CoreVersionState::Reading; }));
        EXPECT_EQ(reader.state(), c.state);
        EXPECT_EQ(reader.label(), c.label);
        // Reading changes to its final state once; a failure or timeout must not be announced
        // twice.
        EXPECT_EQ(changed.count(), 1);
    }
}
#endif

}  // namespace
}  // namespace quorvane::ui::diagnostics
