#!/usr/bin/env bash
# The update page's check of a downloaded installer, under Wine: a small program signed in each
# way a downloaded installer may come, checked by check-installer.exe (the page's own code) for a
# build that names "quorvane test publisher":
#   signed      by the publisher, under an authority the prefix trusts      runs
#   other       by "someone else", under a trusted authority                refused
#   stranger    by a certificate of the publisher's name, untrusted root    refused
#   unsigned    no signature                                                refused
#   tampered    the publisher's file with one byte changed after signing    refused
#   wrong-sum   the publisher's file against another digest                 refused
# While each file is held, no other program may write, rename or delete it.
#
# Runs in the prefix of the test run (WINEPREFIX and WINEPATH from scripts/test-windows), whose
# trust store gets the two throwaway authorities. Where Wine answers otherwise than Windows, the
# case says so on a "[ wine    ]" line and the rule's table (installer_check_test.cpp) stands in.
set -euo pipefail

while (($#)); do
    case $1 in
        --work) work=$2 ;;
        --source-dir) source_dir=$2 ;;
        --check) check=$2 ;;
        --sample) sample=$2 ;;
        --trust) trust=$2 ;;
        --wine64) wine64=$2 ;;
        *) echo "installer_signature_test: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
fail() { echo "installer_signature_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
make_ca="$source_dir/tests/windows/make_signing_ca.sh"
"$make_ca" "$work/ours" "quorvane test publisher" >/dev/null 2>&1 || fail "no signing authority"
"$make_ca" "$work/other" "someone else" >/dev/null 2>&1 || fail "no second authority"
"$make_ca" "$work/stranger" "quorvane test publisher" >/dev/null 2>&1 || fail "no third authority"
"$wine64" "$trust" "$work/ours/ca.pem" "$work/other/ca.pem" </dev/null >/dev/null 2>&1 ||
    fail "the authorities could not be trusted in the prefix"

sign() {
    osslsigncode sign -pkcs12 "$work/$1/publisher.p12" -readpass "$work/$1/password.txt" \
        -h sha256 -n quorvane -in "$sample" -out "$2" >"$work/sign.log" 2>&1 ||
        fail "$2 could not be signed: $(cat "$work/sign.log")"
}
sign ours "$work/signed.exe"
sign other "$work/other.exe"
sign stranger "$work/stranger.exe"
cp "$sample" "$work/unsigned.exe"
cp "$work/signed.exe" "$work/tampered.exe"
# One byte of the code, well inside what the signature covers.
printf '\x90' | dd of="$work/tampered.exe" bs=1 seek=1100 conv=notrunc status=none
cp "$work/signed.exe" "$work/wrong-sum.exe"

publisher="quorvane test publisher"
# case, what Windows answers (verdict signer digest outcome)
cases=(
    "signed Valid quorvane-test-publisher match run"
    "other Valid someone-else match refused"
    "stranger Untrusted - match refused"
    "unsigned Missing - match refused"
    "tampered Invalid - match refused"
    "wrong-sum Valid quorvane-test-publisher mismatch refused"
)
# The cases whose check Wine cannot show as Windows makes it, each said on a "[ wine    ]" line
# and standing on the rule's table: Wine 8's trust provider verifies the signature and the file's
# digest but not whether the certificate's root is trusted, so a stranger's certificate in the
# publisher's name passes there.
wine_cannot_show=" stranger "
for entry in "${cases[@]}"; do
    read -r name verdict signer digest outcome <<<"$entry"
    file="$work/$name.exe"
    sum=$(sha256sum "$file" | cut -d' ' -f1)
    [[ $name != wrong-sum ]] || sum=$(printf 'other' | sha256sum | cut -d' ' -f1)
    "$wine64" "$check" "$file" "$sum" "$publisher" </dev/null >"$work/$name.out" 2>&1 ||
        fail "check-installer failed on $name: $(cat "$work/$name.out")"
    value() { tr -d '\r' <"$work/$name.out" | sed -n "s/^$1 //p" | tr ' ' '-'; }
    for action in write rename delete; do
        [[ $(value "$action") == refused ]] ||
            fail "$name: another program could $action the held installer"
    done
    got="$(value verdict) $(value signer) $(value digest) $(value outcome)"
    expected="$verdict $signer $digest $outcome"
    echo "$name: $got"
    if [[ $got != "$expected" ]]; then
        [[ $wine_cannot_show == *" $name "* ]] || fail "$name: expected '$expected', got '$got'"
        echo "[ wine    ] installer signature, $name: Windows answers $verdict and refuses it;" \
            "Wine answered '$(value verdict)' (the rule's table covers $verdict)"
    fi
done
echo "installer_signature_test: ${#cases[@]} installers checked through the held handle"
