#!/usr/bin/env bash
# Builds the Windows installer from a program folder with makensis (quorvane.nsi).
#
#   make-installer.sh --program-dir DIR --closer close-program.exe --version 1.0.22
#                     --build-number 22 --output quorvane-1.0.22-setup.exe [--quick] [--sign]
#
# The folder is the one `cmake --install --component program` lays out; its bin\ must be empty
# (the core is the user's). --quick packs with zlib instead of LZMA: a third of the time for a
# third more size, for tests that build installers only to run them.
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
        *) echo "make-installer: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
for name in program_dir closer version build_number output; do
    [[ -n ${!name:-} ]] || { echo "make-installer: --${name//_/-} is missing" >&2; exit 2; }
done
[[ -f $program_dir/quorvane.exe ]] || { echo "make-installer: no quorvane.exe in $program_dir" >&2; exit 1; }
if [[ -d $program_dir/bin && -n "$(ls -A "$program_dir/bin")" ]]; then
    echo "make-installer: $program_dir/bin is not empty; the core is not shipped" >&2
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

sign_options=()
if ((sign)); then
    [[ -n ${QUORVANE_SIGN_PKCS12:-} && -n ${QUORVANE_SIGN_PASSWORD_FILE:-} ]] || {
        echo "make-installer: --sign needs QUORVANE_SIGN_PKCS12 and QUORVANE_SIGN_PASSWORD_FILE" >&2
        exit 2
    }
    copies=${signed_copies:-$work/signed}
    rm -rf "$copies/program" "$copies/close-program.exe"
    mkdir -p "$copies"
    cp -a "$program_dir" "$copies/program"
    program_dir=$(cd "$copies/program" && pwd)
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
files_list_nsh="$work/files-list.nsh"
required_kb=1024
(
    cd "$program_dir"
    echo '!macro ForEachProgramFolder ACTION'
    find . -mindepth 1 -type d ! -name bin | sed 's#^\./##' | LC_ALL=C sort | while IFS= read -r dir; do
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
