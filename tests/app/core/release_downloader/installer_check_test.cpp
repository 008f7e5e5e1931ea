/*
 * Checks the two gates an installer passes before it may run: its bytes must still match the
 * published digest, and its signature must satisfy the build's expected publisher. The signature
 * rule is tested as a plain table of verdicts and names, without files. The file tests write an
 * installer into a temporary folder and pass it to holdCheckedInstaller, which yields a held
 * InstallerFile or throws ReleaseDownloadException with the user's text. A file that cannot be
 * held at all fails earlier, with FileError from the InstallerFile constructor.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "core/failure_texts.h"
#include "core/release_downloader.h"
#include "core/release_downloader/installer_file.h"
#include "core/release_downloader/installer_signature.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {
namespace {

// All lower case, so that toUpper gives a name differing only in case.
const QString kPublisher = QStringLiteral("quorvane test publisher");

TEST(InstallerSignatureRule, OnlyAValidSignatureOfTheExpectedPublisherRuns) {
    // An empty expected name stands for a build that names no publisher, and a refusal of nullopt
    // means the installer may run. The signer counts only with a Valid verdict: the untrusted row
    // carries the right name and is still refused.
    const struct {
        const char* name;
        SignatureVerdict verdict;
        QString signer;
        QString expected;
        std::optional<QString> refusal;
    } cases[] = {
        // A build that names no publisher runs whatever passed its digest check.
        {"no publisher, unsigned", SignatureVerdict::Missing, {}, {}, std::nullopt},
        {"no publisher, unchecked", SignatureVerdict::Unchecked, {}, {}, std::nullopt},
        {"the publisher", SignatureVerdict::Valid, kPublisher, kPublisher, std::nullopt},
        {"another publisher", SignatureVerdict::Valid, QStringLiteral("someone else"), kPublisher,
         QStringLiteral("安装包的签名者是“someone else”，不是本软件的发布者“quorvane test "
                        "publisher”，已拒绝运行。请从官方渠道重新下载。")},
        // Names are compared whole and as written: near misses are other publishers.
        {"a longer name", SignatureVerdict::Valid, kPublisher + QStringLiteral(" ltd"), kPublisher,
         QStringLiteral("安装包的签名者是“quorvane test publisher ltd”，不是本软件的发布者"
                        "“quorvane test publisher”，已拒绝运行。请从官方渠道重新下载。")},
        {"other case", SignatureVerdict::Valid, kPublisher.toUpper(), kPublisher,
         QStringLiteral("安装包的签名者是“QUORVANE TEST PUBLISHER”，不是本软件的发布者"
                        "“quorvane test publisher”，已拒绝运行。请从官方渠道重新下载。")},
        {"unsigned",
         SignatureVerdict::Missing,
         {},
         kPublisher,
         QStringLiteral("安装包没有数字签名，无法确认来自本软件的发布者，已拒绝运行。请从官方渠道"
                        "重新下载。")},
        {"changed after signing",
         SignatureVerdict::Invalid,
         {},
         kPublisher,
         QStringLiteral("安装包的数字签名无效，文件可能在签名后被改动，已拒绝运行。请重新下载。")},
        // A name read from an untrusted certificate means nothing.
        {"untrusted", SignatureVerdict::Untrusted, kPublisher, kPublisher,
         QStringLiteral("安装包的签名证书不受系统信任（可能已过期或被吊销），已拒绝运行。请从官方"
                        "渠道重新下载。")},
        {"no check on this system",
         SignatureVerdict::Unchecked,
         {},
         kPublisher,
         QStringLiteral(
             "此系统无法检查安装包的数字签名，已拒绝运行。请从官方渠道下载并手动安装。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(installerSignatureRefusal({c.verdict, c.signer}, c.expected), c.refusal);
    }
}

class InstallerFileTest : public ::testing::Test {
protected:
    // Returns the path, so it cannot use ASSERT_TRUE, which needs a void function. The local QFile
    // closes on return, so the caller finds the complete file on disk.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QString digestOf(const QByteArray& bytes) {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
    QTemporaryDir dir;
    // 3145745 bytes: several megabytes plus 17, so a reader that works in power-of-two blocks also
    // meets a short last one.
    const QByteArray bytes = QByteArray(3 * 1024 * 1024 + 17, 'q');
};

TEST_F(InstallerFileTest, HashesTheHeldFileAgainAndRefusesAnotherDigest) {
    const QString path = write(QStringLiteral("setup.exe"), bytes);
    // Digests compare without regard to case. An empty digest is refused like a wrong one; it does
    // not switch the check off.
    const struct {
        const char* name;
        QString digest;
        bool accepted;
    } cases[] = {
        {"same", digestOf(bytes), true},
        {"upper case", digestOf(bytes).toUpper(), true},
        {"other", digestOf(bytes + "x"), false},
        {"none", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<InstallerFile> held;
        QString failure;
        try {
            // The empty publisher lets the unsigned test file past the signature rule, so the
            // digest alone decides each row.
            held = quorvane::testing::waitForTask(holdCheckedInstaller(path, c.digest, QString()));
        } catch (const ReleaseDownloadException& error) {
            failure = error.message();
        }
        EXPECT_EQ(held != nullptr, c.accepted);
        EXPECT_EQ(failure, c.accepted ? QString() : QStringLiteral("安装包校验失败，请重新下载。"));
        if (held) {
            // Hashing twice through the same handle reads the whole file each time.
            EXPECT_EQ(QString::fromLatin1(held->sha256Hex()), digestOf(bytes));
            // The holder reports the path it was given, so the caller can start the very file that
            // was checked.
            EXPECT_EQ(held->path(), path);
        }
    }
}

TEST_F(InstallerFileTest, AFileThatCannotBeHeldFailsWithTheSystemsReason) {
    EXPECT_THROW(InstallerFile(dir.filePath(QStringLiteral("missing.exe"))), FileError);
}

#ifndef Q_OS_WIN
// The link's target exists and is readable, so the refusal comes from the link itself. Outside
// Windows QFile::link makes a symbolic link.
TEST_F(InstallerFileTest, ALinkInTheInstallersPlaceIsRefused) {
    const QString target = write(QStringLiteral("elsewhere.exe"), bytes);
    const QString link = dir.filePath(QStringLiteral("setup.exe"));
    ASSERT_TRUE(QFile::link(target, link));
    // The braces matter: InstallerFile(link) as a statement would declare a variable named link
    // instead of opening the file.
    EXPECT_THROW(InstallerFile{link}, FileError);
}

// The digest is the right one, so only the publisher requirement can refuse. The same file with an
// empty publisher is accepted in the digest test above.
TEST_F(InstallerFileTest, ABuildThatNamesAPublisherRefusesWhatThisSystemCannotCheck) {
    const QString path = write(QStringLiteral("setup.exe"), bytes);
    try {
        (void)quorvane::testing::waitForTask(
            holdCheckedInstaller(path, digestOf(bytes), kPublisher));
        // Reached only when nothing was thrown; without it an accepted installer would let the
        // test pass.
        ADD_FAILURE() << "an installer whose signature cannot be checked was accepted";
    } catch (const ReleaseDownloadException& error) {
        EXPECT_EQ(error.message(),
                  "此系统无法检查安装包的数字签名，已拒绝运行。请从官方渠道下载并手动安装。");
    }
}
#endif

}  // namespace
}  // namespace quorvane::core
