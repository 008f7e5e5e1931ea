#!/usr/bin/env bash
# Builds the Windows installer from a program folder with makensis (quorvane.nsi).
#
#   make-installer.sh --program-dir DIR --closer close-program.exe --version 1.0.22
#                     --build-number 22 --output quorvane-1.0.22-setup.exe [--quick]
#
# The folder is the one `cmake --install --component program` lays out; its bin\ must be empty
# (the core is the user's). --quick packs with zlib instead of LZMA: a third of the time for a
# third more size, for tests that build installers only to run them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

quick=0
while (($#)); do
    case $1 in
        --program-dir) program_dir=$2; shift ;;
        --closer) closer=$2; shift ;;
        --version) version=$2; shift ;;
        --build-number) build_number=$2; shift ;;
        --output) output=$2; shift ;;
        --quick) quick=1 ;;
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

script="$work/quorvane.nsi"
cp "$here/quorvane.nsi" "$script"
if ((quick)); then
    sed -i 's#^SetCompressor /SOLID lzma$#SetCompressor zlib#' "$script"
fi

makensis -V2 -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DBUILD_NUMBER=$build_number" \
    "-DPROGRAM_DIR=$program_dir" "-DFILES_NSH=$files_nsh" \
    "-DCLOSER=$closer" "-DICON=$here/../../host/platform/windows/quorvane.ico" \
    "-DOUTFILE=$output" "$script" >&2
echo "$output"
