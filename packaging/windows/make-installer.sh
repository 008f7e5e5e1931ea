#!/usr/bin/env bash
# Builds the Windows installer from a program folder with makensis (quorvane.nsi).
#
#   make-installer.sh --program-dir DIR --closer close-program.exe --version 1.0.22
#                     --build-number 22 --output quorvane-1.0.22-setup.exe [--quick] [--sign]
#                     [--core sing-box.exe]
#
# The folder is the one `cmake --install --component program` lays out; its bin\ must be empty.
# --quick packs with zlib instead of LZMA: a third of the time for a third more size, for tests
# that build installers only to run them.
#
# --core carries a proxy core: it is installed as bin\sing-box.exe, where the program starts it,
# with bin\sing-box.version beside it holding the version the core gives for `sing-box version`
# (read here under Wine: the wine64 of QUORVANE_WINE64 or Debian's, in WINEPREFIX when set, else
# in a throwaway prefix). An upgrade replaces the installed core only when its installer carries
# one; without --core the core the user placed in bin\ stays.
#
# --sign signs with Authenticode (sign-file.sh, whose environment names the certificate): the
# program's own files (quorvane.exe, libquorvane_engine.dll, data\app.dll; the Qt and MinGW
# libraries are their makers'), the closer, the uninstaller and the installer. The program folder
# given is left as it is; the signed copies go into the installer, and with --signed-copies DIR
# they are also kept there (DIR/program, DIR/close-program.exe) for the record and for checks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

quick=0
sign=0
while (($#)); do
    case $1 in
        --program-dir) program_dir=$2; shift ;;
        --closer) closer=$2; shift ;;
        --version) version=$2; shift ;;
        --build-number) build_number=$2; shift ;;
        --output) output=$2; shift ;;
        --quick) quick=1 ;;
        --sign) sign=1 ;;
        --signed-copies) signed_copies=$2; shift ;;
        --core) core=$2; shift ;;
        *) echo "make-installer: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
for name in program_dir closer version build_number output; do
    [[ -n ${!name:-} ]] || { echo "make-installer: --${name//_/-} is missing" >&2; exit 2; }
done
[[ -f $program_dir/quorvane.exe ]] || { echo "make-installer: no quorvane.exe in $program_dir" >&2; exit 1; }
if [[ -d $program_dir/bin && -n "$(ls -A "$program_dir/bin")" ]]; then
    echo "make-installer: $program_dir/bin is not empty; give the core with --core" >&2
    exit 1
fi
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-installer: version $version is not X.Y.Z" >&2; exit 2; }

program_dir=$(cd "$program_dir" && pwd)
[[ -f $closer ]] || { echo "make-installer: no closer at $closer" >&2; exit 1; }
closer=$(cd "$(dirname "$closer")" && pwd)/$(basename "$closer")
mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The version line of a Windows core, read by running it under Wine: "sing-box version 1.10.7"
# gives 1.10.7.
core_version() {
    local wine64=${QUORVANE_WINE64:-} candidate output
    if [[ -z $wine64 ]]; then
        for candidate in /usr/lib/wine/wine64 /usr/lib/x86_64-linux-gnu/wine/wine64 \
            /usr/libexec/wine/wine64 "$(command -v wine64 || true)"; do
            if [[ -n $candidate && -x $candidate ]]; then
                wine64=$candidate
                break
            fi
        done
    fi
    [[ -n $wine64 ]] || { echo "make-installer: no wine64 to ask the core its version" >&2; return 1; }
    if [[ -z ${WINEPREFIX:-} ]]; then
        export WINEPREFIX="$work/wineprefix" WINEARCH=win64
    fi
    output=$(WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 "$wine64" "$1" version \
        </dev/null 2>/dev/null | tr -d '\r' | head -1) || true
    [[ $output =~ ^sing-box\ version\ ([^[:space:]]+)$ ]] || {
        echo "make-installer: $1 gave no version ('$output' for 'sing-box version')" >&2
        return 1
    }
    echo "${BASH_REMATCH[1]}"
}

if [[ -n ${core:-} ]]; then
    [[ -f $core ]] || { echo "make-installer: no core at $core" >&2; exit 1; }
    core_release=$(core_version "$core") || exit 1
    echo "make-installer: carrying the core sing-box $core_release" >&2
