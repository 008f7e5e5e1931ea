#!/usr/bin/env bash
# The Windows installer under Wine, on the roads a user takes: install, upgrade from the update
# page, uninstall.
#
# Two installers are made from this build: the release (this version, packed as it ships) and
# the next release (the same program with the next version in its version resource). The
# reference account service publishes the next one and forces the upgrade. The release's
# installer runs with the update page's five switches in a fresh prefix: the program folder,
# the Start-menu shortcut and the uninstall entry appear, and the program starts by itself on its
# forced update page. The user places a core in bin\ and presses "下载并安装": the program
# downloads and checks the next installer, starts it and ends; the installer puts the next
# version in place, keeps the core, and starts the program again. Then the uninstaller removes
# the program while it runs (closing it the way installers ask) and leaves the core and the
# user's settings.
set -euo pipefail

road=installer_road_test
road_options="source_dir version next_version"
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

# ---- The two installers. ----
make_installer=("$source_dir/packaging/windows/make-installer.sh"
    --closer "$build/installer/close-program.exe")
stage="$work/stage"
cmake --install "$build" --prefix "$stage" --component program >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"
release="$work/quorvane-$version-setup.exe"
"${make_installer[@]}" --program-dir "$stage" --version "$version" \
    --build-number "${version##*.}" --output "$release" >/dev/null 2>"$work/makensis.log" ||
    fail "the release's installer was not made: $(cat "$work/makensis.log")"
echo "[ windows ] installer: $(stat -c %s "$release") bytes ($(du -h "$release" | cut -f1)) for a" \
    "$(du -sh "$stage" | cut -f1) program folder"
cp "$build/next/quorvane.exe" "$stage/quorvane.exe"
next="$work/quorvane-$next_version-setup.exe"
# Only run here, so packed the quick way.
"${make_installer[@]}" --program-dir "$stage" --version "$next_version" \
    --build-number "${next_version##*.}" --output "$next" --quick >/dev/null \
    2>"$work/makensis.log" || fail "the next installer was not made: $(cat "$work/makensis.log")"

# ---- A display, a prefix that trusts the test authority, the service forcing the upgrade. ----
road_start_display 191 240
road_prepare_prefix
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
# The user's core, which no installer brings.
cp "$core" "$folder/bin/sing-box.exe"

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
cmp -s "$core" "$folder/bin/sing-box.exe" || fail "the upgrade did not keep the core"
wait_for 120 find_window || fail "the upgraded program did not start"
running || fail "the upgraded program does not run"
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
[[ $left == "./bin ./bin/sing-box.exe " ]] || fail "the uninstaller left: $left"
[[ -d $settings ]] || fail "the uninstaller removed the user's settings"
echo "installer_road_test: installed $version, upgraded to $next_version from the update page," \
    "uninstalled; the core and the settings stayed"
