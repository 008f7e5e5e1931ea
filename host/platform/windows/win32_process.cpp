#include "host/platform/windows/win32_process.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/platform/windows/windows_text.h"

namespace quorvane::platform::windows_host {

namespace {

// How long a forgotten core gets to end after its termination.
constexpr DWORD kForgetWaitMilliseconds = 3000;

SharedHandle MakeKillOnCloseJob() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        return nullptr;
    }
    return SharedHandle(job.release(), HandleCloser());
}

}  // namespace

void HandleCloser::operator()(void* handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
}

Win32ProcessLauncher::Win32ProcessLauncher() : _job(MakeKillOnCloseJob()) {}

std::unique_ptr<tunnel::CoreProcess> Win32ProcessLauncher::start(
    const tunnel::CoreCommand& command) {
    std::wstring commandLine = Utf8ToUtf16(command.commandLine);
    if (commandLine.empty()) {
        return nullptr;
    }
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    const std::wstring workingDirectory = command.workingDirectory.wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    // Suspended until it is in the job, so not even its first instruction runs unguarded.
    const DWORD flags = CREATE_NO_WINDOW | (_job ? CREATE_SUSPENDED : 0);
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup,
                        &created)) {
        return nullptr;
    }
    UniqueHandle process(created.hProcess);
    UniqueHandle thread(created.hThread);
    if (_job) {
        // When the host itself runs in a job that forbids nesting, the core runs unguarded
        // rather than not at all.
        AssignProcessToJobObject(_job.get(), process.get());
        ResumeThread(thread.get());
    }
    return std::make_unique<Win32CoreProcess>(std::move(process), created.dwProcessId, _job);
}

Win32CoreProcess::Win32CoreProcess(UniqueHandle process, std::uint32_t processId, SharedHandle job)
    : _process(std::move(process)), _processId(processId), _job(std::move(job)) {}

Win32CoreProcess::~Win32CoreProcess() {
    if (_process && isRunning()) {
        stop(std::chrono::milliseconds(kForgetWaitMilliseconds));
    }
    endWatch();
}

void Win32CoreProcess::watchExit(std::function<void()> onExit) {
    if (_watcher.joinable() || !_process || !onExit) {
        return;
    }
    _wake.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!_wake) {
        return;
    }
    HANDLE process = _process.get();
    HANDLE wake = _wake.get();
    _watcher = std::thread([this, process, wake, onExit = std::move(onExit)] {
        HANDLE handles[2] = {process, wake};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 &&
            !_stopping.load()) {
            onExit();
        }
    });
}

void Win32CoreProcess::endWatch() {
    if (_watcher.joinable()) {
        SetEvent(_wake.get());
        _watcher.join();
    }
    _wake.reset();
}

bool Win32CoreProcess::isRunning() {
    if (!_process) {
        return false;
    }
    DWORD exitCode = 0;
    return GetExitCodeProcess(_process.get(), &exitCode) && exitCode == STILL_ACTIVE;
}

void Win32CoreProcess::stop(std::chrono::milliseconds wait) {
    if (!_process) {
        return;
    }
    // Our own stop is no news for the watcher.
    _stopping.store(true);
    TerminateProcess(_process.get(), 0);
    // INFINITE is one past the longest finite wait.
    const auto milliseconds = std::clamp<long long>(wait.count(), 0, INFINITE - 1);
    WaitForSingleObject(_process.get(), static_cast<DWORD>(milliseconds));
    endWatch();
    _process.reset();
}

}  // namespace quorvane::platform::windows_host
