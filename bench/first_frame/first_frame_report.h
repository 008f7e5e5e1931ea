#pragma once

// What a program measured at its first frame tells the bench runner: the wall-clock time of the
// frame and the process's peak resident memory until then, as one line
// "<CLOCK_REALTIME nanoseconds> <peak resident kB>" in the file QUORVANE_FIRST_FRAME_REPORT
// names. Header-only, so the bare window and the host share one definition.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace quorvane::bench {

// The "VmHWM" line of /proc/self/status in kB, or -1 where there is none.
inline long PeakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

inline void WriteFirstFrameReport() {
    const char* path = std::getenv("QUORVANE_FIRST_FRAME_REPORT");
    if (path == nullptr || *path == '\0') {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lld %ld\n", nanoseconds, PeakResidentKilobytes());
        std::fclose(file);
    }
}

}  // namespace quorvane::bench
