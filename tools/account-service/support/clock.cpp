/*
 * Reads the wall clock as epoch milliseconds and renders such values as UTC text.
 */
#include "support/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quorvane::account_service {

Millis systemNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTime(Millis at) {
    // Rounds down for times before the epoch, so the millisecond part stays within 0 to 999: -1
    // gives second -1 and 999 ms, shown as 1969-12-31T23:59:59.999Z.
    const std::time_t seconds = static_cast<std::time_t>(at >= 0 ? at / 1000 : (at - 999) / 1000);
    const int millis = static_cast<int>(at - static_cast<Millis>(seconds) * 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  millis);
    return text;
}

std::optional<std::string> isoTime(std::optional<Millis> at) {
    if (!at) {
        return std::nullopt;
    }
    return isoTime(*at);
}

}  // namespace quorvane::account_service
