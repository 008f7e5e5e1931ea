#include "host/platform/linux/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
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

std::filesystem::path PosixFileSystem::runtimeDirectory() {
    const auto own = executableDirectory();
    if (::access(own.c_str(), W_OK) == 0) {
        return own;
    }
    // A shared folder would let another user swap the file between our write and the core's
    // read; with no private folder the write fails where it always did.
    const auto runtime = PrivateRuntimeFolder();
    return runtime.empty() ? own : runtime;
}

namespace {

// Only the user may have put anything in it: a folder others can write to could hold a lock,
// a socket or a configuration of theirs in our name.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path PrivateRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        return runtime;
    }
    const std::string own = "/tmp/quorvane-" + std::to_string(::getuid());
    ::mkdir(own.c_str(), 0700);
    return IsPrivateFolder(own) ? std::filesystem::path(own) : std::filesystem::path();
}

bool PosixFileSystem::exists(const std::filesystem::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool PosixFileSystem::removeFile(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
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
