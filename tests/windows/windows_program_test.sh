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

while (($#)); do
    case $1 in
        --build) build=$2 ;;
        --work) work=$2 ;;
        --screenshots) screenshots=$2 ;;
        --service) service=$2 ;;
        --port) port=$2 ;;
        --certs) certs=$2 ;;
        --core) core=$2 ;;
        --trust) trust=$2 ;;
        --wine) wine64=$2 ;;
        --wineserver) wineserver=$2 ;;
        --screenshot-tool) screenshot_tool=$2 ;;
        *) echo "windows_program_test: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

fail() {
    echo "windows_program_test: $*" >&2
    echo "windows_program_test: the logs and pictures of this run are in ${work:-?}" >&2
    if [[ -n ${work:-} && -s $work/service.log ]]; then
        echo "windows_program_test: the account service's last requests:" >&2
        tail -n 15 "$work/service.log" >&2
    fi
    exit 1
}

# Into a network namespace of our own (as root, or as root of a new user namespace), once.
if [[ -z ${QUORVANE_ROAD_NAMESPACE:-} ]]; then
    export QUORVANE_ROAD_NAMESPACE=1
    original=("$0" --build "$build" --work "$work" --screenshots "$screenshots"
        --service "$service" --port "$port" --certs "$certs" --core "$core" --trust "$trust"
        --wine "$wine64" --wineserver "$wineserver" --screenshot-tool "$screenshot_tool")
    if unshare --net true 2>/dev/null; then
        exec unshare --net bash "${original[@]}"
    elif unshare --user --map-root-user --net true 2>/dev/null; then
        exec unshare --user --map-root-user --net bash "${original[@]}"
    fi
    echo "windows_program_test: no network namespace here; using the machine's loopback" >&2
else
    ip link set lo up || fail "cannot bring up loopback in the test's network namespace"
fi

rm -rf "$work"
mkdir -p "$work" "$screenshots"
pids=()
xvfb=""
cleanup() {
    set +e
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    WINEPREFIX="$work/prefix" "$wineserver" -k >/dev/null 2>&1
    # A console host can outlive the server's end; it is found by the prefix in its environment.
    for entry in /proc/[0-9]*; do
        # Wine's own processes only (a Windows program or Wine's loader and server).
        grep -qaE '\.exe|wine' "$entry/cmdline" 2>/dev/null || continue
        if tr '\0' '\n' <"$entry/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$work/prefix"; then
            kill -9 "${entry#/proc/}" 2>/dev/null
        fi
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    if [[ -n $xvfb ]]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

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

# ---- A display of our own. ----
display_number=""
for candidate in $(seq 141 190); do
    if [[ ! -e /tmp/.X11-unix/X$candidate && ! -e /tmp/.X$candidate-lock ]]; then
        display_number=$candidate
        break
    fi
done
[[ -n $display_number ]] || fail "no free X display number"
Xvfb ":$display_number" -screen 0 640x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
wait_for 20 test -e "/tmp/.X11-unix/X$display_number" || fail "Xvfb did not start"
export DISPLAY=":$display_number"

# ---- A fresh Wine prefix that trusts the test certificate authority. ----
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_QPA_PLATFORM WAYLAND_DISPLAY
timeout 300 "$wine64" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
    fail "wineboot failed"
timeout 120 "$wine64" "$trust" </dev/null >/dev/null 2>&1 ||
    fail "the test certificate authority could not be trusted in the prefix"

registry_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
registry_value() {
    "$wine64" reg query "$registry_key" /v "$1" </dev/null 2>/dev/null |
        sed -n "s/^ *$1 \+REG_[A-Z_]\+ \+\(.*\)$/\1/p" | tr -d '\r'
}

# ---- The reference account service with demo data, over HTTPS. ----
"$service" serve --db "$work/service.db" --host 127.0.0.1 --port "$port" \
    --cert "$certs/server.pem" --key "$certs/server-key.pem" --seed-demo \
    --demo-password road-password --fast-password-hash \
    >"$work/service.out" 2>"$work/service.log" &
pids+=($!)
wait_for 30 grep -qs '^listening on ' "$work/service.out" ||
    fail "the account service did not start: $(cat "$work/service.log")"
email=$(sed -n 's/^demo account \(\S*\) password .*/\1/p' "$work/service.out" | head -1)
[[ -n $email ]] || fail "the account service named no demo account"
requested() { grep -q "$1" "$work/service.log"; }
# Whether the core of this run's folder runs (other tests start cores of the same name elsewhere).
core_pattern="$(basename "$work").quorvane.bin.sing-box\.exe"
core_runs() { pgrep -f "$core_pattern" >/dev/null; }

# ---- The program. ----
# Wine names every module it loads on standard error with +loaddll; nothing else is traced.
WINEDEBUG=-all,+loaddll "$wine64" "$folder/quorvane.exe" </dev/null >"$work/program.out" \
    2>"$work/program.err" &
program=$!
pids+=("$program")

window=""
find_window() { window=$(xdotool search --name '^quorvane$' 2>/dev/null | head -1) && [[ -n $window ]]; }
wait_for 120 find_window || fail "the program's window did not appear"
# Where the window's content is: Wine may draw a frame of its own around it (there is no window
# manager), so it is found from the window's outer size and the content's known size.
read_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    border=$(((WIDTH - 430) / 2))
    left=$((X + border))
    top=$((Y + HEIGHT - 860 - border))
}
read_geometry
((WIDTH >= 430 && HEIGHT >= 860)) || fail "the window is ${WIDTH}x${HEIGHT}, smaller than its content"
click() {
    xdotool mousemove --sync $((left + $1)) $((top + $2)) click 1
}
shot() { "$screenshot_tool" "$1" "$left" "$top" 430 860 >/dev/null 2>&1; }
# The same picture twice in a row: the window has finished painting.
settled_shot() {
    shot "$work/settle-a.png" && sleep 0.3 && shot "$work/settle-b.png" &&
        cmp -s "$work/settle-a.png" "$work/settle-b.png"
}

# The colour of one pixel of a picture, as "R G B".
pixel() {
    python3 - "$@" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
width, height = struct.unpack(">II", data[16:24])
idat, at = b"", 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + size]
    at += 12 + size
raw = zlib.decompress(idat)
x, y = int(sys.argv[2]), int(sys.argv[3])
start = y * (1 + 3 * width) + 1 + 3 * x
print(*raw[start:start + 3])
PY
}
# Whether the point of the window's content shows the theme's blue (the filled buttons).
shows_blue() {
    shot "$work/probe.png" || return 1
    local r g b
    read -r r g b < <(pixel "$work/probe.png" "$1" "$2")
    ((b > 200 && r < 120))
}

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

proxy_enable() { [[ "$(registry_value ProxyEnable)" == "$1" ]]; }
# The round button of the connect page, once it offers to connect: its power sign turns blue when
# the device is registered and the host has answered.
wait_for 60 shows_blue 215 636 || fail "the connect button never became ready"
click 215 662
wait_for 60 proxy_enable 0x1 || fail "connecting did not switch the system proxy on"
server=$(registry_value ProxyServer)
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
