// The download folder on Windows.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

#include "features/update/update_folder.h"

namespace quorvane::ui::update {
namespace {

// The user's temporary folder lies in the user's profile, which other users cannot write.
TEST(UpdateFolder, TheDownloadFolderIsOursInTheUsersTemporaryFolder) {
    EXPECT_EQ(preparePrivateDownloadFolder(), QDir::tempPath() + "/quorvane/updates");
    QTemporaryDir parent;
    const QString expected = parent.filePath("quorvane/updates");
    EXPECT_EQ(preparePrivateDownloadFolder(parent.path()), expected);
    EXPECT_TRUE(QDir(expected).exists());

    // A plain file in its place is refused.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(preparePrivateDownloadFolder(parent.path()), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::ui::update
