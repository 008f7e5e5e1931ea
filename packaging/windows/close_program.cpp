// close-program: the installer's and the uninstaller's way to close a running quorvane before
// they replace or remove its files.
//
//   close-program.exe <program.exe> <wait-milliseconds> [--force]
//
// Every process whose image is exactly that file (not merely a file of the same name elsewhere)
// is asked to end the way Windows' Restart Manager asks at an installation: WM_QUERYENDSESSION
// and then WM_ENDSESSION with ENDSESSION_CLOSEAPP to each of its top-level windows. quorvane
// answers by switching the system proxy off, stopping its core and ending; a plain WM_CLOSE would
// only hide it in the notification area. Processes still running after the wait are ended by
// force with --force.
//
// Exit codes: 0 none runs any more, 1 some still run, 2 bad arguments. One line on standard
// output says what happened, for the installer's log.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kNoneRuns = 0;
constexpr int kStillRuns = 1;
constexpr int kUsage = 2;

// How long one window may take to answer. quorvane's answer stops its core, which may take up
// to 3 seconds.
constexpr UINT kAnswerMilliseconds = 10000;

std::wstring LongFullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                      nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                    nullptr);
    }
    if (length == 0 || length >= full.size()) {
        return path;
    }
    full.resize(length);
    // A short (8.3) spelling of the same folder must still match the image's long path.
    std::wstring longer(MAX_PATH, L'\0');
    length = ::GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    if (length >= longer.size()) {
        longer.resize(length);
        length = ::GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    }
    if (length == 0 || length >= longer.size()) {
        return full;
    }
    longer.resize(length);
    return longer;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring ImagePath(HANDLE process) {
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!::QueryFullProcessImageNameW(process, 0, image.data(), &length)) {
        return {};
    }
    image.resize(length);
    return LongFullPath(image);
}

struct Running {
    DWORD id = 0;
    HANDLE handle = nullptr;
};

// The processes of this session whose image is `program`, each opened so it can be waited for
// and, if need be, ended.
std::vector<Running> FindRunning(const std::wstring& program) {
    std::vector<Running> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0) {
            continue;
        }
        HANDLE process = ::OpenProcess(
            PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
            entry.th32ProcessID);
        if (process == nullptr) {
            continue;
        }
        if (SamePath(ImagePath(process), program)) {
            found.push_back({entry.th32ProcessID, process});
        } else {
            ::CloseHandle(process);
        }
    }
    ::CloseHandle(snapshot);
    return found;
}

struct WindowSearch {
    DWORD processId = 0;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId) {
        search->windows.push_back(window);
    }
    return TRUE;
}

// Asks every top-level window of the process, hidden ones included (a client in the
// notification area has no visible window), to end for an installation.
void AskToEnd(DWORD processId) {
    WindowSearch search;
    search.processId = processId;
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.windows) {
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP,
                              SMTO_ABORTIFHUNG | SMTO_NORMAL, kAnswerMilliseconds, &answer);
        ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP,
                              SMTO_ABORTIFHUNG | SMTO_NORMAL, kAnswerMilliseconds, &answer);
    }
}

bool HasEnded(HANDLE process) {
    return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// Waits until every process has ended or the time is up; true when all have ended.
bool WaitForAll(const std::vector<Running>& running, DWORD milliseconds) {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (const Running& process : running) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        if (::WaitForSingleObject(process.handle, left) != WAIT_OBJECT_0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::wcscmp(argv[3], L"--force") != 0)) {
        std::fputs("usage: close-program <program.exe> <wait-milliseconds> [--force]\n", stderr);
        return kUsage;
    }
    wchar_t* end = nullptr;
    const unsigned long wait = std::wcstoul(argv[2], &end, 10);
    if (end == argv[2] || *end != L'\0') {
        std::fputs("close-program: the wait is a number of milliseconds\n", stderr);
        return kUsage;
    }
    const bool force = argc == 4;
    const std::wstring program = LongFullPath(argv[1]);

    std::vector<Running> running = FindRunning(program);
    if (running.empty()) {
        std::puts("close-program: not running");
        return kNoneRuns;
    }
    for (const Running& process : running) {
        AskToEnd(process.id);
    }
    bool allEnded = WaitForAll(running, static_cast<DWORD>(wait));
    bool forced = false;
    if (!allEnded && force) {
        for (const Running& process : running) {
            if (!HasEnded(process.handle)) {
                ::TerminateProcess(process.handle, 1);
                forced = true;
            }
        }
        allEnded = WaitForAll(running, 5000);
    }
    for (const Running& process : running) {
        ::CloseHandle(process.handle);
    }
    if (!allEnded) {
        std::puts("close-program: still running");
        return kStillRuns;
    }
    std::puts(forced ? "close-program: ended by force" : "close-program: closed");
    return kNoneRuns;
}
