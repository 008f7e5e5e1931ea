/*
 * Each probe attempt runs on a detached thread, while the caller waits on a condition variable for
 * a result, a timeout or an interruption. The two sides share one reference-counted state object,
 * so either may finish first. The session handle in it is closed by whichever side takes it out
 * under the state's mutex. The probe's own mutex guards the current attempt and the interrupted
 * flag, and where both mutexes are held, the probe's is taken first.
 */
#include "host/platform/windows/wininet_probe.h"

#include <windows.h>
// windows.h first: wininet.h depends on its types.
#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvane::platform::windows_host {

namespace {

constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE;

// Clamps before narrowing, so a long duration cannot wrap and the result is never INFINITE: 10000
// stays 10000, while 0 or -5 becomes 1.
DWORD Milliseconds(std::chrono::milliseconds duration) {
    return static_cast<DWORD>(std::clamp<long long>(duration.count(), 1, INFINITE - 1));
}

}  // namespace

// What the waiting side and the worker of one attempt share. The worker never touches the probe
// itself, so a probe may go while an abandoned worker is still blocked.
struct WinInetConnectivityProbe::Attempt {
    std::mutex mutex;
    std::condition_variable changed;
    HINTERNET session = nullptr;
    bool done = false;
    bool reached = false;
    bool abandoned = false;

    // Called with the mutex held.
    void abandon() {
        // Clearing the handle makes a second call harmless, as when both interrupt() and the
        // waiting side abandon the same attempt.
        abandoned = true;
        if (session != nullptr) {
            InternetCloseHandle(session);
            session = nullptr;
        }
        changed.notify_all();
    }
};

namespace {

void RunAttempt(const std::shared_ptr<WinInetConnectivityProbe::Attempt>& attempt,
                const WinInetProbeOptions& options) {
    bool reached = false;
    HINTERNET session = InternetOpenA(tunnel::kProbeUserAgent, INTERNET_OPEN_TYPE_PROXY,
                                      options.proxy.c_str(), nullptr, 0);
    if (session != nullptr) {
        {
            std::lock_guard lock(attempt->mutex);
            // An abandon() that ran before this point found no session to close, so the worker has
            // to close it here.
            if (attempt->abandoned) {
                InternetCloseHandle(session);
                session = nullptr;
            } else {
                attempt->session = session;
            }
        }
        if (session != nullptr) {
            DWORD connectTimeout = Milliseconds(options.connectTimeout);
            InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connectTimeout,
                               sizeof connectTimeout);
            HINTERNET request =
                InternetOpenUrlA(session, options.url.c_str(), nullptr, 0, kRequestFlags, 0);
            if (request != nullptr) {
                char buffer[tunnel::kProbeReadSize];
                DWORD read = 0;
                // A successful read of zero bytes means the body was empty, which counts as not
                // reached.
                reached = InternetReadFile(request, buffer, sizeof buffer, &read) && read > 0;
                InternetCloseHandle(request);
            }
            std::lock_guard lock(attempt->mutex);
            // Null here means abandon() has already closed the session.
            if (attempt->session != nullptr) {
                InternetCloseHandle(attempt->session);
                attempt->session = nullptr;
            }
        }
    }
    // Reached on failure too, so the waiting side wakes at once instead of sitting out the whole
    // limit.
    std::lock_guard lock(attempt->mutex);
    attempt->done = true;
    attempt->reached = reached;
    attempt->changed.notify_all();
}

}  // namespace

WinInetConnectivityProbe::WinInetConnectivityProbe(WinInetProbeOptions options)
    : _options(std::move(options)) {}

WinInetConnectivityProbe::~WinInetConnectivityProbe() {
    interrupt();
}

bool WinInetConnectivityProbe::attempt() {
    auto attempt = std::make_shared<Attempt>();
    {
        // Checking the flag and publishing the attempt under one lock leaves no gap: interrupt()
        // either finds this attempt or has already set the flag.
        std::lock_guard lock(_mutex);
        if (_interrupted) {
            return false;
        }
        _current = attempt;
    }
    try {
        // std::thread copies both arguments, so the worker's references point to its own copies
        // and not to the probe's members.
        std::thread(RunAttempt, attempt, _options).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(_mutex);
        _current.reset();
        return false;
    }

    bool reached = false;
    {
        std::unique_lock lock(attempt->mutex);
        attempt->changed.wait_for(lock, _options.attemptTimeout,
                                  [&] { return attempt->done || attempt->abandoned; });
        // Abandonment wins over a result that arrived as well; a timeout sets neither flag and
        // also ends in abandon().
        if (attempt->done && !attempt->abandoned) {
            reached = attempt->reached;
        } else {
            attempt->abandon();
        }
    }
    std::lock_guard lock(_mutex);
    _current.reset();
    return reached;
}

void WinInetConnectivityProbe::interrupt() {
    std::lock_guard lock(_mutex);
    // Nothing resets this flag, so later attempts return false without starting a thread.
    _interrupted = true;
    if (_current) {
        std::lock_guard attemptLock(_current->mutex);
        _current->abandon();
    }
}

}  // namespace quorvane::platform::windows_host
