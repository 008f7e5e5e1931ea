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

// Only the user may have put anything in it: a folder others can write to could hold a lock
// or a socket of theirs in our name.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is the user's private folder, else a private folder of our own in
// /tmp; empty when neither can be trusted.
std::string PrivateRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        return runtime;
    }
    const std::string own = "/tmp/quorvane-" + std::to_string(::getuid());
    ::mkdir(own.c_str(), 0700);
    return IsPrivateFolder(own) ? own : std::string();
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
    const std::string folder = PrivateRuntimeFolder();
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
    const std::string folder = PrivateRuntimeFolder();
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

int TerminationRequestDescriptor() {
    static const int descriptor = OpenTerminationPipe();
    return descriptor;
}

void DrainTerminationRequests() {
    char drained[16];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], drained, sizeof drained) > 0) {
    }
}

}  // namespace quorvane::host