fi
# The program folder given is never changed: what the installer carries besides it (the signed
# files, the core) goes into a copy.
if ((sign)) || [[ -n ${core:-} ]]; then
    copies=${signed_copies:-$work/signed}
    rm -rf "$copies/program"
    mkdir -p "$copies"
    cp -a "$program_dir" "$copies/program"
    program_dir=$(cd "$copies/program" && pwd)
fi
if [[ -n ${core:-} ]]; then
    mkdir -p "$program_dir/bin"
    cp "$core" "$program_dir/bin/sing-box.exe"
    printf '%s\r\n' "$core_release" >"$program_dir/bin/sing-box.version"
fi

sign_options=()
if ((sign)); then
    [[ -n ${QUORVANE_SIGN_PKCS12:-} && -n ${QUORVANE_SIGN_PASSWORD_FILE:-} ]] || {
        echo "make-installer: --sign needs QUORVANE_SIGN_PKCS12 and QUORVANE_SIGN_PASSWORD_FILE" >&2
        exit 2
    }
    rm -f "$copies/close-program.exe"
    for file in quorvane.exe libquorvane_engine.dll data/app.dll; do
        [[ -f $program_dir/$file ]] || { echo "make-installer: no $file to sign" >&2; exit 1; }
        "$here/sign-file.sh" "$program_dir/$file"
    done
    cp "$closer" "$copies/close-program.exe"
    closer=$(cd "$copies" && pwd)/close-program.exe
    "$here/sign-file.sh" "$closer"
    sign_options=("-DSIGN_COMMAND=$here/sign-file.sh")
else
    echo "make-installer: no certificate given, so nothing is signed" >&2
fi

# What the uninstaller removes: exactly the files of the folder, then their folders when empty,
# deepest first.
files_nsh="$work/files.nsh"
(
    cd "$program_dir"
    find . -type f | sed 's#^\./##' | LC_ALL=C sort | while IFS= read -r file; do
        printf 'Delete "$INSTDIR\\%s"\n' "${file//\//\\}"
    done
    find . -mindepth 1 -type d ! -name bin | sed 's#^\./##' | LC_ALL=C sort -r | while IFS= read -r dir; do
        printf 'RMDir "$INSTDIR\\%s"\n' "${dir//\//\\}"
    done
) >"$files_nsh"

# The same files and folders for the installer, which unpacks the release beside the installed one
# and then swaps it in file by file (quorvane.nsi), and the space that needs on the disk: every
# file rounded up to whole 4 KiB clusters, and a megabyte for the uninstaller and the folders.
# bin\ is among the folders: a carried core is swapped in like every other file.
files_list_nsh="$work/files-list.nsh"
required_kb=1024
(
    cd "$program_dir"
    echo '!macro ForEachProgramFolder ACTION'
    find . -mindepth 1 -type d | sed 's#^\./##' | LC_ALL=C sort | while IFS= read -r dir; do
        printf '    !insertmacro ${ACTION} "%s"\n' "${dir//\//\\}"
    done
    echo '!macroend'
    echo '!macro ForEachProgramFile ACTION'
    find . -type f | sed 's#^\./##' | LC_ALL=C sort | while IFS= read -r file; do
        printf '    !insertmacro ${ACTION} "%s"\n' "${file//\//\\}"
    done
    echo '!macroend'
) >"$files_list_nsh"
while IFS= read -r size; do
    required_kb=$((required_kb + (size + 4095) / 4096 * 4))
done < <(find "$program_dir" -type f -printf '%s\n')

script="$work/quorvane.nsi"
cp "$here/quorvane.nsi" "$script"
if ((quick)); then
    sed -i 's#^SetCompressor /SOLID lzma$#SetCompressor zlib#' "$script"
fi

makensis -V2 -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DBUILD_NUMBER=$build_number" \
    "-DPROGRAM_DIR=$program_dir" "-DFILES_NSH=$files_nsh" \
    "-DFILES_LIST_NSH=$files_list_nsh" "-DREQUIRED_KB=$required_kb" \
    "-DCLOSER=$closer" "-DICON=$here/../../host/platform/windows/quorvane.ico" \
    "-DOUTFILE=$output" "${sign_options[@]}" "$script" >&2
echo "$output"
