# The application's version text (core::appVersion) comes from project(VERSION), like the version
# resource, the installer and its uninstall entry, so the update gate compares what the installer
# wrote. It is one small object file of its own: a build of the same program under another
# version (the installer tests' next release) links its own in front of the library's.

# quorvane_app_version_source(<out_var> <version>): a source file that defines core::appVersion
# as <version>.
function(quorvane_app_version_source out version)
    set(QUORVANE_APP_VERSION ${version})
    set(_file ${CMAKE_BINARY_DIR}/generated/app_version/app_version_${version}.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/app_version.cpp.in ${_file} @ONLY)
    set(${out} ${_file} PARENT_SCOPE)
endfunction()

if(TARGET quorvane_app_session)
    quorvane_app_version_source(_quorvane_app_version_source ${PROJECT_VERSION})
    target_sources(quorvane_app_session PRIVATE ${_quorvane_app_version_source})
endif()
