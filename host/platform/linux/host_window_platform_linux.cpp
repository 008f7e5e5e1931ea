// The host window's operating-system pieces on Linux: there is no console to attach, no COM and
// no title-bar theme to set (the window manager draws the frame). Termination signals are
// turned into a readable descriptor so the window closes and shuts the tunnel down cleanly
// when the session ends or the user presses Ctrl+C. The one-client-per-user lock is a file
// lock in the user's private runtime folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "host/host_platform.h"
#include "host/platform/linux/posix_file_system.h"

namespace quorvane::host {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already carries the request.
    if (::write(g_pipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

int OpenTerminationPipe() {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    return g_pipe[0];
}

class FileInstanceLock final : public InstanceLock {
public:
    explicit FileInstanceLock(int descriptor) : _descriptor(descriptor) {}
    ~FileInstanceLock() override { ::close(_descriptor); }

    FileInstanceLock(const FileInstanceLock&) = delete;
    FileInstanceLock& operator=(const FileInstanceLock&) = delete;

private:
    int _descriptor;
};

}  // namespace

InstanceClaim ClaimInstance() {
    InstanceClaim claim;
    const std::string folder = platform::linux_host::PrivateRuntimeFolder().string();
    if (folder.empty()) {
        return claim;
    }
    const std::string path = folder + "/quorvane.lock";
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return claim;
    }
    // The kernel drops the lock with the last descriptor, however the process ends.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            claim.outcome = InstanceClaim::Outcome::HeldElsewhere;
        }
        return claim;
    }
    claim.outcome = InstanceClaim::Outcome::Taken;
    claim.lock = std::make_unique<FileInstanceLock>(descriptor);
    return claim;
}

std::string InstanceChannelName() {
    const std::string folder = platform::linux_host::PrivateRuntimeFolder().string();
    return folder.empty() ? std::string() : folder + "/quorvane.socket";
}

void PrepareProcess() {}
void FinishProcess() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}
void ApplyTitleBarTheme(std::uintptr_t) {}
bool IsThemeChangeMessage(const void*) {
    return false;
}
bool IsEndSessionMessage(const void*) {
    return false;
}

int TerminationRequestDescriptor() {
    static const int descriptor = OpenTerminationPipe();
    return descriptor;
}

void DrainTerminationRequests() {
    char drained[16];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], drained, sizeof drained) > 0) {
    }
}

// X11 and Wayland leave raising a window to the window manager; there is nothing to allow.
std::uint32_t AllowChannelPeerToComeForward(std::intptr_t) {
    return 0;
}

// Updates come from the system's packages here; no installer leaves word.
std::optional<std::string> TakeStartNotice() {
    return std::nullopt;
}

}  // namespace quorvane::host
