#!/usr/bin/env bash
# The Windows installer under Wine, on the roads a user takes: install, upgrade from the update
# page, uninstall.
#
# Two installers are made from this build: the release (this version, packed as it ships, with
# the cross-built stand-in as its core) and the next release (the whole program built under the
# next version, without a core). The reference account service publishes the next one and forces
# the upgrade. The release's installer runs with the update page's five switches in a fresh
# prefix: the program folder with its core, the Start-menu shortcut and the uninstall entry
# appear, and the program starts by itself on its forced update page. The user presses
# "下载并安装": the program downloads the next installer, checks its digest and that the test
# publisher signed it (the test build names that publisher), starts it and ends; the installer
# puts the next version in place, keeps the core it does not replace, and starts the program
# again, which connects through that core. Then the uninstaller removes the program while it
# runs (closing it the way installers ask) and leaves the core and the user's settings.
set -euo pipefail

road=installer_road_test
road_options="source_dir version next_version hold_file"
# shellcheck source=road_support.sh
source "$(dirname "$0")/road_support.sh"
road_parse_options "$@"
road_enter_namespace "$0"

rm -rf "$work"
mkdir -p "$work" "$screenshots"
trap road_cleanup EXIT

# The version in a Windows program's fixed version information, as "1.2.3.4".
file_version() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit(1)
ms, ls = struct.unpack("<II", data[at + 8:at + 16])
print(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
PY
}

# ---- A display and a prefix that trusts the test authority (the core's version is asked there
# while the installers are made). ----
road_start_display 191 240
road_prepare_prefix
export QUORVANE_WINE64=$wine64

# ---- The two installers, signed by a throwaway publisher. ----
"$source_dir/tests/windows/make_signing_ca.sh" "$work/signing" >"$work/signing.log" 2>&1 ||
    fail "the test certificate authority was not made: $(cat "$work/signing.log")"
export QUORVANE_SIGN_PKCS12="$work/signing/publisher.p12"
export QUORVANE_SIGN_PASSWORD_FILE="$work/signing/password.txt"
make_installer=("$source_dir/packaging/windows/make-installer.sh"
    --closer "$build/installer/close-program.exe" --sign)
# Accepted by osslsigncode as signed by the publisher whose authority is the test's.
signed() {
    osslsigncode verify -CAfile "$work/signing/ca.pem" -in "$1" >"$work/verify.log" 2>&1 ||
        fail "$1 carries no valid signature: $(tail -3 "$work/verify.log")"
    grep -q 'CN=quorvane test publisher' "$work/verify.log" || fail "$1 is signed by another"
}
stage="$work/stage"
cmake --install "$build" --prefix "$stage" --component program >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"
release="$work/quorvane-$version-setup.exe"
"${make_installer[@]}" --program-dir "$stage" --version "$version" \
    --build-number "${version##*.}" --output "$release" --signed-copies "$work/signed-release" \
    --core "$core" >/dev/null 2>"$work/makensis.log" ||
    fail "the release's installer was not made: $(cat "$work/makensis.log")"
echo "[ windows ] installer: $(stat -c %s "$release") bytes ($(du -h "$release" | cut -f1)) for a" \
    "$(du -sh "$stage" | cut -f1) program folder"
# The next release is the whole program under the next version, and a little larger, as releases
# grow: an upgrade that writes over the files in place would not fit on the full disk below.
next_stage="$work/next-stage"
cp -r "$stage" "$next_stage"
cp "$build/next/quorvane.exe" "$next_stage/quorvane.exe"
cp "$build/next/data/app.dll" "$next_stage/data/app.dll"
head -c $((8 * 1024 * 1024)) /dev/zero >"$next_stage/data/growth.bin"
next="$work/quorvane-$next_version-setup.exe"
# Only run here, so packed the quick way.
"${make_installer[@]}" --program-dir "$next_stage" --version "$next_version" \
    --build-number "${next_version##*.}" --output "$next" --quick \
    --signed-copies "$work/signed-next" >/dev/null 2>"$work/makensis.log" ||
    fail "the next installer was not made: $(cat "$work/makensis.log")"
