// Starts programs that report their first frame (first_frame_report.h) again and again, in
// turn, and prints for each the median time from its start to its first frame and the median
// peak memory by then:
//
//     quorvane_first_frame_runner RUNS PROGRAM...
//     -> "<program> <median ms> <median peak kB> <runs>" per program
//
// Taking turns spreads the noise of a shared machine over all programs alike; one unmeasured
// run of each first warms the file cache.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double milliseconds = 0;
    long peakKilobytes = 0;
};

long long realtimeNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool runOnce(const std::string& program, const std::string& report, Sample* sample) {
    std::remove(report.c_str());
    setenv("QUORVANE_EXIT_AFTER_FIRST_FRAME", "1", 1);
    setenv("QUORVANE_FIRST_FRAME_REPORT", report.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t child = 0;
    const long long started = realtimeNanoseconds();
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "first-frame runner: cannot start %s\n", program.c_str());
        return false;
    }
    // A program that never reports its frame (or never closes) is stopped after a minute.
    int status = 0;
    const long long deadline = started + 60LL * 1000000000LL;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (realtimeNanoseconds() > deadline) {
            std::fprintf(stderr, "first-frame runner: %s did not close after its first frame\n",
                         program.c_str());
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        usleep(2000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "first-frame runner: %s ended with status %d\n", program.c_str(),
                     status);
        return false;
    }
    std::ifstream in(report);
    long long framed = 0;
    long peak = -1;
    if (!(in >> framed >> peak)) {
        std::fprintf(stderr, "first-frame runner: %s wrote no first-frame report\n",
                     program.c_str());
        return false;
    }
    sample->milliseconds = static_cast<double>(framed - started) / 1e6;
    sample->peakKilobytes = peak;
    return true;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM...\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<std::string> programs(argv + 2, argv + argc);
    const std::string report = "/tmp/quorvane-first-frame-" + std::to_string(getpid());
    std::vector<std::vector<Sample>> samples(programs.size());
    Sample warmUp;
    for (const std::string& program : programs) {
        if (!runOnce(program, report, &warmUp)) {
            return 1;
        }
    }
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Sample sample;
            if (!runOnce(programs[i], report, &sample)) {
                return 1;
            }
            samples[i].push_back(sample);
        }
    }
    std::remove(report.c_str());
    for (std::size_t i = 0; i < programs.size(); ++i) {
        std::vector<double> times;
        std::vector<long> peaks;
        for (const Sample& sample : samples[i]) {
            times.push_back(sample.milliseconds);
            peaks.push_back(sample.peakKilobytes);
        }
        std::printf("%s %.1f %ld %d\n", programs[i].c_str(), median(times), median(peaks), runs);
    }
    return 0;
}
