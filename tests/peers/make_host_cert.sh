#!/usr/bin/env bash
# make_host_cert.sh CADIR NAME OUT [expired] — a leaf certificate for the host NAME only (a
# host name, or an IPv4 address), signed by the throw-away CA that make_test_ca.sh left in
# CADIR. Writes OUT.pem (leaf then CA) and OUT.key. Lets a test present a trusted certificate
# that names the wrong host, or, with "expired", one that was valid from two days ago until
# yesterday.
set -euo pipefail
cadir=$1
name=$2
out=$3
expired=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ $name =~ ^[0-9.]+$ ]]; then alt="IP:$name"; else alt="DNS:$name"; fi
openssl req -newkey rsa:2048 -nodes -subj "/CN=$name" -keyout "$out.key" -out "$work/leaf.csr" \
  >/dev/null 2>&1
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
  "$alt" > "$work/leaf.ext"
if [[ $expired == expired ]]; then
  # openssl x509 starts a certificate now; openssl ca takes any dates, given a database.
  touch "$work/index.txt"
  echo 01 > "$work/serial"
  cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
CNF
  openssl ca -batch -notext -config "$work/ca.cnf" -cert "$cadir/ca.pem" -keyfile "$cadir/ca.key" \
    -in "$work/leaf.csr" -extfile "$work/leaf.ext" -out "$work/leaf.crt" \
    -startdate "$(date -u -d '-2 days' +%Y%m%d%H%M%SZ)" \
    -enddate "$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)" >/dev/null 2>&1
else
  openssl x509 -req -in "$work/leaf.csr" -CA "$cadir/ca.pem" -CAkey "$cadir/ca.key" \
    -CAcreateserial -CAserial "$work/ca.srl" -days 2 -extfile "$work/leaf.ext" \
    -out "$work/leaf.crt" >/dev/null 2>&1
fi
cat "$work/leaf.crt" "$cadir/ca.pem" > "$out.pem"
