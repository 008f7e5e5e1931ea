# The DLLs a Windows program of this build loads besides its own: the MinGW C++ runtime (linked
# dynamically, one per process; see the toolchain file) and, in the Qt build, Qt's.
#
# Sets QUORVANE_MINGW_RUNTIME_DLLS (full paths) and QUORVANE_WINDOWS_DLL_DIRS (the folders they
# and the Qt DLLs live in).
include_guard(GLOBAL)

set(QUORVANE_MINGW_RUNTIME_DLLS)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
        OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_path "${_path}" REALPATH)
    if(NOT EXISTS "${_path}")
        message(FATAL_ERROR "The compiler's runtime ${_dll} was not found")
    endif()
    list(APPEND QUORVANE_MINGW_RUNTIME_DLLS ${_path})
endforeach()

set(QUORVANE_WINDOWS_DLL_DIRS)
foreach(_path IN LISTS QUORVANE_MINGW_RUNTIME_DLLS)
    get_filename_component(_dir "${_path}" DIRECTORY)
    list(APPEND QUORVANE_WINDOWS_DLL_DIRS ${_dir})
endforeach()
if(QUORVANE_WINDOWS_QT_PREFIX)
    list(APPEND QUORVANE_WINDOWS_DLL_DIRS ${QUORVANE_WINDOWS_QT_PREFIX}/bin)
endif()
list(REMOVE_DUPLICATES QUORVANE_WINDOWS_DLL_DIRS)
