#include "host/platform/linux/posix_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "linux_backend_harness.h"

namespace quorvane::platform::linux_host {
namespace {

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
    const std::string text(kBytes, sizeof kBytes - 1);
    ASSERT_TRUE(files.writePrivateFile(path, text));
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_EQ(ModeOf(path), 0600u);

    const auto fresh = folder / "fresh.json";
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
    EXPECT_FALSE(files.writePrivateFile("/dev/full", "{}"));
}

TEST(PosixFileSystemTest, AnythingAtThePathExists) {
    const auto folder = testing::MakeTemporaryFolder("quorvane-files");
    PosixFileSystem files(folder);
    EXPECT_EQ(files.executableDirectory(), folder);
    EXPECT_TRUE(files.exists(folder));
    EXPECT_FALSE(files.exists(folder / "bin" / "sing-box"));
    std::filesystem::create_directories(folder / "bin" / "sing-box");
    EXPECT_TRUE(files.exists(folder / "bin" / "sing-box"));
}

TEST(PosixFileSystemTest, TheHostFolderIsTheRunningProgramsFolder) {
    EXPECT_EQ(PosixFileSystem().executableDirectory(),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace quorvane::platform::linux_host
