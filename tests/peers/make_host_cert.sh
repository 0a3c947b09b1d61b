#!/usr/bin/env bash
# make_host_cert.sh CADIR NAME OUT — a leaf certificate for the host NAME only, signed by the
# throw-away CA that make_test_ca.sh left in CADIR. Writes OUT.pem (leaf then CA) and OUT.key.
# Lets a test present a trusted certificate that names the wrong host.
set -euo pipefail
cadir=$1
name=$2
out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -newkey rsa:2048 -nodes -subj "/CN=$name" -keyout "$out.key" -out "$work/leaf.csr" \
  >/dev/null 2>&1
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n' \
  "$name" > "$work/leaf.ext"
openssl x509 -req -in "$work/leaf.csr" -CA "$cadir/ca.pem" -CAkey "$cadir/ca.key" \
  -CAcreateserial -CAserial "$work/ca.srl" -days 2 -extfile "$work/leaf.ext" -out "$work/leaf.crt" \
  >/dev/null 2>&1
cat "$work/leaf.crt" "$cadir/ca.pem" > "$out.pem"
