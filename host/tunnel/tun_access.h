#pragma once

#include <filesystem>
#include <string>

// Who may let the core open its TUN interface, as global mode needs. The host itself runs
// without rights and asks for none until the user chooses to; this is how it tells whether the
// core would be refused, and how it asks the system once when the user wants it to.
namespace quorvane::tunnel {

enum class TunAccessReason {
    // Windows: the process runs elevated, and so will the core it starts.
    Elevated,
    // Windows: an ordinary process; the core would be refused its interface.
    NotElevated,
    // Linux: the host runs as root.
    Root,
    // Linux: the core file carries cap_net_admin, permitted and effective.
    FileCapability,
    // Linux: neither root nor the file capability.
    NoCapability,
    // Linux: the capability is on the file, but this process may not gain privileges on exec
    // (a sandbox set "no new privileges"), so the kernel would not grant it.
    NoNewPrivileges,
    // Linux: the capability is on the file, but its file system is mounted nosuid, where the
    // kernel ignores file capabilities.
    NosuidMount,
    // No core at its place: nothing to grant anything to.
    CoreMissing,
};

struct TunAccess {
    bool allowed = false;
    TunAccessReason reason = TunAccessReason::NoCapability;
};

enum class TunGrantOutcome {
    // Linux: the capability is now on the core.
    Granted,
    // Windows: an elevated copy of the program was started; this one is to end.
    Relaunched,
    // The user said no to the system's prompt.
    Declined,
    // No way to ask (no pkexec, no authentication agent).
    Unavailable,
    // Asked, and it did not work.
    Failed,
};

struct TunGrantResult {
    TunGrantOutcome outcome = TunGrantOutcome::Failed;
    // What the system said, for the diagnostics; may be empty.
    std::string detail;
};

// The arguments an elevated copy is started with: it takes the one-client lock over from the
// copy that started it, then connects in global mode.
inline constexpr const char* kTakeOverArgument = "--take-over";
inline constexpr const char* kConnectGlobalArgument = "--connect-global";

class TunAccessControl {
public:
    virtual ~TunAccessControl() = default;
    // Read from the system each time: rights can change while the host runs.
    virtual TunAccess check(const std::filesystem::path& coreExecutable) = 0;
    // Asks the system, once, with its own prompt. Blocks until the user has answered.
    virtual TunGrantResult grant(const std::filesystem::path& coreExecutable) = 0;
};

// The decision on Linux from what the system says: root needs nothing; otherwise the core needs
// cap_net_admin on its file, and the kernel must be willing to honour it.
struct LinuxTunFacts {
    bool root = false;
    bool fileHasNetAdmin = false;
    bool noNewPrivileges = false;
    bool nosuidMount = false;
};
TunAccess DecideLinuxTunAccess(const LinuxTunFacts& facts);
// The decision on Windows: only an elevated process starts a core that may open the interface.
TunAccess DecideWindowsTunAccess(bool elevated);

const char* TunAccessReasonName(TunAccessReason reason);
const char* TunGrantOutcomeName(TunGrantOutcome outcome);

}  // namespace quorvane::tunnel
