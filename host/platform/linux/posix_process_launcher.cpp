#include "host/platform/linux/posix_process_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorvane::platform::linux_host {

namespace {

constexpr std::chrono::milliseconds kKillWait{1000};

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

void CloseDescriptorsFrom(int first, int keep) {
    // Everything but the three standard streams and the error pipe.
#ifdef SYS_close_range
    if (keep > first) {
        syscall(SYS_close_range, first, keep - 1, 0);
    }
    if (syscall(SYS_close_range, keep + 1, UINT_MAX, 0) == 0) {
        return;
    }
#endif
    const long limit = sysconf(_SC_OPEN_MAX);
    for (int fd = first; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) {
        if (fd != keep) {
            close(fd);
        }
    }
}

// Tells the parent why the child could not become the core, and ends the child.
[[noreturn]] void FailChild(int errorPipe) {
    const int error = errno;
    [[maybe_unused]] auto written = write(errorPipe, &error, sizeof error);
    _exit(127);
}

// Runs in the child between fork and exec: only async-signal-safe calls from here on.
[[noreturn]] void RunChild(pid_t parent, int errorPipe, const char* directory, char* const* argv) {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        FailChild(errorPipe);
    }
    // The host may have died before the line above took effect.
    if (getppid() != parent) {
        _exit(0);
    }

    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &defaults, nullptr);
    }

    const int devNull = open("/dev/null", O_RDWR);
    if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0 || dup2(devNull, STDOUT_FILENO) < 0 ||
        dup2(devNull, STDERR_FILENO) < 0) {
        FailChild(errorPipe);
    }
    if (chdir(directory) != 0) {
        FailChild(errorPipe);
    }
    CloseDescriptorsFrom(STDERR_FILENO + 1, errorPipe);
    execve(argv[0], argv, environ);
    FailChild(errorPipe);
}

}  // namespace

std::unique_ptr<tunnel::CoreProcess> PosixProcessLauncher::start(
    const tunnel::CoreCommand& command) {
    // Everything the child needs is prepared before the fork: after it, no allocation.
    std::vector<std::string> texts;
    texts.push_back(command.executable.string());
    texts.insert(texts.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const std::string directory = command.workingDirectory.string();

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        return nullptr;
    }
    // Keep the pipe clear of the standard descriptors the child is about to replace.
    if (errorPipe[1] <= STDERR_FILENO) {
        const int moved = fcntl(errorPipe[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(errorPipe[1]);
        if (moved < 0) {
            close(errorPipe[0]);
            return nullptr;
        }
        errorPipe[1] = moved;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(errorPipe[0]);
        close(errorPipe[1]);
        return nullptr;
    }
    if (pid == 0) {
        close(errorPipe[0]);
        RunChild(parent, errorPipe[1], directory.c_str(), argv.data());
    }
    close(errorPipe[1]);

    // The pipe closes without a word when exec succeeded; otherwise it carries the errno.
    int childError = 0;
    ssize_t got;
    do {
        got = read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    if (got > 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return nullptr;
    }
    return std::make_unique<PosixCoreProcess>(pid);
}

PosixCoreProcess::PosixCoreProcess(pid_t pid) : _pid(pid), _pidFd(OpenPidFd(pid)) {}

PosixCoreProcess::~PosixCoreProcess() {
    if (!reap()) {
        stop(std::chrono::milliseconds(3000));
    }
    endWatch();
    if (_pidFd >= 0) {
        close(_pidFd);
    }
}

void PosixCoreProcess::watchExit(std::function<void()> onExit) {
    if (_watcher.joinable() || !onExit) {
        return;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        return;
    }
    _wakeRead = wake[0];
    _wakeWrite = wake[1];
    _watcher = std::thread([this, onExit = std::move(onExit)] { watch(onExit); });
}

bool PosixCoreProcess::hasEnded() const {
    siginfo_t info{};
    const int result = waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // Already reaped by the owner (ECHILD) counts as ended.
    return (result == 0 && info.si_pid == _pid) || (result < 0 && errno == ECHILD);
}

void PosixCoreProcess::watch(const std::function<void()>& onExit) {
    for (;;) {
        pollfd ready[2] = {{_wakeRead, POLLIN, 0}, {_pidFd, POLLIN, 0}};
        // Without a process descriptor (an old kernel) the end is looked for ten times a second.
        const int result = poll(ready, _pidFd >= 0 ? 2 : 1, _pidFd >= 0 ? -1 : 100);
        if (result < 0 && errno != EINTR) {
            return;
        }
        if (ready[0].revents != 0) {
            return;
        }
        // A process descriptor turns readable exactly when the process has ended.
        if (_pidFd >= 0 ? ready[1].revents != 0 : hasEnded()) {
            if (!_stopping.load()) {
                onExit();
            }
            return;
        }
    }
}

void PosixCoreProcess::endWatch() {
    if (_watcher.joinable()) {
        const char wake = 1;
        [[maybe_unused]] auto written = write(_wakeWrite, &wake, 1);
        _watcher.join();
    }
    for (int* fd : {&_wakeRead, &_wakeWrite}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

bool PosixCoreProcess::reap() {
    if (_reaped) {
        return true;
    }
    int status;
    pid_t result;
    do {
        result = waitpid(_pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // Gone from our children (ECHILD) counts as ended too.
    _reaped = result == _pid || (result < 0 && errno == ECHILD);
    return _reaped;
}

bool PosixCoreProcess::isRunning() {
    return !reap();
}

bool PosixCoreProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reap()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (_pidFd >= 0) {
            // Readable once the child has ended.
            pollfd ready{_pidFd, POLLIN, 0};
            poll(&ready, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    return true;
}

void PosixCoreProcess::stop(std::chrono::milliseconds wait) {
    // Our own stop is no news for the watcher.
    _stopping.store(true);
    if (!reap()) {
        kill(_pid, SIGTERM);
        if (!waitForExit(wait)) {
            kill(_pid, SIGKILL);
            waitForExit(kKillWait);
        }
    }
    endWatch();
}

}  // namespace quorvane::platform::linux_host
