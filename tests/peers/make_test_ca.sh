#!/usr/bin/env bash
# make_test_ca.sh DIR — a throw-away CA and a server certificate for 127.0.0.1 and localhost.
# Writes DIR/ca.pem, DIR/server.pem (leaf then CA) and DIR/server.key. Tests point
# SSL_CERT_FILE at DIR/ca.pem so our own TLS code trusts the peer with full verification.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tellvane Test CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr >/dev/null 2>&1
cat > server.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.crt >/dev/null 2>&1
cat server.crt ca.pem > server.pem
rm -f server.csr server.ext ca.srl
