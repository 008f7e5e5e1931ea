/*
 * Finds out whether the core's executable may administer the network, and asks the user for that
 * right when it may not. The check reads the file's capability attribute and the conditions under
 * which the kernel ignores it, then leaves the verdict to DecideLinuxTunAccess. The grant runs
 * setcap through an elevation program, waits for it to end and turns its exit code into an
 * outcome, with its error output as the detail. grant() blocks its caller for as long as the
 * prompt is open.
 */
#include "host/platform/linux/linux_tun_access.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

// POSIX leaves this declaration to the program; the elevator inherits the environment unchanged.
extern char** environ;

namespace quorvane::platform::linux_host {

using tunnel::TunAccess;
using tunnel::TunGrantOutcome;
using tunnel::TunGrantResult;

namespace {

// pkexec's own exit codes: the user dismissed the prompt; no authorisation could be had at all
// (no authentication agent, not allowed, or the program could not be run).
constexpr int kElevatorDismissed = 126;
constexpr int kElevatorUnavailable = 127;
// What stderr of the elevator is kept for the diagnostics.
constexpr std::size_t kDetailLimit = 2048;

// Capability attributes are little-endian on disk whatever the machine. Bytes 01 00 00 02 give
// 0x02000001: revision 2 with the effective flag set.
std::uint32_t LittleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string FindSetcap() {
    for (const char* candidate : {"/usr/sbin/setcap", "/sbin/setcap", "/usr/bin/setcap"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    // The elevator reports it missing, and the user is shown the command to run instead.
    return "/usr/sbin/setcap";
}

}  // namespace

bool CapabilityBlobGrantsNetAdmin(const unsigned char* data, std::size_t size) {
    // The smallest valid size covers the magic and the first permitted word, so both reads below
    // stay within the data.
    if (data == nullptr || size < XATTR_CAPS_SZ_1) {
        return false;
    }
    const std::uint32_t magic = LittleEndian32(data);
    const std::uint32_t revision = magic & VFS_CAP_REVISION_MASK;
    const bool sizeFits = (revision == VFS_CAP_REVISION_1 && size == XATTR_CAPS_SZ_1) ||
                          (revision == VFS_CAP_REVISION_2 && size == XATTR_CAPS_SZ_2) ||
                          (revision == VFS_CAP_REVISION_3 && size == XATTR_CAPS_SZ_3);
    // The size must be exactly that of its revision. Without the effective flag the capability
    // would not be active when the program starts, so permitted alone does not count.
    if (!sizeFits || (magic & VFS_CAP_FLAGS_EFFECTIVE) == 0) {
        return false;
    }
    // The first 32 capabilities' permitted word follows the magic; CAP_NET_ADMIN (12) is in it.
    static_assert(CAP_NET_ADMIN < 32);
    const std::uint32_t permitted = LittleEndian32(data + 4);
    // A permitted word of 0x1000 has only bit 12 set, which the shift brings down to 1.
    return (permitted >> CAP_NET_ADMIN & 1U) != 0;
}

bool FileHasNetAdmin(const std::filesystem::path& path) {
    // Sized for the largest revision. A missing attribute, or one too big for the buffer, makes
    // getxattr return -1, which reads as no grant.
    std::array<unsigned char, XATTR_CAPS_SZ_3> blob{};
    const ssize_t size = ::getxattr(path.c_str(), "security.capability", blob.data(), blob.size());
    return size > 0 && CapabilityBlobGrantsNetAdmin(blob.data(), static_cast<std::size_t>(size));
}

LinuxTunAccess::LinuxTunAccess(LinuxTunAccessOptions options) : _options(std::move(options)) {
    if (_options.setcap.empty()) {
        _options.setcap = FindSetcap();
    }
}

TunAccess LinuxTunAccess::check(const std::filesystem::path& coreExecutable) {
    tunnel::LinuxTunFacts facts;
    // A supplied effectiveUser stands in for the process's real effective user.
    facts.root = (_options.effectiveUser ? _options.effectiveUser() : ::geteuid()) == 0;
    facts.fileHasNetAdmin = FileHasNetAdmin(coreExecutable);
    // With no_new_privs set, or on a nosuid mount, the kernel ignores file capabilities at exec,
    // so the attribute alone does not settle the matter. A failed statvfs counts as not nosuid.
    facts.noNewPrivileges = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
    struct statvfs mount {};
    facts.nosuidMount =
        ::statvfs(coreExecutable.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID) != 0;
    return tunnel::DecideLinuxTunAccess(facts);
}

std::vector<std::string> LinuxTunAccess::grantCommand(
    const std::filesystem::path& coreExecutable) const {
    // "+ep" sets both the effective flag and the permitted bit, the two things
    // CapabilityBlobGrantsNetAdmin looks for.
    return {_options.elevator, _options.setcap, "cap_net_admin+ep", coreExecutable.string()};
}

TunGrantResult LinuxTunAccess::grant(const std::filesystem::path& coreExecutable) {
    const std::vector<std::string> command = grantCommand(coreExecutable);
    // The pointers borrow from command, which must stay unchanged until the spawn has returned.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int errorPipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the elevator; the copy that dup2 makes
    // as its stderr stays open.
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        return {TunGrantOutcome::Failed, std::strerror(errno)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    pid_t child = -1;
    // No shell anywhere: the core's path is one argument, whatever it holds.
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);
    if (spawned != 0) {
        ::close(errorPipe[0]);
        // posix_spawnp returns the error number itself instead of setting errno. ENOENT means the
        // elevator is not installed.
        return {spawned == ENOENT ? TunGrantOutcome::Unavailable : TunGrantOutcome::Failed,
                _options.elevator + ": " + std::strerror(spawned)};
    }

    std::string detail;
    std::array<char, 512> buffer{};
    // Reads until every write end is closed, which is why the parent has closed its own by now.
    for (;;) {
        const ssize_t got = ::read(errorPipe[0], buffer.data(), buffer.size());
        if (got > 0) {
            // Reading goes on past the limit, since a full pipe would block the child and waitpid
            // would never return. The last append can overshoot, 2047 + 512 = 2559 bytes at most,
            // and is trimmed below.
            if (detail.size() < kDetailLimit) {
                detail.append(buffer.data(), static_cast<std::size_t>(got));
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    ::close(errorPipe[0]);
    int status = 0;
    // Waiting comes after the output is drained and also reaps the child, so no zombie stays
    // behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (detail.size() > kDetailLimit) {
        detail.resize(kDetailLimit);
    }
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) {
        detail.pop_back();
    }
    // A child killed by a signal has no exit code to interpret.
    if (!WIFEXITED(status)) {
        return {TunGrantOutcome::Failed, detail};
    }
    // pkexec passes on the exit code of the program it ran, so 0 means setcap succeeded and other
    // codes fall to Failed.
    switch (WEXITSTATUS(status)) {
        case 0:
            return {TunGrantOutcome::Granted, detail};
        case kElevatorDismissed:
            return {TunGrantOutcome::Declined, detail};
        case kElevatorUnavailable:
            return {TunGrantOutcome::Unavailable, detail};
        default:
            return {TunGrantOutcome::Failed, detail};
    }
}

}  // namespace quorvane::platform::linux_host
