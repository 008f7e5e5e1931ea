#pragma once

// An event-loop latency probe: a short repeating timer that measures how late each of its ticks
// comes. The longest lateness is the longest time the thread did not get back to its event loop,
// that is the longest freeze a user would have seen. Stalls past a threshold are kept with the
// time they ended, so they can be matched with what the program was doing. Each stall also
// knows how much processor time the thread spent in it: on a busy machine a stall is that work
// plus the time the thread waited for a core.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <ctime>
#include <vector>

namespace quorvane::bench {

class LatencyProbe : public QObject {
public:
    struct Stall {
        QString phase;
        qint64 endedAtMs;  // since the probe started
        qint64 lengthMs;
        qint64 monotonicEndMs;  // CLOCK_MONOTONIC, to match profiler samples
        double cpuMs;           // the thread's processor time within it
    };

    explicit LatencyProbe(int intervalMs = 5, qint64 reportOverMs = 50)
        : _intervalMs(intervalMs), _reportOverMs(reportOverMs) {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(intervalMs);
        connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    void start() {
        _clock.start();
        _lastTickMs = 0;
        _lastCpuMs = threadCpuMs();
        _timer.start();
    }

    // Starts a new phase: its longest stall starts from zero.
    void beginPhase(const QString& name) {
        _phase = name;
        _longestMs = 0;
        _longestCpuMs = 0;
        _lastTickMs = _clock.elapsed();
        _lastCpuMs = threadCpuMs();
    }

    qint64 longestStallMs() const { return _longestMs; }
    // The processor time the thread spent in the longest stall of the phase.
    double longestStallCpuMs() const { return _longestCpuMs; }
    const std::vector<Stall>& stalls() const { return _stalls; }

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    void tick() {
        const qint64 now = _clock.elapsed();
        const double cpu = threadCpuMs();
        const qint64 late = now - _lastTickMs - _intervalMs;
        const double cpuSpent = cpu - _lastCpuMs;
        _lastTickMs = now;
        _lastCpuMs = cpu;
        if (late > _longestMs) {
            _longestMs = late;
            _longestCpuMs = cpuSpent;
        }
        if (late > _reportOverMs) {
            _stalls.push_back({_phase, now, late, _clock.msecsSinceReference() + now, cpuSpent});
        }
    }

    QTimer _timer;
    QElapsedTimer _clock;
    int _intervalMs;
    qint64 _reportOverMs;
    QString _phase;
    qint64 _lastTickMs = 0;
    qint64 _longestMs = 0;
    double _lastCpuMs = 0;
    double _longestCpuMs = 0;
    std::vector<Stall> _stalls;
};

}  // namespace quorvane::bench
