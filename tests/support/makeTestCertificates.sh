#!/usr/bin/env bash
# Makes the certificates the https tests serve with, into folder $1:
#   authority.pem           a certificate authority made for the tests alone
#   loopback.pem/.key       a server certificate it signed for 127.0.0.1 and localhost
#   otherhost.pem/.key      a server certificate it signed for another host name only
#   stranger.pem            an unrelated authority, which signed none of them
set -euo pipefail
out=$1
openssl=${OPENSSL:-openssl}
mkdir -p "$out"
cd "$out"
key() { "$openssl" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
authority() {
  key "$1.key"
  "$openssl" req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
server() {
  key "$1.key"
  "$openssl" req -new -key "$1.key" -out "$1.csr" -subj "/CN=$2"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$3" > "$1.ext"
  "$openssl" x509 -req -in "$1.csr" -CA authority.pem -CAkey authority.key -CAcreateserial -days 3650 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
authority authority "NimbConv test authority"
authority stranger "NimbConv stranger authority"
server loopback 127.0.0.1 "IP:127.0.0.1,DNS:localhost"
server otherhost updates.example.com "DNS:updates.example.com"
