// A stand-in for a running client in the closer's test: one hidden top-level window, like a
// client in the notification area.
//
//   close_program_target.exe obey|ignore <ready-file> <ended-file>
//
// It writes <ready-file> once its window exists. "obey" ends with exit code 0 when asked to end
// for an installation, after writing <ended-file>; "ignore" lets the request pass and runs on.
#include <windows.h>

#include <cwchar>
#include <fstream>
#include <string>

namespace {

bool obeys = false;
std::wstring endedFile;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYENDSESSION) {
        return TRUE;
    }
    if (message == WM_ENDSESSION && wParam != 0 && (lParam & ENDSESSION_CLOSEAPP) != 0 && obeys) {
        std::ofstream(endedFile.c_str()) << "ended\n";
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        return 2;
    }
    obeys = std::wcscmp(argv[1], L"obey") == 0;
    endedFile = argv[3];

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CloseProgramTarget";
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"target", WS_OVERLAPPEDWINDOW,
                                    0, 0, 100, 100, nullptr, nullptr, windowClass.hInstance,
                                    nullptr);
    if (window == nullptr) {
        return 3;
    }
    std::ofstream(argv[2]) << "ready\n";

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
