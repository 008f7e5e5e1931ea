#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/tunnel/tun_access.h"

namespace quorvane::platform::linux_host {

struct LinuxTunAccessOptions {
    // Who the process runs as; geteuid() when unset. Tests choose.
    std::function<uid_t()> effectiveUser;
    // What asks the user's consent and then runs the command that follows it (policykit's
    // prompt); searched on PATH.
    std::string elevator = "pkexec";
    // The program that puts the capability on the file; an absolute path, since the elevator
    // runs it with a clean environment. Found in the system folders when empty.
    std::string setcap;
};

// Global mode on Linux: the core opens its TUN interface when the host runs as root or the
// core file carries cap_net_admin (permitted and effective) where the kernel honours it.
// Granting runs `pkexec setcap cap_net_admin+ep <core>` once, with its arguments as a list.
class LinuxTunAccess final : public tunnel::TunAccessControl {
public:
    explicit LinuxTunAccess(LinuxTunAccessOptions options = {});

    tunnel::TunAccess check(const std::filesystem::path& coreExecutable) override;
    tunnel::TunGrantResult grant(const std::filesystem::path& coreExecutable) override;

    // The command grant() runs, program first.
    std::vector<std::string> grantCommand(const std::filesystem::path& coreExecutable) const;

private:
    LinuxTunAccessOptions _options;
};

// Whether a "security.capability" attribute's bytes (struct vfs_cap_data, any revision) hold
// cap_net_admin in the permitted set with the effective flag on. False for anything malformed.
bool CapabilityBlobGrantsNetAdmin(const unsigned char* data, std::size_t size);

// Whether the file carries cap_net_admin+ep, read from its extended attribute.
bool FileHasNetAdmin(const std::filesystem::path& path);

}  // namespace quorvane::platform::linux_host
