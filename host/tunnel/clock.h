#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace quorvane::tunnel {

// Wall-clock time for stamps, and the pauses of a "connect". Pauses can be cut short from
// another thread, so a host that is shutting down never waits out a connect in progress.
class Clock {
public:
    virtual ~Clock() = default;

    virtual std::chrono::system_clock::time_point now() const = 0;
    // Pauses the calling thread. Returns false when the pause was cut short by interrupt().
    virtual bool sleepFor(std::chrono::milliseconds duration) = 0;
    // Ends the current pause and every later one at once. Safe from any thread.
    virtual void interrupt() = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
    bool sleepFor(std::chrono::milliseconds duration) override;
    void interrupt() override;

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _interrupted = false;
};

// UTC time, whole seconds rounded down, as "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatTimeStamp(std::chrono::system_clock::time_point time);

// The id of a connection that became active at the given time.
std::string MakeSessionId(std::chrono::system_clock::time_point time);

}  // namespace quorvane::tunnel
