// A GUI program built like quorvane.exe (the same resources, the same start and end of the
// process) without the engine: it prepares the process, writes a marker to standard output and
// standard error, and reports to a file whether it has a console and which standard streams it
// reopened (and with what result).
//
// Arguments: <report file> <marker>
// Or: --claim-instance, to claim the user's one-client lock as quorvane.exe does before its
// window; the exit code says how it went (0 taken, 4 held by another client, 5 unavailable).
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "host/host_platform.h"
#include "import_hook.h"

namespace {

quorvane::testing::ImportHook* g_reopenHook = nullptr;
std::string g_reopened;

FILE* __cdecl RecordingReopen(const char* path, const char* mode, FILE* stream) {
    using Reopen = FILE*(__cdecl*)(const char*, const char*, FILE*);
    FILE* const reopened = g_reopenHook->original<Reopen>()(path, mode, stream);
    const char* name = stream == stdout ? "stdout" : stream == stderr ? "stderr" : "other";
    g_reopened += std::string(g_reopened.empty() ? "" : ",") + name + ":" + path + ":" + mode +
                  ":" + (reopened != nullptr ? "ok" : "failed");
    return reopened;
}

bool HasConsole() {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(console);
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv != nullptr && argc == 2 && std::wstring(argv[1]) == L"--claim-instance") {
        LocalFree(argv);
        using Outcome = quorvane::host::InstanceClaim::Outcome;
        switch (quorvane::host::ClaimInstance().outcome) {
            case Outcome::Taken:
                return 0;
            case Outcome::HeldElsewhere:
                return 4;
            case Outcome::Unavailable:
                return 5;
        }
        return 6;
    }
    if (argv == nullptr || argc != 3) {
        return 2;
    }
    const std::wstring report = argv[1];
    const std::wstring marker = argv[2];
    LocalFree(argv);

    quorvane::testing::ImportHook reopen("msvcrt.dll", "freopen",
                                         quorvane::testing::AsAddress(&RecordingReopen));
    if (!reopen.installed()) {
        return 3;
    }
    g_reopenHook = &reopen;
    quorvane::host::PrepareProcess();
    const std::string text(marker.begin(), marker.end());
    std::printf("%s-printf\n", text.c_str());
    std::fflush(stdout);
    std::cout << text << "-cout" << std::endl;
    std::fprintf(stderr, "%s-stderr\n", text.c_str());
    std::fflush(stderr);

    std::ofstream(report.c_str(), std::ios::binary)
        << "console=" << (HasConsole() ? 1 : 0) << " reopened=" << g_reopened << "\n";
    quorvane::host::FinishProcess();
    return 0;
}
