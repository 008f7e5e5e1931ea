#include "host/platform/linux/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quorvane::platform::linux_host {

std::filesystem::path RunningExecutableDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path()) {
        return ".";
    }
    return executable.parent_path();
}

PosixFileSystem::PosixFileSystem(std::optional<std::filesystem::path> executableDirectory)
    : _executableDirectory(std::move(executableDirectory)) {}

std::filesystem::path PosixFileSystem::executableDirectory() {
    return _executableDirectory ? *_executableDirectory : RunningExecutableDirectory();
}

bool PosixFileSystem::exists(const std::filesystem::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool PosixFileSystem::writePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // An older file of the same name keeps its mode through O_TRUNC.
    bool ok = fchmod(fd, 0600) == 0;
    while (ok && !bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            ok = errno == EINTR;
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return close(fd) == 0 && ok;
}

}  // namespace quorvane::platform::linux_host
