#!/usr/bin/env bash
# The installed Windows program under Wine, as a user meets it: `cmake --install` of the build
# lays out the program folder, the cross-built stand-in core goes to bin\sing-box.exe, and
# quorvane.exe runs in a fresh Wine prefix on a display of its own against the reference account
# service (a Linux process on loopback, over HTTPS with the test certificate authority trusted).
# The user signs in by typing into the window, waits for the connect page, presses the button
# (the registry then says ProxyEnable 1 and our ProxyServer), presses it again (ProxyEnable 0),
# and closes the window: the program ends with exit code 0 and leaves no core behind. Pictures
# of the sign-in screen and the connected page go to the screenshots folder, taken from the Wine
# window.
#
# Everything runs in a network namespace of its own when the system allows one, so the service's
# fixed port (the address is built into the program) meets no other program on this machine,
# and nothing of the run can reach beyond loopback.
set -euo pipefail

road=windows_program_test
road_options=""
# shellcheck source=road_support.sh
source "$(dirname "$0")/road_support.sh"
road_parse_options "$@"
road_enter_namespace "$0"

rm -rf "$work"
mkdir -p "$work" "$screenshots"
trap road_cleanup EXIT

# ---- The program folder, as cmake --install lays it out. ----
folder="$work/quorvane"
cmake --install "$build" --prefix "$folder" --component program >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"
for file in quorvane.exe libquorvane_engine.dll data/app.dll platforms/qwindows.dll; do
    [[ -f "$folder/$file" ]] || fail "the installed folder lacks $file"
done
[[ -d "$folder/bin" ]] || fail "the installed folder has no bin folder for the core"
[[ -z "$(ls -A "$folder/bin")" ]] || fail "the installed bin folder is not empty"
size_kb=$(du -sk "$folder" | cut -f1)
echo "[ windows ] installed folder: $((size_kb / 1024)) MB ($size_kb kB), $(find "$folder" -type f | wc -l) files"
cp "$core" "$folder/bin/sing-box.exe"

# ---- A display, a prefix that trusts the test authority, the service. ----
road_start_display 141 190
road_prepare_prefix
registry_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
road_start_service
# Whether the core of this run's folder runs (other tests start cores of the same name elsewhere).
core_pattern="$(basename "$work").quorvane.bin.sing-box\.exe"
core_runs() { pgrep -f "$core_pattern" >/dev/null; }

# ---- The program. ----
# Wine names every module it loads on standard error with +loaddll; nothing else is traced.
WINEDEBUG=-all,+loaddll "$wine64" "$folder/quorvane.exe" </dev/null >"$work/program.out" \
    2>"$work/program.err" &
program=$!
road_pids+=("$program")

wait_for 120 find_window || fail "the program's window did not appear"
read_geometry

# The sign-in screen: its filled button, then nothing changing any more.
wait_for 60 shows_blue 215 712 || fail "the sign-in screen did not show"
wait_for 30 settled_shot || fail "the sign-in screen did not settle"
cp "$work/settle-b.png" "$screenshots/windows-sign-in.png"

# Signing in by hand: the e-mail field, the password field, the button.
click 215 561
xdotool type --delay 30 "$email"
click 215 637
xdotool type --delay 30 road-password
click 215 712
wait_for 60 requested 'POST /api/auth/login' || fail "the sign-in never reached the service"
# The connect page: the first dashboard and the host's readiness.
for path in 'GET /api/me ' 'GET /api/nodes ' 'GET /api/subscription '; do
    wait_for 60 requested "$path" || fail "the signed-in page never asked for ${path% }"
done
wait_for 30 settled_shot || fail "the connect page did not settle"
cp "$work/settle-b.png" "$work/connect-page.png"

proxy_enable() { [[ "$(registry_value "$registry_key" ProxyEnable)" == "$1" ]]; }
# The round button of the connect page, once it offers to connect: its power sign turns blue when
# the device is registered and the host has answered.
wait_for 60 shows_blue 215 636 || fail "the connect button never became ready"
click 215 662
wait_for 60 proxy_enable 0x1 || fail "connecting did not switch the system proxy on"
server=$(registry_value "$registry_key" ProxyServer)
[[ $server == "http=127.0.0.1:20808;https=127.0.0.1:20808;socks=127.0.0.1:20808" ]] ||
    fail "ProxyServer is '$server'"
core_runs || fail "no core runs while connected"
# The connected look may keep moving; then the picture is taken as it is.
wait_for 15 settled_shot || shot "$work/settle-b.png" || fail "no picture of the connected page"
cp "$work/settle-b.png" "$screenshots/windows-connected.png"

click 215 662
wait_for 60 proxy_enable 0x0 || fail "disconnecting did not switch the system proxy off"

# Closing the window as the user does: Alt+F4 to the window that has the focus since the clicks.
xdotool key alt+F4
exited() { ! kill -0 "$program" 2>/dev/null; }
wait_for 30 exited || fail "the program did not end after its window was closed"
set +e
wait "$program"
code=$?
set -e
[[ $code == 0 ]] || fail "the program ended with exit code $code"
! core_runs || fail "a core process outlived the program"

# Every file of the folder was loaded on the way (nothing is shipped that the program never
# uses), and every DLL it loaded from outside Windows' own came from the folder.
# (Wine writes the paths with their backslashes doubled.)
loaded=$(sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' "$work/program.err" | sed 's#\\\+#/#g' | sort -u)
while IFS= read -r file; do
    relative=${file#"$folder"/}
    [[ $relative == bin/sing-box.exe ]] && continue
    [[ $relative == *.exe ]] && continue
    grep -qi "/${relative}$" <<<"$loaded" || fail "the installed $relative was never loaded"
done < <(find "$folder" -type f \( -name '*.dll' -o -name '*.exe' \))
outside=$(grep -i '^Z:/' <<<"$loaded" | grep -vi "^Z:$folder/" || true)
[[ -z $outside ]] || fail "the program loaded modules from outside its folder: $outside"
echo "windows_program_test: signed in, connected, disconnected and closed with exit code 0"
