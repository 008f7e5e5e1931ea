; The quorvane installer for Windows, built by packaging/windows/make-installer.sh with makensis.
;
; Per user and without administrator rights: the program goes to
; %LOCALAPPDATA%\Programs\quorvane (the program writes its core's configuration beside itself, so
; the folder must be the user's own), with a Start-menu shortcut and an entry in the user's list
; of installed apps. Upgrades install over the same folder. The proxy core the user placed in
; bin\ and the user's own data (outside this folder) stay on upgrade and on uninstall.
;
; Besides NSIS's own /S and /D=, the installer takes the switches the client's update page passes
; to a downloaded installer:
;   /SILENT, /VERYSILENT      no wizard and no message boxes; the program starts when done
;   /SUPPRESSMSGBOXES         every question takes its default answer
;   /NORESTART                accepted; the installer never restarts Windows
;   /CLOSEAPPLICATIONS        a running quorvane is asked to close (it switches the proxy off)
;   /FORCECLOSEAPPLICATIONS   ... and ended if it has not closed after a while
;
; Defined on the command line:
;   VERSION       1.0.22            BUILD_NUMBER  22
;   PROGRAM_DIR   the program folder as `cmake --install` lays it out
;   FILES_NSH     the list of its files for the uninstaller (make-installer.sh writes it)
;   CLOSER        close-program.exe     ICON  quorvane.ico     OUTFILE  the installer to write

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "quorvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quorvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; How long a running quorvane has to close before it counts as not closing, in milliseconds.
!define CLOSE_WAIT 15000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\quorvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.${BUILD_NUMBER}"
VIFileVersion "${VERSION}.${BUILD_NUMBER}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}+${BUILD_NUMBER}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}+${BUILD_NUMBER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) quorvane. All rights reserved."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "启动 quorvane"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var SuppressMessageBoxes
Var ForceClose

; Reads the update page's switches; the same for the installer and the uninstaller.
!macro ReadSwitches
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/SILENT" $R1
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/VERYSILENT" $R1
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
    StrCpy $SuppressMessageBoxes 0
    ClearErrors
    ${GetOptions} $R0 "/SUPPRESSMSGBOXES" $R1
    ${IfNot} ${Errors}
        StrCpy $SuppressMessageBoxes 1
    ${EndIf}
    StrCpy $ForceClose 0
    ClearErrors
    ${GetOptions} $R0 "/FORCECLOSEAPPLICATIONS" $R1
    ${IfNot} ${Errors}
        StrCpy $ForceClose 1
    ${EndIf}
    ; /NORESTART and /CLOSEAPPLICATIONS need nothing: nothing here restarts Windows, and a
    ; running quorvane is always asked to close, since its files cannot be replaced while it runs.
!macroend

; Closes a running quorvane of this folder before its files are replaced or removed. Unattended,
; it is ended after the wait when /FORCECLOSEAPPLICATIONS was given, and otherwise the run stops
; with exit code 5; with someone at the screen, they are asked to close it and try again.
!macro CloseRunningProgram prefix
Function ${prefix}CloseRunningProgram
    InitPluginsDir
    File "/oname=$PLUGINSDIR\close-program.exe" "${CLOSER}"
    StrCpy $1 0
    ${Do}
        ${If} $ForceClose == 1
            nsExec::ExecToLog '"$PLUGINSDIR\close-program.exe" "$INSTDIR\quorvane.exe" ${CLOSE_WAIT} --force'
        ${Else}
            nsExec::ExecToLog '"$PLUGINSDIR\close-program.exe" "$INSTDIR\quorvane.exe" ${CLOSE_WAIT}'
        ${EndIf}
        ; The closer's exit code, or "error" when it could not be started at all.
        Pop $0
        ${If} $0 == 0
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} ${Silent}
        ${OrIf} $SuppressMessageBoxes == 1
            ; Unattended, a closer that could not start or a program still ending gets two more
            ; tries before the run gives up.
            ${If} $1 < 3
                ${Continue}
            ${EndIf}
            SetErrorLevel 5
            Quit
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "quorvane 仍在运行，无法更新它的文件。请从托盘菜单选择“退出”，然后点击“重试”。" \
            IDRETRY retry
        SetErrorLevel 5
        Quit
        retry:
    ${Loop}
FunctionEnd
!macroend
!insertmacro CloseRunningProgram ""
!insertmacro CloseRunningProgram "un."

Function .onInit
    !insertmacro ReadSwitches
FunctionEnd

Function un.onInit
    !insertmacro ReadSwitches
    ; Asked to remove it unattended, a program that does not close must not stop the removal.
    ${If} ${Silent}
        StrCpy $ForceClose 1
    ${EndIf}
FunctionEnd

Section "quorvane" SectionProgram
    SectionIn RO
    SetShellVarContext current
    Call CloseRunningProgram

    SetOutPath "$INSTDIR"
    File /r "${PROGRAM_DIR}/*"
    ; The core's folder: the user puts sing-box.exe here, and it is never replaced or removed.
    CreateDirectory "$INSTDIR\bin"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortCut "$SMPROGRAMS\quorvane.lnk" "$INSTDIR\quorvane.exe" "" "$INSTDIR\quorvane.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvane.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Unattended, as the update page runs it, the program comes back by itself when done.
Function .onInstSuccess
    ${If} ${Silent}
        Exec '"$INSTDIR\quorvane.exe"'
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext current
    Call un.CloseRunningProgram

    !include "${FILES_NSH}"
    ; Written by the program at each connection, with the nodes' credentials: not the user's data.
    Delete "$INSTDIR\quorvane-sing-box.json"
    Delete "$INSTDIR\uninstall.exe"
    ; Both stay when something is left in them (the core in bin\, anything the user put there).
    RMDir "$INSTDIR\bin"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\quorvane.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ; The start at log-on would point at a program that is gone.
    DeleteRegValue HKCU "${RUN_KEY}" "quorvane"
SectionEnd
