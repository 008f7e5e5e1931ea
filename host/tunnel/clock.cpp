/*
 * Supplies the current time, pauses that another thread can end, and UTC text built from a time
 * point. A pause waits on a condition variable whose flag, once set by an interrupt, stays set.
 */
#include "host/tunnel/clock.h"

#include <cstdio>

namespace quorvane::tunnel {

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

bool SystemClock::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(_mutex);
    // The predicate is tested before waiting, so a pause begun after interrupt() returns false
    // immediately.
    return !_wake.wait_for(lock, duration, [this] { return _interrupted; });
}

void SystemClock::interrupt() {
    {
        std::lock_guard lock(_mutex);
        _interrupted = true;
    }
    _wake.notify_all();
}

std::string FormatTimeStamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past even before 1970: half a second before the epoch gives
    // 1969-12-31T23:59:59Z.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{seconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string MakeSessionId(std::chrono::system_clock::time_point time) {
    return "windows-singbox-" + FormatTimeStamp(time);
}

}  // namespace quorvane::tunnel
