#!/usr/bin/env bash
# A throwaway code-signing identity for the tests, made here (nothing is fetched):
#   test-signer.sh FOLDER
# writes FOLDER/ca.pem (the authority), FOLDER/signer.pfx (a code-signing certificate it issued and
# its key, under a password of the run's own, in FOLDER/password, readable by this user only) and
# FOLDER/other.pem (an authority that issued nothing: a signature must not verify against it).
set -euo pipefail
folder=$1
mkdir -p "$folder"
cd "$folder"
(umask 077 && printf 'throwaway-%s-%s' "$RANDOM" "$RANDOM" >password)
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Tolvane Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Tolvane Test Signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile signer.ext \
  -out signer.pem 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.pfx -passout file:password
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj "/CN=Other CA" 2>/dev/null
rm -f ca.key signer.key signer.csr signer.ext other.key ca.srl
