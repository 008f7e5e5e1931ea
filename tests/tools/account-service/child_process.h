#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// A program started with its standard output on a pipe the test reads line by line.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output, or none at the deadline or at the end of the output.
    std::optional<std::string> readLine(
        std::chrono::milliseconds within = std::chrono::seconds(10));
    void signal(int number);
    // The exit code, or -1 when it did not end within the time (it is then killed).
    int wait(std::chrono::milliseconds within = std::chrono::seconds(10));

private:
    int _pid = -1;
    int _out = -1;
    std::string _pending;
    bool _reaped = false;
    bool _outClosed = false;
};

// Runs a program to its end; its exit code, with its standard output and error in `output`.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace quorvane::testing