for file in "$release" "$next" "$work/signed-release/close-program.exe" \
    "$work/signed-release/program/"{quorvane.exe,libquorvane_engine.dll,data/app.dll}; do
    signed "$file"
done

# ---- The publisher's authority trusted, the service forcing the upgrade. ----
timeout 120 "$wine64" "$trust" "$work/signing/ca.pem" </dev/null >/dev/null 2>&1 ||
    fail "the signing authority could not be trusted in the prefix"
road_start_service --artifact "$next" --release-version "$next_version"
"$service" admin --db "$work/service.db" force-upgrade --platform windows \
    --minimum "$next_version" --latest "$next_version" >"$work/admin.log" 2>&1 ||
    fail "the service would not force the upgrade: $(cat "$work/admin.log")"

folder_windows='C:\users\'"$(whoami)"'\AppData\Local\Programs\quorvane'
folder="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local/Programs/quorvane"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\quorvane'
shortcut="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/quorvane.lnk"
settings="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local/quorvane"
switches=(/SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /FORCECLOSEAPPLICATIONS)
running() { pgrep -f "Programs.quorvane.quorvane\.exe" >/dev/null; }
has_version() { [[ "$(registry_value "$uninstall_key" DisplayVersion)" == "$1" ]]; }
# Wine's reg tool now and then answers a query with nothing while programs start, so every
# reading is given a few tries.
entry_is() { [[ "$(registry_value "$uninstall_key" "$1")" == "$2" ]]; }

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
internet_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
set_value() {
    "$wine64" reg add "$1" /v "$2" /t "$3" /d "$4" /f </dev/null >/dev/null 2>&1 ||
        fail "could not set $2 under $1"
}
value_is() { [[ "$(registry_value "$1" "$2")" == "$3" ]]; }

# Whether the folder $1 holds exactly the release's program, nothing of the next one and nothing
# of a swap half done; $2 says when, for the message.
program_is_release() {
    diff -r -x bin -x uninstall.exe "$work/signed-release/program" "$1" >"$work/release.diff" ||
        fail "$2 the folder is not the release's: $(head -5 "$work/release.diff")"
    [[ "$(file_version "$1/quorvane.exe")" == "$version.${version##*.}" ]] ||
        fail "$2 the program's version is $(file_version "$1/quorvane.exe")"
}

# Holds the file $1 open, sharing nothing, until hold_release.
holder=""
hold_started() {
    rm -f "$work/hold.out"
    "$wine64" "$hold_file" "$1" </dev/null >"$work/hold.out" 2>&1 &
    holder=$!
    road_pids+=("$holder")
    wait_for 60 grep -qs '^holding' "$work/hold.out" || fail "the file could not be held: $(cat "$work/hold.out")"
}
hold_release() {
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
}

# The restored program's notice about the update: shown, kept as the picture $1, and closed with
# its button. (Its words are the notice's own test's; a picture cannot be read here.)
notice_window=""
find_notice() { notice_window=$(xdotool search --name '^quorvane .+' 2>/dev/null | head -1) && [[ -n $notice_window ]]; }
notice_shows() {
    wait_for 60 find_notice || return 1
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$notice_window")"
    wait_for 30 "$screenshot_tool" "$1" "$X" "$Y" "$WIDTH" "$HEIGHT" >/dev/null 2>&1 || return 1
    xdotool windowfocus --sync "$notice_window" key Return 2>/dev/null || true
    closed() { ! xdotool search --name '^quorvane .+' >/dev/null 2>&1; }
    wait_for 30 closed || return 1
}

# ---- Install: the release, unattended as the update page would start it. ----
set +e
timeout 180 "$wine64" "$release" "${switches[@]}" </dev/null >"$work/setup.log" 2>&1
code=$?
set -e
[[ $code == 0 ]] || fail "the release's installer ended with exit code $code"
for file in quorvane.exe uninstall.exe libquorvane_engine.dll data/app.dll platforms/qwindows.dll; do
    [[ -f "$folder/$file" ]] || fail "the installed folder lacks $file"
done
[[ -d "$folder/bin" ]] || fail "the installed folder has no bin folder for the core"
[[ "$(file_version "$folder/quorvane.exe")" == "$version.${version##*.}" ]] ||
    fail "the installed program's version is $(file_version "$folder/quorvane.exe")"
