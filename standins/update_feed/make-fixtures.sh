#!/usr/bin/env bash
# Makes the update feed stand-in's throwaway material in DIR: a test CA and a server
# certificate for 127.0.0.1 and localhost (openssl), two minisign key pairs without password
# ("feed" signs the packages, "other" is a stranger), a package of random bytes and its
# signatures (prehashed, legacy, and by the other key). Prints nothing on success.
#   make-fixtures.sh DIR
set -euo pipefail
dir=${1:?usage: make-fixtures.sh DIR}
mkdir -p "$dir"
cd "$dir"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=vora update feed test CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null

minisign -G -W -f -p feed.pub -s feed.key >/dev/null
minisign -G -W -f -p other.pub -s other.key >/dev/null

# It starts like a Windows executable, so the installer hand-over can take it too.
{ printf 'MZ'; head -c 299998 /dev/urandom; } > package.bin
minisign -S -s feed.key -m package.bin -x package.sig -t "vora update package" >/dev/null
minisign -S -l -s feed.key -m package.bin -x package.legacy.sig -t "vora update package" >/dev/null
minisign -S -s other.key -m package.bin -x package.other.sig -t "vora update package" >/dev/null

# The updater's key setting: base64 of the public-key file.
base64 -w0 feed.pub > feed.pub.setting
