# quorvane_version_resource(<target> <version> <build_number>)
# Gives <target> the program's resource script (host/platform/windows/quorvane.rc: icon, manifest,
# version) with a version resource that says <version> and <build_number>.
function(quorvane_version_resource target version build_number)
    set(_resources ${PROJECT_SOURCE_DIR}/host/platform/windows)
    string(REPLACE "." "," _numbers "${version}")
    set(QUORVANE_VERSION_NUMBERS "${_numbers},${build_number}")
    set(QUORVANE_VERSION_TEXT "${version}+${build_number}")
    set(_generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
    configure_file(${_resources}/quorvane_version.h.in ${_generated}/quorvane_version.h @ONLY)
    target_sources(${target} PRIVATE ${_resources}/quorvane.rc)
    # windres finds the icon, the manifest and the version named in the script through these
    # folders, and does not report them as dependencies, so the build is told of them.
    target_include_directories(${target} PRIVATE ${_generated} ${_resources})
    set_property(SOURCE ${_resources}/quorvane.rc TARGET_DIRECTORY ${target} APPEND PROPERTY
        OBJECT_DEPENDS "${_resources}/quorvane.ico;${_resources}/quorvane.exe.manifest;${_generated}/quorvane_version.h")
endfunction()