wait_for 10 has_version "$version" ||
    fail "the uninstall entry names version '$(registry_value "$uninstall_key" DisplayVersion)'"
for value in DisplayName:quorvane Publisher:quorvane "DisplayIcon:$folder_windows\\quorvane.exe,0" \
    "UninstallString:\"$folder_windows\\uninstall.exe\"" "InstallLocation:$folder_windows"; do
    wait_for 10 entry_is "${value%%:*}" "${value#*:}" ||
        fail "the uninstall entry's ${value%%:*} is '$(registry_value "$uninstall_key" "${value%%:*}")'"
done
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
# The uninstaller is written at installation; it was signed as the installer was made.
signed "$folder/uninstall.exe"
program_is_release "$folder" "after the installation"
# The release's core, and its version as the core itself gave it while the installer was made.
cmp -s "$core" "$folder/bin/sing-box.exe" || fail "the release did not install its core"
[[ "$(tr -d '\r' <"$folder/bin/sing-box.version")" == 1.10.7 ]] ||
    fail "the core's version file says '$(cat "$folder/bin/sing-box.version")'"

# ---- An upgrade that cannot replace one file is no upgrade: everything stays as it was. ----
# Another program holds the last file the upgrade would replace (Wine keeps Windows' sharing
# rules between its processes), so every file before it has been swapped when the swap fails.
wait_for 120 find_window || fail "the installed program did not start after its installation"
held="tls\qschannelbackend.dll"
hold_started "$folder_windows\\$held"
set +e
timeout 180 "$wine64" "$next" "${switches[@]}" </dev/null >"$work/held-setup.log" 2>&1
code=$?
set -e
hold_release
[[ $code == 6 ]] || fail "the upgrade with a held file ended with exit code $code, not 6"
program_is_release "$folder" "after the upgrade with a held file"
has_version "$version" || fail "the failed upgrade changed the uninstall entry"
wait_for 60 running || fail "the old program was not started again after the failed upgrade"
notice_shows "$screenshots/windows-update-not-finished.png" ||
    fail "the restored program did not say that the update was not finished"
[[ -z "$(registry_value 'HKCU\Software\quorvane' UpdateNotFinished)" ]] ||
    fail "the failed update's mark stayed after the program showed it"
echo "[ wine    ] a running program's files are not locked here: a program holding one file" \
    "stood in for it (and for a virus scanner)"

# ---- Upgrade: the program, started by its installer, signs in and meets the forced update. ----
wait_for 120 find_window || fail "the installed program did not start after its installation"
read_geometry
wait_for 60 shows_blue 215 712 || fail "the sign-in screen did not show"
click 215 561
xdotool type --delay 30 "$email"
click 215 637
xdotool type --delay 30 road-password
click 215 712
wait_for 60 requested 'POST /api/auth/login' || fail "the sign-in never reached the service"
wait_for 60 requested 'GET /api/releases' || fail "the program never asked for the releases"
# The card's filled button "下载并安装", then nothing changing any more.
wait_for 60 shows_blue 60 567 || fail "the forced update page did not show its button"
wait_for 30 settled_shot || fail "the forced update page did not settle"
cp "$work/settle-b.png" "$screenshots/windows-forced-update.png"
first=$(pgrep -f "Programs.quorvane.quorvane\.exe" | head -1)
click 122 567
wait_for 120 requested "GET /api/releases/download/windows" ||
    fail "the program never downloaded the next release"
gone() { ! kill -0 "$first" 2>/dev/null; }
wait_for 60 gone || fail "the program did not end after starting the installer"
wait_for 180 has_version "$next_version" || fail "the next release was not installed"
[[ "$(file_version "$folder/quorvane.exe")" == "$next_version.${next_version##*.}" ]] ||
    fail "after the upgrade the program's version is $(file_version "$folder/quorvane.exe")"
diff -r -x bin -x uninstall.exe "$work/signed-next/program" "$folder" >"$work/upgraded.diff" ||
    fail "the upgraded folder is not the next release: $(head -5 "$work/upgraded.diff")"
