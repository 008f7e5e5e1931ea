/*
 * Starts programs with posix_spawn, puts their output on a pipe, and hands that output and the
 * exit status back to tests. A ChildProcess keeps the process and the pipe's read end for its
 * whole life: readLine and wait both move pipe data into _pending, so lines that wait has drained
 * can still be read afterwards. runProgram instead reads to the end of the output and reaps in one
 * call. A started child has to be reaped, by wait, by the destructor or inside runProgram.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace quorvane::testing {

namespace {

int spawn(const std::vector<std::string>& args, int outFd, bool mergeErr) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps its output while the pipe's own
    // descriptors, opened with O_CLOEXEC, vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (mergeErr) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    _pid = spawn(argv, fds[1], false);
    // The parent must drop its write end: while it stayed open, reads would block after the
    // child's exit instead of reporting the end of the output.
    close(fds[1]);
    _out = fds[0];
}

ChildProcess::~ChildProcess() {
    if (!_reaped) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
    }
    close(_out);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        if (const auto nl = _pending.find('\n'); nl != std::string::npos) {
            std::string line = _pending.substr(0, nl);
            _pending.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // An unfinished line stays in _pending, so a later call can complete it.
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{_out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(_out, buffer, sizeof buffer);
        if (got <= 0) {
            return std::nullopt;
        }
        _pending.append(buffer, static_cast<std::size_t>(got));
    }
}

void ChildProcess::signal(int number) {
    kill(_pid, number);
}

int ChildProcess::wait(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    while (waitpid(_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _reaped = true;
            return -1;
        }
        // Reaping has no blocking form with a deadline: keep draining the output (so the child
        // never blocks on a full pipe) and look again every few milliseconds.
        pollfd p{_out, POLLIN, 0};
        // Once the output has closed, poll gets no descriptors and is a plain 10 ms sleep; a
        // closed pipe would report ready at once and spin this loop.
        const int ready = poll(&p, _outClosed ? 0 : 1, 10);
        if (ready > 0) {
            char buffer[4096];
            const ssize_t got = read(_out, buffer, sizeof buffer);
            if (got > 0) {
                _pending.append(buffer, static_cast<std::size_t>(got));
            } else {
                _outClosed = true;
            }
        }
    }
    _reaped = true;
    // A child ended by a signal yields 128 plus its number, as shells do: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const int pid = spawn(argv, fds[1], true);
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Reads to the end before reaping, since a child blocked on a full pipe would never exit.
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quorvane::testing
