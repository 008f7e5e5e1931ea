// Plays a host that starts a core and then dies without stopping it: starts the core with the
// real launcher, writes the core's process id to a file and waits to be killed.
//
// Arguments: <core executable> <configuration file> <working directory> <process id file>
#include <windows.h>

#include <fstream>
#include <string>

#include "host/platform/windows/win32_process.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        return 2;
    }
    quorvane::platform::windows_host::Win32ProcessLauncher launcher;
    if (!launcher.hasJob()) {
        return 3;
    }
    auto core = launcher.start(quorvane::tunnel::MakeCoreCommand(argv[1], argv[2], argv[3]));
    if (!core) {
        return 1;
    }
    {
        // Written aside and renamed, so the test never reads half a number.
        const std::wstring partial = std::wstring(argv[4]) + L".part";
        std::ofstream(partial.c_str()) << core->processId();
        MoveFileExW(partial.c_str(), argv[4], MOVEFILE_REPLACE_EXISTING);
    }
    for (;;) {
        Sleep(INFINITE);
    }
}
