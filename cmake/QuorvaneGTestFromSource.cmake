# GoogleTest and GoogleMock compiled from the sources of Debian's googletest package, for builds
# that cannot use the host's prebuilt libraries (the MinGW cross build). Provides the same
# imported names FindGTest gives a native build: GTest::gtest, GTest::gtest_main, GTest::gmock,
# GTest::gmock_main.
set(QUORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${QUORVANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${QUORVANE_GTEST_SOURCE_DIR}; "
                        "install Debian's googletest package")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# SYSTEM: their headers must not trip our warnings-as-errors.
add_subdirectory(${QUORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/third_party/googletest
                 EXCLUDE_FROM_ALL SYSTEM)

foreach(_lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_lib})
        add_library(GTest::${_lib} ALIAS ${_lib})
    endif()
endforeach()
