#!/bin/sh
# Regenerates the test CA and the server certificate for 127.0.0.1 and localhost.
# Valid from 2000-01-01 to 2099-12-31, so neither a slow nor a fast clock rejects them.
set -eu
cd "$(dirname "$0")"
rm -rf ca-work && mkdir ca-work && touch ca-work/index.txt && echo 1000 > ca-work/serial
openssl req -new -newkey rsa:2048 -nodes -keyout ca-key.pem -out ca-work/ca.csr -config ca.cnf
openssl ca -batch -selfsign -config ca.cnf -keyfile ca-key.pem -in ca-work/ca.csr -out ca.pem \
    -startdate 20000101000000Z -enddate 20991231235959Z -extensions ca_ext -notext
openssl req -new -newkey rsa:2048 -nodes -keyout server-key.pem -out ca-work/server.csr \
    -config server.cnf
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca-key.pem -in ca-work/server.csr \
    -out server.pem -startdate 20000101000000Z -enddate 20991231235959Z -extensions server_ext \
    -notext
rm -rf ca-work
openssl verify -CAfile ca.pem server.pem
