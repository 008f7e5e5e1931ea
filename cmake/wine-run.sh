#!/usr/bin/env bash
# Runs a cross-built test program under Wine (the arguments: the Wine loader, the program, its
# arguments) with its output going through a file, and passes that output and the program's exit
# code on.
#
# Every Wine process inherits its creator's standard error, and some outlive the program that
# started them: a core's console host (conhost.exe) may linger after the core is killed. Given
# CTest's own pipe, such a process would keep CTest waiting for the end of the output until the
# test's time limit, long after the program passed; a file it may keep open as long as it likes.
set -u
out=$(mktemp "${TMPDIR:-/tmp}/quorvane-wine-run.XXXXXX") || exit 1
err=$(mktemp "${TMPDIR:-/tmp}/quorvane-wine-run.XXXXXX") || exit 1
"$@" >"$out" 2>"$err" </dev/null
code=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit "$code"
