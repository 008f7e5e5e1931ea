#!/usr/bin/env bash
# package_test.sh <cpack> <build folder> <source folder> <scratch folder>
#
# Packs the build into a .deb and checks what a user gets from it: exactly the program, its
# libraries, the menu entry, the icons, the metadata and the /usr/bin link; a menu entry and
# metadata that their validators accept; no lintian error; and a program that, unpacked into a
# scratch root, starts with a scratch home, draws its first frame and ends with exit code 0.
set -euo pipefail
cpack=$1 build=$2 source=$3 scratch=$4
app_id=com.quorvane.Quorvane

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli lintian readelf; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup"
done

rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$build" && "$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) \
    || { cat "$scratch/cpack.log" >&2; fail "cpack did not make the package"; }
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $deb"

# --- What the package holds ------------------------------------------------------------------
expected=(
    "./opt/quorvane/data/libapp.so"
    "./opt/quorvane/libquorvane_engine.so"
    "./opt/quorvane/quorvane"
    "./usr/bin/quorvane -> /opt/quorvane/quorvane"
    "./usr/share/applications/$app_id.desktop"
    "./usr/share/doc/quorvane/changelog.gz"
    "./usr/share/doc/quorvane/copyright"
)
for size in 16 22 24 32 48 64 128 256 512; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
expected+=("./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    "./usr/share/metainfo/$app_id.metainfo.xml")
# Everything but the folders, as "path" or "path -> target".
dpkg -c "$deb" | tee "$scratch/contents.txt" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' \
    | LC_ALL=C sort >"$scratch/files.txt"
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$scratch/expected.txt"
diff -u "$scratch/expected.txt" "$scratch/files.txt" \
    || fail "the package holds other files than the program, its libraries and its desktop files"
# Folders only on the way to those files: nothing else of the build (tests, tools) rides along.
if grep -E '^d' "$scratch/contents.txt" | grep -vE ' \./(opt|usr)/' ; then
    fail "unexpected folders in the package"
fi

# Dependencies come from the binaries: the Qt libraries the program links must be among them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6network6 libc6; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed"
done
[[ $(dpkg-deb -f "$deb" Version) == 1.0.22 ]] || fail "version is not 1.0.22"
[[ $(dpkg-deb -f "$deb" Section) == net ]] || fail "section is not net"

# --- Unpacked into a scratch root ------------------------------------------------------------
root=$scratch/root
dpkg -x "$deb" "$root"
program=$root/opt/quorvane/quorvane

desktop-file-validate "$root/usr/share/applications/$app_id.desktop" \
    || fail "desktop-file-validate rejects the menu entry"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app_id.metainfo.xml" \
    || fail "appstreamcli rejects the metadata"
grep -q '^Categories=Network;$' "$root/usr/share/applications/$app_id.desktop" \
    || fail "the menu entry is not in the Network category"
grep -q "^Icon=$app_id$" "$root/usr/share/applications/$app_id.desktop" \
    || fail "the menu entry names another icon"
grep -q '^Name\[zh_CN\]=' "$root/usr/share/applications/$app_id.desktop" \
    || fail "the menu entry has no Chinese name"
grep -q '<release version="1.0.22"' "$root/usr/share/metainfo/$app_id.metainfo.xml" \
    || fail "the metadata has no release 1.0.22"
grep -q '<screenshot type="default">' "$root/usr/share/metainfo/$app_id.metainfo.xml" \
    || fail "the metadata has no screenshot"
[[ $(readlink "$root/usr/bin/quorvane") == /opt/quorvane/quorvane ]] \
    || fail "/usr/bin/quorvane does not point at /opt/quorvane/quorvane"

# The installed binaries find their libraries relative to themselves, never in this build folder.
# (The sanitizers' own metadata names source and build paths, so the files' text is not searched.)
runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
[[ $(runpath "$program") == '$ORIGIN' ]] || fail "program search path: $(runpath "$program")"
[[ $(runpath "$root/opt/quorvane/data/libapp.so") == '$ORIGIN/..' ]] \
    || fail "application library search path: $(runpath "$root/opt/quorvane/data/libapp.so")"

# Started offscreen with nothing of this machine's user: a scratch home, scratch XDG folders and
# GNOME proxy settings in a key file there. The program closes itself after its first frame.
home=$scratch/home
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
status=0
env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" GSETTINGS_BACKEND=keyfile \
    QT_QPA_PLATFORM=offscreen QUORVANE_EXIT_AFTER_FIRST_FRAME=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    timeout 300 "$program" || status=$?
[[ $status -eq 0 ]] || fail "the unpacked program ended with $status (124: it never closed after a first frame)"
[[ -d $home/data/quorvane ]] || fail "the unpacked program never ran the application"

# --- lintian ---------------------------------------------------------------------------------
suppressed=$(grep -v '^\s*#' "$source/packaging/linux/lintian-suppressed-tags" | awk 'NF' | paste -sd, -)
lintian --fail-on error --suppress-tags "$suppressed" "$deb" || fail "lintian reports errors"

echo "package check passed"
