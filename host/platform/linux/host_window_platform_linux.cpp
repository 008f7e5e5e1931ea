// The host window's operating-system pieces on Linux: there is no console to attach, no COM and
// no title-bar theme to set (the window manager draws the frame). Termination signals are
// turned into a readable descriptor so the window closes and shuts the tunnel down cleanly
// when the session ends or the user presses Ctrl+C.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

}  // namespace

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
