#!/usr/bin/env bash
# Makes a throwaway certificate authority and a code-signing certificate it issued, for tests that
# sign the Windows program and check the signatures:
#
#   make_signing_ca.sh DIR [PUBLISHER]
#
# DIR receives ca.pem (the authority), publisher.p12 (the signing key with its certificate and
# the authority, protected by the password in password.txt) and publisher.pem. The publisher's
# common name is PUBLISHER (default "quorvane test publisher"). Valid for two days: nothing made
# here should outlive the test run.
set -euo pipefail
dir=${1:?usage: make_signing_ca.sh DIR [PUBLISHER]}
publisher=${2:-quorvane test publisher}
mkdir -p "$dir"
cd "$dir"
umask 077
openssl rand -hex 16 >password.txt
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca-key.pem -out ca.pem -days 2 \
    -subj "/CN=quorvane test signing root" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout publisher-key.pem -out publisher.csr \
    -subj "/CN=$publisher/O=quorvane" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" \
    "authorityKeyIdentifier=keyid" >publisher.ext
openssl x509 -req -in publisher.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial \
    -out publisher.pem -days 2 -extfile publisher.ext 2>/dev/null
openssl pkcs12 -export -inkey publisher-key.pem -in publisher.pem -certfile ca.pem \
    -out publisher.p12 -passout file:password.txt
rm -f publisher.csr publisher.ext ca.srl
