#!/bin/sh
# Runs a program against a private, unlocked GNOME keyring on the session bus that
# dbus-run-session made for it. Everything lives in a throwaway home folder.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'quorvane-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
set +e
"$@"
exit $?