# The next release carries no core, so the one in place stays, with its version.
cmp -s "$core" "$folder/bin/sing-box.exe" || fail "the upgrade did not keep the core"
[[ -f "$folder/bin/sing-box.version" ]] || fail "the upgrade removed the core's version file"
wait_for 120 find_window || fail "the upgraded program did not start"
running || fail "the upgraded program does not run"
# The upgraded program passes the gate that forced the upgrade: it restores the sign-in and shows
# the home shell, which registers this computer and offers to connect.
read_geometry
wait_for 120 requested 'POST /api/devices/register' ||
    fail "the upgraded program never reached the home shell (it registered no device)"
wait_for 60 shows_blue 215 636 || fail "the upgraded program does not offer to connect"
# It connects through the core its first installer brought, with nothing copied by hand.
connected() { value_is "$internet_key" ProxyEnable 0x1; }
disconnected() { value_is "$internet_key" ProxyEnable 0x0; }
click 215 662
wait_for 60 connected || fail "the installed program did not connect through its core"
pgrep -f "Programs.quorvane.bin.sing-box\.exe" >/dev/null || fail "no core runs while connected"
click 215 662
wait_for 60 disconnected || fail "the installed program did not disconnect"
[[ -d $settings ]] || fail "the program kept no settings to outlive it"

# ---- Asked to close the way installers ask, the program ends by itself, and comes back. ----
set +e
answer=$("$wine64" "$build/installer/close-program.exe" "$folder_windows\\quorvane.exe" 30000 </dev/null 2>&1)
code=$?
set -e
[[ $code == 0 && $answer == *"close-program: closed"* ]] ||
    fail "the program did not end on request: $answer (exit code $code)"
"$wine64" "$folder/quorvane.exe" </dev/null >/dev/null 2>&1 &
road_pids+=($!)
wait_for 120 find_window || fail "the program did not start again"

# ---- Uninstall, while the program runs. ----
# This copy's start at log-on goes with it; a proxy of someone else's is not its to switch off.
set_value "$run_key" quorvane REG_SZ "\"$folder_windows\\quorvane.exe\" --autostart"
set_value "$internet_key" ProxyServer REG_SZ "proxy.example:8080"
set_value "$internet_key" ProxyEnable REG_DWORD 1
"$wine64" "$folder/uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1 ||
    fail "the uninstaller ended with an error"
removed() { [[ ! -e $folder/quorvane.exe && ! -e $folder/uninstall.exe ]]; }
wait_for 120 removed || fail "the uninstaller did not remove the program"
wait_for 30 bash -c '! pgrep -f "Programs.quorvane.quorvane\.exe" >/dev/null' ||
    fail "the program still runs after its removal"
key_gone() { ! "$wine64" reg query "$uninstall_key" </dev/null >/dev/null 2>&1; }
wait_for 30 key_gone || fail "the uninstall entry is still there"
[[ ! -e $shortcut ]] || fail "the Start-menu shortcut is still there"
cmp -s "$core" "$folder/bin/sing-box.exe" || fail "the uninstaller did not keep the core"
left=$(cd "$folder" && find . -mindepth 1 | sort | tr '\n' ' ')
# The installed release carried no core: the one there is not its to remove.
[[ $left == "./bin ./bin/sing-box.exe ./bin/sing-box.version " ]] || fail "the uninstaller left: $left"
[[ -d $settings ]] || fail "the uninstaller removed the user's settings"
run_gone() { [[ -z "$(registry_value "$run_key" quorvane)" ]]; }
wait_for 30 run_gone || fail "the uninstaller left the start at log-on of the removed copy"
wait_for 10 value_is "$internet_key" ProxyEnable 0x1 ||
    fail "the uninstaller switched off a proxy that was not its program's"

