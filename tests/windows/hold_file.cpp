// hold-file.exe <file>: opens the file sharing nothing, the way a virus scanner or a backup tool
// may hold a program's file, says "holding" on standard output, and keeps it open until the
// process is ended. Wine keeps to Windows' sharing rules between its processes, so an
// installer meets the same refusal it would meet on Windows.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: hold-file <file>\n", stderr);
        return 2;
    }
    HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold-file: cannot open the file (error %lu)\n", ::GetLastError());
        return 1;
    }
    std::puts("holding");
    std::fflush(stdout);
    // Its own handle is signalled only when the process has ended: held until then.
    ::WaitForSingleObject(::GetCurrentProcess(), INFINITE);
    ::CloseHandle(file);
    return 0;
}
