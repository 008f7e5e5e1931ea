# Installation and the Debian package.
#
# The program folder is laid out as the build output is: the program, the engine library beside
# it, the application library in data/, and bin/ for the proxy core, which no build or package
# provides (the user copies sing-box there). On Windows the folder also carries the Qt and
# MinGW runtime DLLs and the Qt plug-ins the program loads (QuorvaneWindowsInstall.cmake). On Linux the folder is /opt/quorvane unless the
# prefix is given. Nothing of the tests or the tools is installed; the stand-in core in particular
# never lands in bin/, where it would pass for a real core.
#
# Components:
#   program  the program folder, under the prefix (what `cmake --install` installs)
#   system   on Linux, what lives in the system's own folders whatever the prefix: the menu
#            entry, the icons, the AppStream metadata, /usr/bin/quorvane and the package's
#            copyright and changelog. A plain `cmake --install` into a folder of one's own leaves
#            them out; the package carries both components.

if(QUORVANE_QT_FREE_ONLY OR NOT TARGET quorvane OR NOT TARGET app OR NOT TARGET quorvane_engine)
    return()
endif()

if(UNIX AND NOT APPLE AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX /opt/quorvane CACHE PATH "Installation folder of the program" FORCE)
endif()

install(TARGETS quorvane RUNTIME DESTINATION . COMPONENT program)
# On Windows a library also has an import library; nothing links against an installation, so
# those stay out of the folder.
install(TARGETS quorvane_engine
    LIBRARY DESTINATION . COMPONENT program
    RUNTIME DESTINATION . COMPONENT program
    ARCHIVE DESTINATION lib COMPONENT import-libraries EXCLUDE_FROM_ALL)
install(TARGETS app
    LIBRARY DESTINATION data COMPONENT program
    RUNTIME DESTINATION data COMPONENT program
    ARCHIVE DESTINATION lib COMPONENT import-libraries EXCLUDE_FROM_ALL)
if(NOT WIN32)
    # The program finds the engine library beside itself wherever the folder is put (the
    # application library already looks one folder up from data/).
    set_target_properties(quorvane PROPERTIES INSTALL_RPATH "\$ORIGIN")
endif()

if(WIN32)
    include(QuorvaneWindowsInstall)
endif()

if(NOT UNIX OR APPLE)
    return()
endif()

# --- Files in the system's own folders (Linux) ------------------------------------------

set(QUORVANE_APP_ID com.quorvane.Quorvane)
set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_staged ${PROJECT_BINARY_DIR}/packaging)

# The icons are rendered at build time from the drawing of the Windows icon, so both platforms
# show one mark and no picture is kept twice in the repository.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_icon_sizes 16 22 24 32 48 64 128 256 512)
set(_icon_outputs ${_staged}/icons/hicolor/scalable/apps/${QUORVANE_APP_ID}.svg)
foreach(size IN LISTS _icon_sizes)
    list(APPEND _icon_outputs ${_staged}/icons/hicolor/${size}x${size}/apps/${QUORVANE_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${_icon_outputs}
    COMMAND Python3::Interpreter ${_packaging}/icons/render_icons.py
            ${PROJECT_SOURCE_DIR}/host/platform/windows/make_icon.py ${QUORVANE_APP_ID}
            ${_staged}/icons
    DEPENDS ${_packaging}/icons/render_icons.py
            ${PROJECT_SOURCE_DIR}/host/platform/windows/make_icon.py
    COMMENT "Rendering the desktop icons"
    VERBATIM)

configure_file(${_packaging}/linux/${QUORVANE_APP_ID}.metainfo.xml.in
    ${_staged}/${QUORVANE_APP_ID}.metainfo.xml @ONLY)

# Debian wants the changelog compressed at the highest level and without a time stamp.
configure_file(${_packaging}/linux/changelog ${_staged}/changelog @ONLY)
add_custom_command(OUTPUT ${_staged}/changelog.gz
    COMMAND Python3::Interpreter -c
            "import gzip, sys; open(sys.argv[2], 'wb').write(gzip.compress(open(sys.argv[1], 'rb').read(), 9, mtime=0))"
            ${_staged}/changelog ${_staged}/changelog.gz
    DEPENDS ${_staged}/changelog
    VERBATIM)

add_custom_target(quorvane_system_files ALL DEPENDS ${_icon_outputs} ${_staged}/changelog.gz)

install(FILES ${_packaging}/linux/${QUORVANE_APP_ID}.desktop
    DESTINATION /usr/share/applications COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY ${_staged}/icons/hicolor
    DESTINATION /usr/share/icons COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${_staged}/${QUORVANE_APP_ID}.metainfo.xml
    DESTINATION /usr/share/metainfo COMPONENT system EXCLUDE_FROM_ALL)
# /usr/bin/quorvane points at the program in its folder: the program looks for data/ and bin/
# beside its own real path, so it runs from the link as it does from the folder.
install(CODE [[
    set(_link "$ENV{DESTDIR}/usr/bin/quorvane")
    message(STATUS "Installing: ${_link} -> ${CMAKE_INSTALL_PREFIX}/quorvane")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}/usr/bin")
    file(CREATE_LINK "${CMAKE_INSTALL_PREFIX}/quorvane" "${_link}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_link}")
]] COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${_packaging}/linux/copyright ${_staged}/changelog.gz
    DESTINATION /usr/share/doc/quorvane COMPONENT system EXCLUDE_FROM_ALL)

# --- Debian package (scripts/package) --------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quorvane developers")
set(CPACK_PACKAGE_CONTACT "The quorvane developers <packages@quorvane.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop VPN client")
# The synopsis line comes from the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sign in to your provider's account service, see your plan, regions and\n"
    "devices, pick a region and a proxy mode and connect with one button.\n"
    ".\n"
    "The client drives the proxy core sing-box, which is not part of this\n"
    "package: copy it to /opt/quorvane/bin/sing-box.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.com/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are read from the binaries by dpkg-shlibdeps, not kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Both components in one package. The desktop files have absolute destinations, so the package is
# staged through DESTDIR with the program folder's prefix.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program system)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_SET_DESTDIR ON)
# The package always puts the program in /opt/quorvane, where its documentation sends sing-box,
# whatever prefix a plain installation of this build folder would use.
set(CPACK_INSTALL_PREFIX /opt/quorvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/quorvane)
include(CPack)