# ---- A full disk: the release on a small disk of its own, then an upgrade that does not fit. ----
# The disk holds the release and a few megabytes; the next release needs room for all of itself
# beside the installed one. The space is checked before the running program is asked to close.
small="$work/small-disk"
mkdir -p "$small"
small_kb=$(($(du -sk "$work/signed-release/program" | cut -f1) + 4096))
if mount -t tmpfs -o "size=${small_kb}k" tmpfs "$small" 2>"$work/mount.log"; then
    ln -sfn "$small" "$WINEPREFIX/dosdevices/q:"
    small_windows='Q:\quorvane'
    small_running() { pgrep -fi 'q:.quorvane.quorvane\.exe' >/dev/null; }
    timeout 180 "$wine64" "$release" "${switches[@]}" "/D=$small_windows" </dev/null \
        >"$work/small-setup.log" 2>&1 || fail "the release did not install on the small disk"
    program_is_release "$small/quorvane" "on the small disk"
    wait_for 120 small_running || fail "the program did not start from the small disk"
    # Its window drawn, so it has read any word left for it before the next installer leaves one.
    wait_for 120 find_window || fail "the program from the small disk showed no window"
    read_geometry
    wait_for 60 settled_shot || fail "the program from the small disk drew no window"
    before=$(pgrep -fi 'q:.quorvane.quorvane\.exe' | head -1)
    set +e
    timeout 180 "$wine64" "$next" "${switches[@]}" "/D=$small_windows" </dev/null \
        >"$work/full-setup.log" 2>&1
    code=$?
    set -e
    [[ $code == 6 ]] || fail "the upgrade on a full disk ended with exit code $code, not 6"
    kill -0 "$before" 2>/dev/null || fail "the upgrade closed the program before it knew the disk was full"
    program_is_release "$small/quorvane" "after the upgrade on a full disk"
    has_version "$version" || fail "the upgrade on a full disk changed the uninstall entry"
    wait_for 10 value_is 'HKCU\Software\quorvane' UpdateNotFinished space ||
        fail "the upgrade on a full disk left no mark that says the disk was full"
    # The program, closed and started again, says why it is still the old one.
    "$wine64" "$build/installer/close-program.exe" "$small_windows\quorvane.exe" 30000 \
        </dev/null >/dev/null 2>&1 || fail "the program on the small disk did not close"
    "$wine64" "$small_windows\\quorvane.exe" </dev/null >/dev/null 2>&1 &
    road_pids+=($!)
    notice_shows "$screenshots/windows-update-disk-full.png" ||
        fail "the program did not say that the update found the disk full"

    # A program ended by force while connected leaves the system proxy on its dead core; its
    # uninstaller switches that off, and leaves the start at log-on of another copy.
    small_pid=$(pgrep -fi 'q:.quorvane.quorvane\.exe' | head -1)
    kill -9 "$small_pid"
    wait_for 30 bash -c "! kill -0 $small_pid 2>/dev/null" || fail "the program did not end"
    other_run='"C:\Other\quorvane\quorvane.exe" --autostart'
    set_value "$run_key" quorvane REG_SZ "$other_run"
    set_value "$internet_key" ProxyServer REG_SZ \
        "http=127.0.0.1:20808;https=127.0.0.1:20808;socks=127.0.0.1:20808"
    set_value "$internet_key" ProxyEnable REG_DWORD 1
    "$wine64" "$small_windows\\uninstall.exe" /S </dev/null >"$work/small-uninstall.log" 2>&1 ||
        fail "the uninstaller on the small disk ended with an error"
    wait_for 120 test ! -e "$small/quorvane/quorvane.exe" ||
        fail "the uninstaller did not remove the program from the small disk"
    wait_for 30 value_is "$internet_key" ProxyEnable 0x0 ||
        fail "the uninstaller left the system proxy on a core that is gone"
    wait_for 30 value_is "$run_key" quorvane "$other_run" ||
        fail "the uninstaller removed another copy's start at log-on"
else
    echo "[ wine    ] no small disk could be mounted here ($(cat "$work/mount.log")):" \
        "the upgrade on a full disk was not run"
fi

# ---- The installer's own pages, as someone at the screen sees them, in Chinese. ----
# Wine draws dialogs in its own fonts, which hold no Chinese; the prefix gets Noto CJK (Debian's
# fonts-noto-cjk) in their place, as a Chinese Windows has its own.
font_substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "宋体" "SimSun"; do
    set_value "$font_substitutes" "$face" REG_SZ "Noto Sans CJK SC"
