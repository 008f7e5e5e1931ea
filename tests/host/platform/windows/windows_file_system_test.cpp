/*
 * Tries WindowsFileSystem on real files in temporary folders: what counts as existing, which
 * folder is the base, and how a private file is written. Privacy is checked in two halves. The
 * access list is first examined in memory, entry by entry, which works under Wine too; its effect
 * on written files is then checked only on Windows. The tests share no state, as those that touch
 * the disk make a folder of their own.
 */
#include <windows.h>
// windows.h first: aclapi.h depends on its types.
#include <aclapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/platform/windows/windows_file_system.h"
#include "windows_test_support.h"

namespace quorvane::platform::windows_host {
namespace {

using testing::ReadWholeFile;
using testing::TemporaryFolder;

TEST(WindowsFileSystemTest, AFileOrAFolderExists) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / L"bin" / L"sing-box.exe");
    std::ofstream(folder.path() / L"file.txt") << "x";
    WindowsFileSystem files;
    EXPECT_TRUE(files.exists(folder.path() / L"file.txt"));
    // A folder in the core's place counts too: only the attributes are read.
    EXPECT_TRUE(files.exists(folder.path() / L"bin" / L"sing-box.exe"));
    EXPECT_FALSE(files.exists(folder.path() / L"missing.exe"));
    EXPECT_FALSE(files.exists(folder.path() / L"missing" / L"deeper.exe"));
}

TEST(WindowsFileSystemTest, TheExecutableDirectoryIsTheProgramsFolderUnlessGiven) {
    EXPECT_TRUE(std::filesystem::equivalent(WindowsFileSystem().executableDirectory(),
                                            testing::TestProgramDirectory()));
    // A path that is given comes back as it was given and is not looked up on disk, so the folder
    // need not exist.
    EXPECT_EQ(WindowsFileSystem(std::filesystem::path(L"D:\\apps\\quorvane")).executableDirectory(),
              std::filesystem::path(L"D:\\apps\\quorvane"));
}

TEST(WindowsFileSystemTest, WritesTheBytesExactlyAndCutsAnOldLongerFileBack) {
    TemporaryFolder folder;
    const auto path = folder.path() / L"quorvane-sing-box.json";
    // The old content is far longer than the new, so a write that did not shorten the file would
    // leave a tail of 'o' behind.
    std::ofstream(path, std::ios::binary) << std::string(4096, 'o');
    // Holds a bare line feed, a carriage return with line feed, Chinese text and a null byte. Text
    // mode would alter the line ends, and code that treats the content as a C string would stop
    // before "end".
    const std::string bytes = std::string("{\n  \"a\": \"\xe8\xbf\x9e\"\r\n}\n") + '\0' + "end";
    WindowsFileSystem files;
    ASSERT_TRUE(files.writePrivateFile(path, bytes));
    EXPECT_EQ(ReadWholeFile(path), bytes);
    ASSERT_TRUE(files.writePrivateFile(path, ""));
    EXPECT_EQ(ReadWholeFile(path), "");
}

TEST(WindowsFileSystemTest, ThePrivateAccessListGrantsTheCurrentUserAlone) {
    std::vector<unsigned char> acl = CurrentUserOnlyAccessList();
    ASSERT_FALSE(acl.empty());
    // Points into the vector's own memory, so acl must stay alive and unchanged while list and its
    // entry are in use.
    auto* list = reinterpret_cast<PACL>(acl.data());
    ASSERT_TRUE(IsValidAcl(list));
    // An access list grants only what its entries allow, so a single entry for the user shuts out
    // other accounts.
    ASSERT_EQ(list->AceCount, 1);
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(list, 0, &entry));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Header.AceFlags, 0);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Receives the TOKEN_USER structure and, behind it, the SID it points to. A SID takes at most
    // 68 bytes, so 256 is ample.
    unsigned char user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
    CloseHandle(token);
    // SidStart is the first part of a SID stored inside the entry itself, so its address serves as
    // the SID pointer.
    EXPECT_TRUE(EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
}

TEST(WindowsFileSystemTest, OnlyTheUserMayReadTheWrittenFile) {
    if (testing::RunningUnderWine()) {
        GTEST_SKIP() << "Wine keeps no access lists on files";
    }
    TemporaryFolder folder;
    const auto fresh = folder.path() / L"fresh.json";
    const auto old = folder.path() / L"old.json";
    // A security descriptor passed when opening a file applies only if the file is created. A file
    // that already exists therefore needs its list replaced, and this case checks that.
    std::ofstream(old) << "made with the folder's inherited access";
    WindowsFileSystem files;
    ASSERT_TRUE(files.writePrivateFile(fresh, "{}"));
    ASSERT_TRUE(files.writePrivateFile(old, "{}"));
    EXPECT_TRUE(testing::OnlyCurrentUserMayAccess(fresh));
    EXPECT_TRUE(testing::OnlyCurrentUserMayAccess(old));
}

TEST(WindowsFileSystemTest, WritingFailsWhereNoFileCanBe) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / L"a-folder");
    WindowsFileSystem files;
    EXPECT_FALSE(files.writePrivateFile(folder.path() / L"a-folder", "{}"));
    // The parent folder does not exist, and writing reports failure instead of creating it.
    EXPECT_FALSE(files.writePrivateFile(folder.path() / L"missing" / L"config.json", "{}"));
}

}  // namespace
}  // namespace quorvane::platform::windows_host
