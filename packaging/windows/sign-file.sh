#!/usr/bin/env bash
# Signs one Windows program file in place with Authenticode (osslsigncode, SHA-256), for
# make-installer.sh and for makensis's !finalize and !uninstfinalize.
#
#   sign-file.sh FILE
#
# The certificate comes from the environment, so that no secret is on a command line:
#   QUORVANE_SIGN_PKCS12          the PKCS#12 file with the code-signing key and its chain
#   QUORVANE_SIGN_PASSWORD_FILE   a file whose first line is that file's password
#   QUORVANE_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (optional): a signature stays
#                                 valid after the certificate expires only when time-stamped
set -euo pipefail
file=${1:?usage: sign-file.sh FILE}
: "${QUORVANE_SIGN_PKCS12:?sign-file: QUORVANE_SIGN_PKCS12 is not set}"
: "${QUORVANE_SIGN_PASSWORD_FILE:?sign-file: QUORVANE_SIGN_PASSWORD_FILE is not set}"

signed=$(mktemp "$file.signed.XXXXXX")
trap 'rm -f "$signed"' EXIT
arguments=(sign -pkcs12 "$QUORVANE_SIGN_PKCS12" -readpass "$QUORVANE_SIGN_PASSWORD_FILE"
    -h sha256 -n quorvane)
if [[ -n ${QUORVANE_SIGN_TIMESTAMP_URL:-} ]]; then
    arguments+=(-ts "$QUORVANE_SIGN_TIMESTAMP_URL")
fi
# osslsigncode will not write over an existing file.
rm -f "$signed"
osslsigncode "${arguments[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1 || {
    echo "sign-file: $file could not be signed: $(cat "$signed.log")" >&2
    rm -f "$signed.log"
    exit 1
}
rm -f "$signed.log"
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
