# Qt and QCoro for the Windows build. Debian has no Qt for MinGW, so the team keeps one built from
# Debian's own sources in the folder `shared/windows-qt` beside the repository (see its README).
# Its archive is checked against its published digest and unpacked once into the build folder;
# the unpacked tree then joins the cross build's find root, so find_package(Qt6) and
# find_package(QCoro6) find it like any other MinGW library. The host tools (moc, rcc, uic) are
# the build machine's Qt of the same version.
#
# QUORVANE_WINDOWS_QT_ARCHIVE names another archive; QUORVANE_WINDOWS_QT_ROOT an unpacked
# `qt6-mingw` folder to use as it is.

set(QUORVANE_WINDOWS_QT_DIR ${PROJECT_SOURCE_DIR}/../shared/windows-qt CACHE PATH
    "Folder holding the Windows Qt archive and its SHA256SUMS")
set(QUORVANE_WINDOWS_QT_ARCHIVE
    ${QUORVANE_WINDOWS_QT_DIR}/qt6.4.2-qcoro0.8.0-mingw64-posix.tar.xz CACHE FILEPATH
    "Archive of Qt and QCoro built for MinGW-w64")
set(QUORVANE_WINDOWS_QT_ROOT "" CACHE PATH
    "An unpacked qt6-mingw folder; empty to unpack QUORVANE_WINDOWS_QT_ARCHIVE into the build")

function(_quorvane_unpack_windows_qt out)
    get_filename_component(_archive "${QUORVANE_WINDOWS_QT_ARCHIVE}" ABSOLUTE)
    if(NOT EXISTS "${_archive}")
        message(FATAL_ERROR
            "The Windows build needs Qt for MinGW: ${_archive} is missing. It comes from the "
            "team's shared folder beside the repository (shared/windows-qt).")
    endif()
    get_filename_component(_name "${_archive}" NAME)
    file(SHA256 "${_archive}" _digest)
    get_filename_component(_sums "${_archive}" DIRECTORY)
    set(_sums "${_sums}/SHA256SUMS")
    if(EXISTS "${_sums}")
        file(STRINGS "${_sums}" _expected REGEX " [ *]?${_name}$")
        string(REGEX MATCH "^[0-9a-f]+" _expected "${_expected}")
        if(NOT _expected STREQUAL _digest)
            message(FATAL_ERROR "${_archive} does not match its digest in ${_sums}")
        endif()
    endif()

    set(_destination ${CMAKE_BINARY_DIR}/windows-qt)
    set(_stamp ${_destination}/.unpacked-${_digest})
    if(NOT EXISTS ${_stamp})
        message(STATUS "Unpacking ${_name} into ${_destination}")
        file(REMOVE_RECURSE ${_destination})
        file(ARCHIVE_EXTRACT INPUT "${_archive}" DESTINATION ${_destination})
        file(TOUCH ${_stamp})
    endif()
    set(${out} ${_destination}/qt6-mingw PARENT_SCOPE)
endfunction()

if(QUORVANE_WINDOWS_QT_ROOT)
    set(_quorvane_qt_root ${QUORVANE_WINDOWS_QT_ROOT})
else()
    _quorvane_unpack_windows_qt(_quorvane_qt_root)
endif()
if(NOT EXISTS ${_quorvane_qt_root}/lib/cmake/Qt6/Qt6Config.cmake)
    message(FATAL_ERROR "${_quorvane_qt_root} holds no Qt 6")
endif()

# Read by the rest of the build: where the Qt DLLs and plug-ins to ship and to test with are.
set(QUORVANE_WINDOWS_QT_PREFIX ${_quorvane_qt_root})
list(APPEND CMAKE_FIND_ROOT_PATH ${_quorvane_qt_root})

# The build machine's Qt tools of the same version.
set(QT_HOST_PATH /usr CACHE PATH "Qt installation of the build machine")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
    "CMake packages of the build machine's Qt")

# nlohmann_json, which the build machine provides as headers.
include(QuorvaneCrossJson)
