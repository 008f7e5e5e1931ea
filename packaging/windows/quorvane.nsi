; The quorvane installer for Windows, built by packaging/windows/make-installer.sh with makensis.
;
; Per user and without administrator rights: the program goes to
; %LOCALAPPDATA%\Programs\quorvane (the program writes its core's configuration beside itself, so
; the folder must be the user's own), with a Start-menu shortcut and an entry in the user's list
; of installed apps. Upgrades install over the same folder. An installer made with a core
; carries bin\sing-box.exe and bin\sing-box.version (its version, for the diagnostics page) and
; replaces the installed core; one made without leaves the core the user placed in bin\. The
; user's own data (outside this folder) stays on upgrade and on uninstall.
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
;   FILES_LIST_NSH  the same files and folders as macros for the swap (make-installer.sh)
;   REQUIRED_KB   the space the unpacked release takes on the disk
;
; An upgrade is all or nothing. The release is unpacked into a folder inside the program folder
; (same disk, so every later step is a rename), only after the disk is known to hold it and
; before the running program is asked to close; then each installed file is moved aside and its
; new one moved in. If any step fails, the files moved aside are put back, the uninstall entry is
; left as it was, the old program is started again and the run ends with exit code 6. The program
; learns why from a value the installer leaves for it (UPDATE_MARK) and says so once.
;   CLOSER        close-program.exe     ICON  quorvane.ico     OUTFILE  the installer to write
;   SIGN_COMMAND  (optional) signs the file it is given in place; the uninstaller and the
;                 installer are signed with it as makensis finishes each

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; A file that cannot be written fails the run: an ignored one would leave a mixed program.
AllowSkipFiles off

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "${FILES_LIST_NSH}"

!define PRODUCT "quorvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quorvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define INTERNET_SETTINGS_KEY "Software\Microsoft\Windows\CurrentVersion\Internet Settings"
; The system proxy as the program sets it while connected.
!define OUR_PROXY_SERVER "http=127.0.0.1:20808;https=127.0.0.1:20808;socks=127.0.0.1:20808"
; Where a failed update leaves its reason ("space" or "files") for the program it restores.
!define PRODUCT_KEY "Software\quorvane"
!define UPDATE_MARK "UpdateNotFinished"
; The new release while it is unpacked, and the files it replaces while they are swapped.
!define STAGING "$INSTDIR\~update"
!define PREVIOUS "$INSTDIR\~previous"
; The exit code of an update that did not happen and left the installed program as it was.
!define NOT_UPDATED 6
; How long a running quorvane has to close before it counts as not closing, in milliseconds.
!define CLOSE_WAIT 15000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN_COMMAND
    !finalize '"${SIGN_COMMAND}" "%1"' = 0
    !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
!endif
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
; With someone at the screen, the progress page stays when done, with the list of what was done,
; until they go on (unattended runs never show it).
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Var SuppressMessageBoxes
Var ForceClose
; Why the update did not happen, for the program it restores: "space" or "files".
Var FailureReason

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
            RMDir /r "${STAGING}"
            SetErrorLevel 5
            Quit
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
            "quorvane 仍在运行，无法更新它的文件。请从托盘菜单选择“退出”，然后点击“重试”。" \
            IDRETRY retry
        RMDir /r "${STAGING}"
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

; Whether the disk of the program folder has room for the unpacked release. The folder may not
; exist yet, so the question goes to its root.
Function HasRoomForRelease
    ${GetRoot} "$INSTDIR" $0
    System::Call 'kernel32::GetDiskFreeSpaceExW(w "$0\", *l .r1, *l .r2, *l .r3) i .r4'
    ${If} $4 == 0
        ; Unknown: the unpacking itself will tell.
        Push 1
        Return
    ${EndIf}
    System::Int64Op ${REQUIRED_KB} * 1024
    Pop $2
    System::Int64Op $1 >= $2
FunctionEnd

!macro MakeFolders ROOT FOLDER
    CreateDirectory "${ROOT}\${FOLDER}"
!macroend
!macro MakeStagingFolder FOLDER
    !insertmacro MakeFolders "${PREVIOUS}" "${FOLDER}"
!macroend
!macro MakeProgramFolder FOLDER
    !insertmacro MakeFolders "$INSTDIR" "${FOLDER}"
!macroend

; Moves the installed file aside and the new one into its place; any failure jumps to the
; section's swap_failed.
!macro SwapIn FILE
    ${If} ${FileExists} "$INSTDIR\${FILE}"
        ClearErrors
        Rename "$INSTDIR\${FILE}" "${PREVIOUS}\${FILE}"
        IfErrors swap_failed
    ${EndIf}
    ClearErrors
    Rename "${STAGING}\${FILE}" "$INSTDIR\${FILE}"
    IfErrors swap_failed
!macroend

; Undoes SwapIn for one file, whatever step it reached: a file moved aside comes back; a new file
; that had no predecessor and was moved in goes.
!macro SwapBack FILE
    ${If} ${FileExists} "${PREVIOUS}\${FILE}"
        Delete "$INSTDIR\${FILE}"
        Rename "${PREVIOUS}\${FILE}" "$INSTDIR\${FILE}"
    ${ElseIfNot} ${FileExists} "${STAGING}\${FILE}"
        Delete "$INSTDIR\${FILE}"
    ${EndIf}
!macroend

Section "quorvane" SectionProgram
    SectionIn RO
    SetShellVarContext current

    ; Left by a run that was stopped half way: neither is ever a program folder's content.
    RMDir /r "${STAGING}"
    RMDir /r "${PREVIOUS}"

    Call HasRoomForRelease
    Pop $0
    ${If} $0 != 1
        StrCpy $FailureReason "space"
        ${IfNot} ${Silent}
        ${AndIf} $SuppressMessageBoxes != 1
            MessageBox MB_OK|MB_ICONSTOP \
                "安装位置所在的磁盘空间不足（需要约 ${REQUIRED_KB} KB）。请清理磁盘后再运行安装程序。"
        ${EndIf}
        Abort
    ${EndIf}

    ; Unpacked while the installed program still runs: a failure here touches nothing of it.
    ; A file that cannot be written aborts the run (AllowSkipFiles off).
    StrCpy $FailureReason "files"
    ClearErrors
    SetOutPath "${STAGING}"
    File /r "${PROGRAM_DIR}/*"
    WriteUninstaller "${STAGING}\uninstall.exe"
    ${If} ${Errors}
        Abort
    ${EndIf}

    Call CloseRunningProgram

    ; The swap: renames on one disk, each checked.
    SetOutPath "$INSTDIR"
    CreateDirectory "${PREVIOUS}"
    !insertmacro ForEachProgramFolder MakeStagingFolder
    !insertmacro ForEachProgramFolder MakeProgramFolder
    ; The core's folder: a core this release carries is swapped in below like any file; one the
    ; user put here is replaced only by a carried one, and never removed.
    CreateDirectory "$INSTDIR\bin"
    !insertmacro ForEachProgramFile SwapIn
    !insertmacro SwapIn "uninstall.exe"
    Goto swapped
    swap_failed:
        !insertmacro ForEachProgramFile SwapBack
        !insertmacro SwapBack "uninstall.exe"
        Abort
    swapped:
    SetOutPath "$INSTDIR"
    RMDir /r "${STAGING}"
    ; The old files; one still held by another program goes with the next update.
    RMDir /r "${PREVIOUS}"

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
    ; An earlier failure is not news any more.
    DeleteRegValue HKCU "${PRODUCT_KEY}" "${UPDATE_MARK}"
SectionEnd

; Unattended, as the update page runs it, the program comes back by itself when done.
; Once more, now that nothing of the run works in them: Wine at times refuses, for a moment, to
; remove a folder that was just emptied (and a scanner looking at the new files can on Windows), so
; this tries again for up to two seconds. An old file another program still holds keeps its folder
; until the next update.
Function RemoveUpdateFolders
    Push $R9
    StrCpy $R9 0
    remove:
        RMDir /r "${STAGING}"
        RMDir /r "${PREVIOUS}"
        ${If} ${FileExists} "${STAGING}\*.*"
        ${OrIf} ${FileExists} "${PREVIOUS}\*.*"
            IntOp $R9 $R9 + 1
            ${If} $R9 < 20
                Sleep 100
                Goto remove
            ${EndIf}
        ${EndIf}
    Pop $R9
FunctionEnd

Function .onInstSuccess
    Call RemoveUpdateFolders
    ${If} ${Silent}
        Exec '"$INSTDIR\quorvane.exe"'
    ${EndIf}
FunctionEnd

; Every failure of the section ends here, with the installed program as it was: its files are
; back (the section put them back before it aborted), nothing of the new release is left, and
; the program is started again and told why.
Function .onInstFailed
    SetOutPath "$TEMP"
    Call RemoveUpdateFolders
    ${If} ${FileExists} "$INSTDIR\quorvane.exe"
        ${If} $FailureReason != ""
            WriteRegStr HKCU "${PRODUCT_KEY}" "${UPDATE_MARK}" "$FailureReason"
        ${EndIf}
        ; The update page ends its program just after it starts the installer: wait for that
        ; end, so the program started here is the one that stays. One that goes on running is
        ; the user's own and needs no new start.
        InitPluginsDir
        File "/oname=$PLUGINSDIR\close-program.exe" "${CLOSER}"
        nsExec::Exec '"$PLUGINSDIR\close-program.exe" "$INSTDIR\quorvane.exe" 5000 --wait'
        Pop $0
        ${If} $0 == 0
            Exec '"$INSTDIR\quorvane.exe"'
        ${EndIf}
    ${EndIf}
    ; Once more, as after a success: Wine at times refuses the first removal of a folder that a
    ; failed unpacking has just left.
    RMDir /r "${STAGING}"
    SetErrorLevel ${NOT_UPDATED}
FunctionEnd

Section "Uninstall"
    SetShellVarContext current
    Call un.CloseRunningProgram

    !include "${FILES_NSH}"
    RMDir /r "${STAGING}"
    RMDir /r "${PREVIOUS}"
    ; Written by the program at each connection, with the nodes' credentials: not the user's data.
    Delete "$INSTDIR\quorvane-sing-box.json"
    Delete "$INSTDIR\uninstall.exe"
    ; Both stay when something is left in them (the core in bin\, anything the user put there).
    RMDir "$INSTDIR\bin"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\quorvane.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegValue HKCU "${PRODUCT_KEY}" "${UPDATE_MARK}"
    Call un.RemoveOwnRunValue
    Call un.ClearOwnProxy
SectionEnd

; The start at log-on would point at a program that is gone; but a value naming another copy of
; quorvane (another folder) is that copy's, and stays.
Function un.RemoveOwnRunValue
    ReadRegStr $0 HKCU "${RUN_KEY}" "quorvane"
    StrCpy $1 '"$INSTDIR\quorvane.exe"'
    StrLen $2 $1
    StrCpy $3 $0 $2
    ; StrCmp ignores case, as Windows paths do.
    ${If} $3 == $1
        StrCpy $3 $0 1 $2
        ${If} $3 == ""
        ${OrIf} $3 == " "
            DeleteRegValue HKCU "${RUN_KEY}" "quorvane"
        ${EndIf}
    ${EndIf}
FunctionEnd

; A program that was ended by force, or crashed, while connected leaves the system proxy pointing
; at its core, which is gone: nothing would switch it off any more, and the user would be left
; without internet. A proxy of someone else's is left alone.
Function un.ClearOwnProxy
    ClearErrors
    ReadRegDWORD $0 HKCU "${INTERNET_SETTINGS_KEY}" "ProxyEnable"
    ReadRegStr $1 HKCU "${INTERNET_SETTINGS_KEY}" "ProxyServer"
    ${If} $0 == 1
        ${If} $1 == "${OUR_PROXY_SERVER}"
        ${OrIf} $1 == "127.0.0.1:20808"
            WriteRegDWORD HKCU "${INTERNET_SETTINGS_KEY}" "ProxyEnable" 0
            ; INTERNET_OPTION_SETTINGS_CHANGED and INTERNET_OPTION_REFRESH: running programs
            ; take the change at once.
            System::Call 'wininet::InternetSetOptionW(p 0, i 39, p 0, i 0)'
            System::Call 'wininet::InternetSetOptionW(p 0, i 37, p 0, i 0)'
        ${EndIf}
    ${EndIf}
FunctionEnd
