# Cross build for 64-bit Windows with MinGW-w64 (the posix-threads variant, which gives
# std::thread and std::mutex).
#
# The C++ runtime is linked dynamically: the program, the engine DLL and the application DLL
# hand C++ objects and exceptions to each other and to Qt, whose DLLs link the shared runtime,
# so every module of a process must use that one runtime. The installation ships its DLLs
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) beside the program; test programs find them
# through WINEPATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quorvane_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quorvane_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quorvane_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_quorvane_mingw}-windres)

# The Qt for MinGW joins this list once it is unpacked (cmake/QuorvaneWindowsQt.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${_quorvane_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest system the product supports.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

# Test programs run through Wine's 64-bit loader (Debian's wine64 package keeps it in its library
# folder rather than on PATH), behind wine-run.sh, which keeps processes that outlive a test
# program off CTest's output pipe.
find_program(QUORVANE_WINE64 NAMES wine64
    PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine /usr/libexec/wine
    NO_CMAKE_FIND_ROOT_PATH)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND QUORVANE_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${QUORVANE_WINE64})
endif()