done
page_window=""
page_title='^quorvane 安装'
find_page() {
    page_window=$(xdotool search --name "$page_title" 2>/dev/null | head -1) && [[ -n $page_window ]]
}
# The page as a picture once it stops changing, kept as $1.
page_shot() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$page_window")"
    page_settled() {
        "$screenshot_tool" "$work/page-a.png" "$X" "$Y" "$WIDTH" "$HEIGHT" >/dev/null 2>&1 &&
            sleep 0.3 &&
            "$screenshot_tool" "$work/page-b.png" "$X" "$Y" "$WIDTH" "$HEIGHT" >/dev/null 2>&1 &&
            # The folder page's field keeps a blinking caret: a few pixels apart is settled.
            { cmp -s "$work/page-a.png" "$work/page-b.png" ||
                "$(dirname "$0")/nearly_same_picture.py" "$work/page-a.png" "$work/page-b.png"; }
    }
    wait_for 30 page_settled || return 1
    cp "$work/page-b.png" "$1"
}
# The next page: a different picture from the one kept as $1.
page_changed() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$page_window")"
    "$screenshot_tool" "$work/page-c.png" "$X" "$Y" "$WIDTH" "$HEIGHT" >/dev/null 2>&1 &&
        ! cmp -s "$work/page-c.png" "$1"
}
# The page's default button ("下一步", "安装", "完成", "卸载", "关闭").
page_enter() { xdotool windowfocus --sync "$page_window" key Return 2>/dev/null || true; }
"$wine64" "$release" '/D=C:\quorvane-by-hand' </dev/null >"$work/by-hand.log" 2>&1 &
by_hand=$!
road_pids+=($by_hand)
wait_for 120 find_page || fail "the installer showed no window"
page_shot "$screenshots/windows-installer-welcome.png" || fail "the installer's first page did not settle"
page_enter
wait_for 60 page_changed "$screenshots/windows-installer-welcome.png" ||
    fail "the installer did not go on from its first page"
page_shot "$screenshots/windows-installer-directory.png" ||
    fail "the installer's folder page did not settle"
page_enter
wait_for 120 test -f "$WINEPREFIX/drive_c/quorvane-by-hand/uninstall.exe" ||
    fail "the installer run by hand installed nothing"
wait_for 60 page_changed "$screenshots/windows-installer-directory.png" ||
    fail "the installer did not go on from its folder page"
# The progress page, done, stays until the user goes on.
page_shot "$screenshots/windows-installer-progress.png" ||
    fail "the installer's progress page did not settle"
page_enter
wait_for 60 page_changed "$screenshots/windows-installer-progress.png" ||
    fail "the installer did not go on from its progress page"
page_shot "$screenshots/windows-installer-finish.png" ||
    fail "the installer's last page did not settle"
# Left without starting the program it offers to start.
kill -9 "$by_hand" 2>/dev/null || true
page_gone() { ! find_page; }
wait_for 60 page_gone || fail "the installer's window stayed after it was ended"

# ---- The uninstaller's own pages, by hand: the confirmation and the progress. ----
page_title='^quorvane 卸载'
"$wine64" 'C:\quorvane-by-hand\uninstall.exe' </dev/null >"$work/uninstall-by-hand.log" 2>&1 &
road_pids+=($!)
wait_for 120 find_page || fail "the uninstaller showed no window"
page_shot "$screenshots/windows-uninstaller-confirm.png" ||
    fail "the uninstaller's first page did not settle"
page_enter
wait_for 120 test ! -e "$WINEPREFIX/drive_c/quorvane-by-hand/quorvane.exe" ||
    fail "the uninstaller run by hand removed nothing"
wait_for 60 page_changed "$screenshots/windows-uninstaller-confirm.png" ||
    fail "the uninstaller did not go on from its first page"
page_shot "$screenshots/windows-uninstaller-progress.png" ||
    fail "the uninstaller's progress page did not settle"
page_enter
wait_for 60 page_gone || fail "the uninstaller did not close from its last page"

echo "installer_road_test: installed $version with its core; an upgrade with a held file and one" \
    "on a full disk left it as it was; upgraded to $next_version from the update page, checked" \
    "as signed by the publisher, and connected through the kept core; uninstalled; the core and" \
    "the settings stayed"
