# What the roads of the Windows program under Wine share (sourced by windows_program_test.sh and
# installer_road_test.sh): a network namespace of their own, a display, a fresh Wine prefix that
# trusts the test certificate authority, the reference account service over HTTPS, and the
# window's geometry, clicks and pictures.
#
# The sourcing script sets `road` (its name for messages) and `road_options` (the options it
# takes, beside the common ones), then calls road_parse_options "$@".

road_common_options="build work screenshots service port certs core trust wine64 wineserver
    screenshot_tool"
road_arguments=()

# Every option is "--name value" and sets the variable of that name (dashes become underscores).
road_parse_options() {
    road_arguments=("$@")
    local name
    while (($#)); do
        name=${1#--}
        name=${name//-/_}
        if [[ $1 != --* || $# -lt 2 || " $road_common_options $road_options " != *[[:space:]]$name[[:space:]]* ]]; then
            echo "$road: unknown option $1" >&2
            exit 2
        fi
        printf -v "$name" '%s' "$2"
        shift 2
    done
    for name in $road_common_options $road_options; do
        [[ -n ${!name:-} ]] || { echo "$road: --${name//_/-} is missing" >&2; exit 2; }
    done
}

fail() {
    echo "$road: $*" >&2
    # What the window showed at that moment.
    if [[ -n ${left:-} ]]; then
        shot "$work/failure.png" || true
    fi
    echo "$road: the logs and pictures of this run are in ${work:-?}" >&2
    if [[ -n ${work:-} && -s $work/service.log ]]; then
        echo "$road: the account service's last requests:" >&2
        tail -n 15 "$work/service.log" >&2
    fi
    exit 1
}

# Runs the script again inside a network namespace of its own (as root, or as root of a new user
# namespace), once, so the service's fixed port (the address is built into the program) meets no
# other program on this machine and nothing of the run can reach beyond loopback (and in a mount
# namespace, so what it mounts is its own and goes with it). Call with the
# script's own path.
road_enter_namespace() {
    if [[ -z ${QUORVANE_ROAD_NAMESPACE:-} ]]; then
        export QUORVANE_ROAD_NAMESPACE=1
        # A mount namespace as well: a road may mount a small disk of its own.
        if unshare --net --mount true 2>/dev/null; then
            exec unshare --net --mount bash "$1" "${road_arguments[@]}"
        elif unshare --user --map-root-user --net --mount true 2>/dev/null; then
            exec unshare --user --map-root-user --net --mount bash "$1" "${road_arguments[@]}"
        fi
        echo "$road: no network namespace here; using the machine's loopback" >&2
    else
        ip link set lo up || fail "cannot bring up loopback in the test's network namespace"
    fi
}

road_pids=()
road_xvfb=""
road_cleanup() {
    set +e
    for pid in "${road_pids[@]}"; do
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
    for pid in "${road_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    if [[ -n $road_xvfb ]]; then
        kill "$road_xvfb" 2>/dev/null
        wait "$road_xvfb" 2>/dev/null
    fi
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

# A display of the run's own, from the display numbers $1 to $2.
road_start_display() {
    local display_number="" candidate
    for candidate in $(seq "$1" "$2"); do
        if [[ ! -e /tmp/.X11-unix/X$candidate && ! -e /tmp/.X$candidate-lock ]]; then
            display_number=$candidate
            break
        fi
    done
    [[ -n $display_number ]] || fail "no free X display number"
    Xvfb ":$display_number" -screen 0 640x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    road_xvfb=$!
    wait_for 20 test -e "/tmp/.X11-unix/X$display_number" || fail "Xvfb did not start"
    export DISPLAY=":$display_number"
}

# A fresh Wine prefix in the work folder that trusts the test certificate authority.
road_prepare_prefix() {
    export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset WINEPATH QT_QPA_PLATFORM WAYLAND_DISPLAY
    timeout 300 "$wine64" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 ||
        fail "wineboot failed"
    timeout 120 "$wine64" "$trust" </dev/null >/dev/null 2>&1 ||
        fail "the test certificate authority could not be trusted in the prefix"
}

# The reference account service with demo data over HTTPS, with the further serve options given;
# sets `email` to a demo account's address (password road-password).
road_start_service() {
    "$service" serve --db "$work/service.db" --host 127.0.0.1 --port "$port" \
        --cert "$certs/server.pem" --key "$certs/server-key.pem" --seed-demo \
        --demo-password road-password --fast-password-hash "$@" \
        >"$work/service.out" 2>"$work/service.log" &
    road_pids+=($!)
    wait_for 30 grep -qs '^listening on ' "$work/service.out" ||
        fail "the account service did not start: $(cat "$work/service.log")"
    email=$(sed -n 's/^demo account \(\S*\) password .*/\1/p' "$work/service.out" | head -1)
    [[ -n $email ]] || fail "the account service named no demo account"
}
requested() { grep -q "$1" "$work/service.log"; }

registry_value() {
    "$wine64" reg query "$1" /v "$2" </dev/null 2>/dev/null |
        sed -n "s/^ *$2 \+REG_[A-Z_]\+ \+\(.*\)$/\1/p" | tr -d '\r'
}

# The program's window (title "quorvane") and where its 430x860 content is: Wine may draw a frame
# of its own around it (there is no window manager), so the content is found from the window's
# outer size and the content's known size.
window=""
find_window() { window=$(xdotool search --name '^quorvane$' 2>/dev/null | head -1) && [[ -n $window ]]; }
read_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    border=$(((WIDTH - 430) / 2))
    left=$((X + border))
    top=$((Y + HEIGHT - 860 - border))
    ((WIDTH >= 430 && HEIGHT >= 860)) || fail "the window is ${WIDTH}x${HEIGHT}, smaller than its content"
}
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
