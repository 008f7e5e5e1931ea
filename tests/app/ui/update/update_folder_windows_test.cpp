// The download folder on Windows, under Wine: its place and its access list.

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <stdexcept>

#include "features/update/update_folder.h"

namespace quorvane::ui::update {
namespace {

QString currentUserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char buffer[256];
    DWORD size = sizeof buffer;
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer, size, &size));
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    const QString sid = QString::fromWCharArray(text);
    ::LocalFree(text);
    return sid;
}

// The folder's access list in the system's own text form ("D:P(A;OICI;FA;;;S-1-5-21-...)").
QString accessListText(const QString& folder) {
    const std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    DWORD size = 0;
    ::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> descriptor(size);
    if (size == 0 || !::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                         size, &size)) {
        return {};
    }
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return {};
    }
    const QString result = QString::fromWCharArray(text);
    ::LocalFree(text);
    return result;
}

// Every entry that allows something names this user or the system itself ("SY"), and one names
// the user. (On Windows the list is also protected from what the parent passes on; Wine keeps
// folder lists as Unix permissions and shows them unprotected.)
void ExpectOnlyThisUser(const QString& folder) {
    const QString acl = accessListText(folder);
    const QRegularExpression entry(QStringLiteral("\\((A|D);[^;]*;[^;]*;[^;]*;[^;]*;([^)]*)\\)"));
    int byUser = 0;
    for (const auto& match : entry.globalMatch(acl)) {
        if (match.captured(1) != "A") {
            continue;
        }
        if (match.captured(2) == currentUserSid()) {
            ++byUser;
        } else {
            EXPECT_EQ(match.captured(2), "SY") << acl.toStdString();
        }
    }
    EXPECT_GE(byUser, 1) << acl.toStdString();
}

void Touch(const QString& file) {
    QFile write(file);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
}

TEST(UpdateFolder, TheDownloadFolderIsInTheLocalApplicationDataAndOnlyThisUsersWay) {
    const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    ASSERT_FALSE(local.isEmpty());
    const QString folder = preparePrivateDownloadFolder();
    EXPECT_EQ(folder, local + "/quorvane/updates");
    ExpectOnlyThisUser(folder);
}

TEST(UpdateFolder, AFolderOpenToOthersIsMadePrivate) {
    QTemporaryDir parent;
    const QString expected = parent.filePath("quorvane/updates");
    // As an older version left it: with what the temporary folder passes on, which lets
    // everyone read.
    ASSERT_TRUE(QDir().mkpath(expected));

    EXPECT_EQ(preparePrivateDownloadFolder(parent.path()), expected);
    ExpectOnlyThisUser(expected);
    // Made private, it stays as it is: what a download left there is kept for the next visit.
    Touch(expected + "/quorvane-1.0.23-setup.exe.part");
    EXPECT_EQ(preparePrivateDownloadFolder(parent.path()), expected);
    EXPECT_TRUE(QFile::exists(expected + "/quorvane-1.0.23-setup.exe.part"));

    // A plain file in its place is refused.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    Touch(expected);
    EXPECT_THROW(preparePrivateDownloadFolder(parent.path()), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::ui::update
