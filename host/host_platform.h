#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the host program needs of the operating system around its window. One implementation per
// operating system under host/platform/<os>/; none of them uses Qt.
namespace quorvane::host {

// At the very start: on Windows, attach to the parent's console (or open one under a debugger)
// and initialise COM for the window's thread.
void PrepareProcess();
// At the very end, the counterpart of PrepareProcess.
void FinishProcess();

// The command-line arguments after the program name, as UTF-8 texts. On Windows they come from
// the process's wide command line; an argument that cannot be converted becomes empty text.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Gives the title bar of a top-level window the system's light or dark look; leaves it alone
// when the preference cannot be read.
void ApplyTitleBarTheme(std::uintptr_t nativeWindow);
// Whether a native window message announces a change of the system's colours or theme.
bool IsThemeChangeMessage(const void* nativeMessage);
// Whether a native window message says the program must end now: the user's session ends, or an
// installer asks the program to close so it can replace its files (the way the Restart Manager
// asks, which every installer that closes running programs uses). The window then closes for
// good, whatever it does on an ordinary close.
bool IsEndSessionMessage(const void* nativeMessage);

// A word the system left for the user's next start, as UTF-8, taken so it is said once: on
// Windows, that an update could not be finished and the installed version was kept.
std::optional<std::string> TakeStartNotice();

// The mark of the one client a user runs at a time, held for the life of the process. The
// system takes it away when the process ends in any way, a crash or a kill included.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

struct InstanceClaim {
    enum class Outcome {
        // This process is the user's client now.
        Taken,
        // Another client of the same user runs.
        HeldElsewhere,
        // No lock could be made at all (no private folder for it): the client runs unguarded
        // rather than not at all.
        Unavailable,
    };
    Outcome outcome = Outcome::Unavailable;
    std::unique_ptr<InstanceLock> lock;
};

// Takes the current user's instance lock: a lock file in the user's private runtime folder on
// Linux, a named mutex of the user's log-on session on Windows.
InstanceClaim ClaimInstance();
// Lets the running client at the other end of a connected instance channel (`channelHandle`,
// the channel socket's native descriptor) take the foreground when this later start asks it to
// come forward. Windows hands the foreground only to a process that the one holding it allows,
// and the later start, just launched by the user, is the one holding it. The id of the process
// allowed; 0 where nothing needs allowing or it could not be done.
std::uint32_t AllowChannelPeerToComeForward(std::intptr_t channelHandle);

// Where the running client listens for later starts (a local socket's name): a path in the
// user's private runtime folder on Linux, a pipe name with the user and session on Windows.
// Empty when there is no such place.
std::string InstanceChannelName();

// A descriptor that turns readable when the process is asked to end (SIGTERM, SIGINT, SIGHUP),
// so the window can close and shut the tunnel down properly; -1 where there is none.
int TerminationRequestDescriptor();
// Empties that descriptor once its request has been taken up.
void DrainTerminationRequests();

}  // namespace quorvane::host
