#!/bin/sh
# make_cert.sh DIR: a self-signed certificate for localhost and 127.0.0.1, made fresh for each
# test run. Writes DIR/cert.pem (also the CA file clients trust) and DIR/key.pem.
set -eu
dir=$1
mkdir -p "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
chmod 644 "$dir/cert.pem"
chmod 600 "$dir/key.pem"
