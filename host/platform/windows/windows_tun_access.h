#pragma once

#include <functional>
#include <string>

#include "host/tunnel/tun_access.h"

namespace quorvane::platform::windows_host {

struct WindowsTunAccessOptions {
    // Whether this process runs elevated; the token's answer when unset. Tests choose, since
    // under Wine every process counts as elevated.
    std::function<bool()> isElevated;
    // The program an elevated copy is started from; this executable when empty.
    std::wstring program;
};

// Global mode on Windows: the core's TUN interface needs an elevated core, which only an
// elevated host starts. Granting starts this program again elevated (the system's consent
// prompt), with the arguments that make the new copy take over and connect in global mode.
class WindowsTunAccess final : public tunnel::TunAccessControl {
public:
    explicit WindowsTunAccess(WindowsTunAccessOptions options = {});

    tunnel::TunAccess check(const std::filesystem::path& coreExecutable) override;
    tunnel::TunGrantResult grant(const std::filesystem::path& coreExecutable) override;

private:
    WindowsTunAccessOptions _options;
};

// Whether the process token is elevated (TokenElevation); false when it cannot be read.
bool ProcessIsElevated();

// The parameters an elevated copy is started with.
std::wstring RelaunchParameters();

}  // namespace quorvane::platform::windows_host
