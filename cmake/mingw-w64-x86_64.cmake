# Cross build for 64-bit Windows with MinGW-w64 (the posix-threads variant, which gives
# std::thread and std::mutex). The runtime libraries are linked statically so the programs run
# under Wine, or on a bare Windows, without hunting for MinGW DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quorvane_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quorvane_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quorvane_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_quorvane_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_quorvane_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest system the product supports.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Test programs run through Wine's 64-bit loader. Debian's wine64 package keeps it in its
# library folder rather than on PATH.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(QUORVANE_WINE64 NAMES wine64
        PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine /usr/libexec/wine
        NO_CMAKE_FIND_ROOT_PATH)
    if(QUORVANE_WINE64)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVANE_WINE64})
    endif()
endif()
