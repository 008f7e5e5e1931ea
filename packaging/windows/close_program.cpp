// close-program: the installer's and the uninstaller's way to close a running quorvane before
// they replace or remove its files.
//
//   close-program.exe <program.exe> <wait-milliseconds> [--force | --wait]
//
// Every process whose image is that very file (the same file on the disk, however its path is
// spelt: a folder reached through a junction is the same folder; not merely a file of the same
// name elsewhere) is asked to end the way Windows' Restart Manager asks at an installation:
// WM_QUERYENDSESSION and then WM_ENDSESSION with ENDSESSION_CLOSEAPP to each of its top-level
// windows. quorvane answers by switching the system proxy off, stopping its core and ending; a
// plain WM_CLOSE would only hide it in the notification area. Processes still running after the
// wait are ended by force with --force. A process of the program's name that cannot be looked into
// (a copy running elevated, in this session) counts as running: it is never taken for gone. With
// --wait nothing is asked: the processes are only given the time to end by themselves (an installer
// that failed waits so for the program that started it, before it starts the old program again).
//
// Exit codes: 0 none runs any more, 1 some still run, 2 bad arguments. One line on standard
// output says what happened, for the installer's log.
#include <windows.h>

#include <tlhelp32.h>

#include "close_program_rules.h"

#include <cstdio>
#include <cwchar>
#include <optional>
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
    DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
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

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file's volume and index, which name it whatever path leads to it.
std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    HANDLE file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = ::GetFileInformationByHandle(file, &information) != 0;
    ::CloseHandle(file);
    if (!read) {
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                        information.nFileIndexLow};
}

std::wstring FileName(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

struct Running {
    DWORD id = 0;
    // None for a process that could not be opened: it cannot be waited for or ended.
    HANDLE handle = nullptr;
};

// The processes of the program's name that are (or may be) `program`, each opened so it can be
// waited for where that is allowed.
std::vector<Running> FindRunning(const std::wstring& program) {
    std::vector<Running> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    const std::optional<FileIdentity> programIdentity = IdentityOf(program);
    const std::wstring programName = FileName(program);
    DWORD ownSession = 0;
    const bool knowOwnSession = ::ProcessIdToSessionId(::GetCurrentProcessId(), &ownSession) != 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    const DWORD self = ::GetCurrentProcessId();
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0 ||
            !SamePath(FileName(entry.szExeFile), programName)) {
            continue;
        }
        quorvane::closer::ProcessFacts facts;
        // Only what reading the image and waiting need: an elevated copy grants that much to
        // its own user, but not the right to end it.
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                       entry.th32ProcessID);
        if (process != nullptr) {
            const std::wstring image = ImagePath(process);
            facts.opened = !image.empty();
            facts.samePathText = SamePath(image, program);
            const std::optional<FileIdentity> imageIdentity = IdentityOf(image);
            if (programIdentity.has_value() && imageIdentity.has_value()) {
                facts.sameFile = *programIdentity == *imageIdentity;
            }
        }
        DWORD session = 0;
        if (knowOwnSession && ::ProcessIdToSessionId(entry.th32ProcessID, &session)) {
            facts.sameSession = session == ownSession;
        }
        if (quorvane::closer::JudgeProcess(facts) != quorvane::closer::Verdict::NotThisProgram) {
            found.push_back({entry.th32ProcessID, process});
        } else if (process != nullptr) {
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

// Whether the process has ended; one that could not be opened has ended only when its id is gone
// from the system's list (an id is not reused while the list is read this quickly).
bool HasEnded(const Running& process) {
    if (process.handle != nullptr) {
        return ::WaitForSingleObject(process.handle, 0) == WAIT_OBJECT_0;
    }
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool listed = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !listed;
         more = ::Process32NextW(snapshot, &entry)) {
        listed = entry.th32ProcessID == process.id;
    }
    ::CloseHandle(snapshot);
    return !listed;
}

// Waits until every process has ended or the time is up; true when all have ended. A process
// that cannot be waited for is looked at again once the others are done or the time is up.
bool WaitForAll(const std::vector<Running>& running, DWORD milliseconds) {
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    for (const Running& process : running) {
        if (process.handle == nullptr) {
            continue;
        }
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        if (::WaitForSingleObject(process.handle, left) != WAIT_OBJECT_0) {
            return false;
        }
    }
    for (const Running& process : running) {
        if (process.handle == nullptr && !HasEnded(process)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool force = argc == 4 && std::wcscmp(argv[3], L"--force") == 0;
    const bool waitOnly = argc == 4 && std::wcscmp(argv[3], L"--wait") == 0;
    if (argc < 3 || argc > 4 || (argc == 4 && !force && !waitOnly)) {
        std::fputs("usage: close-program <program.exe> <wait-milliseconds> [--force | --wait]\n",
                   stderr);
        return kUsage;
    }
    wchar_t* end = nullptr;
    const unsigned long wait = std::wcstoul(argv[2], &end, 10);
    if (end == argv[2] || *end != L'\0') {
        std::fputs("close-program: the wait is a number of milliseconds\n", stderr);
        return kUsage;
    }
    const std::wstring program = LongFullPath(argv[1]);

    std::vector<Running> running = FindRunning(program);
    if (running.empty()) {
        std::puts("close-program: not running");
        return kNoneRuns;
    }
    if (!waitOnly) {
        for (const Running& process : running) {
            AskToEnd(process.id);
        }
    }
    bool allEnded = WaitForAll(running, static_cast<DWORD>(wait));
    bool forced = false;
    if (!allEnded && force) {
        for (const Running& process : running) {
            if (HasEnded(process)) {
                continue;
            }
            // Asked for only now: an elevated copy refuses it, and then it runs on.
            HANDLE ending = ::OpenProcess(PROCESS_TERMINATE, FALSE, process.id);
            if (ending != nullptr) {
                forced = ::TerminateProcess(ending, 1) != 0 || forced;
                ::CloseHandle(ending);
            }
        }
        allEnded = WaitForAll(running, 5000);
    }
    for (const Running& process : running) {
        if (process.handle != nullptr) {
            ::CloseHandle(process.handle);
        }
    }
    if (!allEnded) {
        std::puts("close-program: still running");
        return kStillRuns;
    }
    std::puts(forced     ? "close-program: ended by force"
              : waitOnly ? "close-program: ended"
                         : "close-program: closed");
    return kNoneRuns;
}
