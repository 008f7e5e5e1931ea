# The Windows program folder: a user runs quorvane.exe from it without installing anything else.
# Besides the program and its two libraries it holds exactly what the program loads:
#
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll   the MinGW C++ runtime
#   Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll     the Qt modules it links
#   platforms\qwindows.dll                                   the Windows platform plug-in
#   styles\qwindowsvistastyle.dll                            the native look under the theme
#   tls\qschannelbackend.dll                                 TLS through Windows' Schannel
#   bin\                                                     left for sing-box.exe
#
# No image format plug-in: every picture the program shows is drawn in code. Qt finds the
# plug-ins in these folders beside the program by itself. The Windows test of the installed
# program (tests/windows) checks that each of these files is loaded on the way from the sign-in
# to a connection.
include(QuorvaneWindowsRuntime)

install(FILES ${QUORVANE_MINGW_RUNTIME_DLLS} DESTINATION . COMPONENT program)

foreach(_module Core Gui Widgets Network)
    install(FILES $<TARGET_FILE:Qt6::${_module}> DESTINATION . COMPONENT program)
endforeach()

set(_plugins ${QUORVANE_WINDOWS_QT_PREFIX}/plugins)
install(FILES ${_plugins}/platforms/qwindows.dll DESTINATION platforms COMPONENT program)
install(FILES ${_plugins}/styles/qwindowsvistastyle.dll DESTINATION styles COMPONENT program)
install(FILES ${_plugins}/tls/qschannelbackend.dll DESTINATION tls COMPONENT program)

install(DIRECTORY DESTINATION bin COMPONENT program)
