// The download folder on Linux: private to this user, and never a link or file planted in its
// place.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include <sys/stat.h>

#include "features/update/update_folder.h"

namespace quorvane::ui::update {
namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

TEST(UpdateFolder, TheDownloadFolderIsPrivateToThisUser) {
    QTemporaryDir parent;
    const QString expected = parent.filePath("quorvane/updates");

    // Created 0700.
    EXPECT_EQ(preparePrivateDownloadFolder(parent.path()), expected);
    EXPECT_EQ(modeOf(expected), 0700u);

    // Found opened up for others: closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0777), 0);
    EXPECT_EQ(preparePrivateDownloadFolder(parent.path()), expected);
    EXPECT_EQ(modeOf(expected), 0700u);

    // A link planted in its place is refused, not followed.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(expected).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), expected));
    EXPECT_THROW(preparePrivateDownloadFolder(parent.path()), std::runtime_error);

    // So is a plain file.
    ASSERT_TRUE(QFile::remove(expected));
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(preparePrivateDownloadFolder(parent.path()), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::ui::update
