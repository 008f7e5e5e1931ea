/*
 * Checks PosixFileSystem against real files: what it writes and with which rights, what it takes
 * as existing, and which folder it picks for run-time files. Most tests hand it a fresh temporary
 * folder as the program's folder. The last one forks a child that gives up root and reports
 * through its exit status, since a failed expectation inside the child would not reach the
 * parent's test run.
 */
#include "host/platform/linux/posix_file_system.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "linux_backend_harness.h"

namespace quorvane::platform::linux_host {
namespace {

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
// 0100600 becomes 0600.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info;
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PosixFileSystemTest, WritesTheConfigurationPrivatelyAndExactly) {
    const auto folder = testing::MakeTemporaryFolder("quorvane-files");
    PosixFileSystem files(folder);
    const auto path = folder / "quorvane-sing-box.json";
    // An earlier file readable by everyone, and longer than the new text.
    std::ofstream(path) << "an older and much longer configuration text\n";
    chmod(path.c_str(), 0644);

    constexpr char kBytes[] = "{\n  \"a\": \"\xe4\xb8\xad\"\n}\n\0tail";
    // The length is given because the text holds a zero byte before "tail"; built from the pointer
    // alone, the string would stop there. The 1 taken off is the literal's own terminator.
    const std::string text(kBytes, sizeof kBytes - 1);
    ASSERT_TRUE(files.writePrivateFile(path, text));
    EXPECT_EQ(ReadFile(path), text);
    // The file was there with mode 0644, so the mode given at creation is not enough: writing has
    // to tighten an existing file as well.
    EXPECT_EQ(ModeOf(path), 0600u);

    const auto fresh = folder / "fresh.json";
    // With the mask at 0 nothing is taken off the requested mode, so 0600 has to come from the
    // writer itself; under a mask of 077 even 0666 would look private. The mask belongs to the
    // whole process and is put back afterwards.
    const mode_t previous = umask(0);
    EXPECT_TRUE(files.writePrivateFile(fresh, "{}\n"));
    umask(previous);
    EXPECT_EQ(ModeOf(fresh), 0600u);
}

TEST(PosixFileSystemTest, ReportsWhatCannotBeWritten) {
    const auto folder = testing::MakeTemporaryFolder("quorvane-files");
    PosixFileSystem files(folder);
    EXPECT_FALSE(files.writePrivateFile(folder / "absent" / "x.json", "{}"));
    // A folder in the file's place.
    std::filesystem::create_directory(folder / "quorvane-sing-box.json");
    EXPECT_FALSE(files.writePrivateFile(folder / "quorvane-sing-box.json", "{}"));
    // Writes to /dev/full fail with ENOSPC, as on a full disk.
    EXPECT_FALSE(files.writePrivateFile("/dev/full", "{}"));
}

TEST(PosixFileSystemTest, AnythingAtThePathExists) {
    const auto folder = testing::MakeTemporaryFolder("quorvane-files");
    PosixFileSystem files(folder);
    EXPECT_EQ(files.executableDirectory(), folder);
    EXPECT_TRUE(files.exists(folder));
    EXPECT_FALSE(files.exists(folder / "bin" / "sing-box"));
    // A folder is put where the program would be: exists() asks neither for the kind nor for the
    // execute bit.
    std::filesystem::create_directories(folder / "bin" / "sing-box");
    EXPECT_TRUE(files.exists(folder / "bin" / "sing-box"));
}

TEST(PosixFileSystemTest, TheHostFolderIsTheRunningProgramsFolder) {
    EXPECT_EQ(PosixFileSystem().executableDirectory(),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

TEST(PosixFileSystemTest, ARunTimeFileGoesBesideTheProgramWhereTheUserMayWrite) {
    const auto folder = testing::MakeTemporaryFolder("quorvane-files");
    EXPECT_EQ(PosixFileSystem(folder).runtimeDirectory(), folder);
}

// Installed under /opt, the program's folder belongs to root: a user's connect must still find
// somewhere private to write the core's configuration. Root may write anywhere, so the user is
// played by a child process that gives up root.
TEST(PosixFileSystemTest, AProgramFolderTheUserCannotWriteSendsRunTimeFilesToAPrivateFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to play another user";
    }
    const auto folder = testing::MakeTemporaryFolder("quorvane-files");
    // Others may enter and read the folder but not write to it, as with a program installed by
    // root.
    chmod(folder.c_str(), 0755);
    const uid_t nobody = 65534;
    // Left by an earlier run; the folder is the user's to make.
    std::filesystem::remove_all("/tmp/quorvane-" + std::to_string(nobody));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Cleared so that a value inherited from the session plays no part in the choice of
        // folder.
        unsetenv("XDG_RUNTIME_DIR");
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group.
        if (setgid(nobody) != 0 || setuid(nobody) != 0) {
            // _exit skips the exit handlers copied from the parent, which would otherwise run in
            // the child too. Each of the codes 10 to 13 names the step that failed.
            _exit(10);
        }
        PosixFileSystem files(folder);
        const auto runtime = files.runtimeDirectory();
        const auto expected = "/tmp/quorvane-" + std::to_string(nobody);
        struct stat info {};
        // No bit may be set for group or others: 0700 & 077 is 0 and passes, 0755 & 077 is 055 and
        // fails.
        const bool privateFolder = stat(expected.c_str(), &info) == 0 && info.st_uid == nobody &&
                                   (info.st_mode & 077) == 0;
        if (runtime != expected) {
            _exit(11);
        }
        if (!privateFolder) {
            _exit(12);
        }
        _exit(files.writePrivateFile(runtime / "quorvane-sing-box.json", "{}") ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvane::platform::linux_host
