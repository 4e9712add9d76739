#!/usr/bin/env bash
# Signs copies of the shipped binaries through scripts/sign.sh with a throwaway
# self-signed certificate, and checks each signature with osslsigncode's verifier: the
# signed file verifies against the certificate, the unsigned one and a signed one with a
# changed byte do not. The key lives in a temporary folder that is removed on every exit.
#   signing_test.sh SOURCE-DIR BINARY...
set -euo pipefail
source_dir="${1:?usage: signing_test.sh SOURCE-DIR BINARY...}"
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 700 "$scratch"

openssl req -x509 -newkey rsa:3072 -sha256 -nodes -days 2 -subj "/CN=Tavimero signing test" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null

verifies() { osslsigncode verify -in "$1" -CAfile "$scratch/cert.pem" >"$scratch/verify.log" 2>&1; }
failed=0
for binary in "$@"; do
  name=$(basename "$binary")
  cp "$binary" "$scratch/$name"
  if verifies "$scratch/$name"; then
    echo "FAIL: $name verifies before it is signed"; failed=1
  fi
  SIGNING_CERT="$scratch/cert.pem" SIGNING_KEY="$scratch/key.pem" "$source_dir/scripts/sign.sh" "$scratch/$name"
  if verifies "$scratch/$name" && grep -q "Signature verification: ok" "$scratch/verify.log"; then
    echo "ok: $name is signed and verifies"
  else
    echo "FAIL: $name does not verify after signing"; cat "$scratch/verify.log"; failed=1
  fi
  # A byte of the code changed after signing must break the signature.
  cp "$scratch/$name" "$scratch/changed-$name"
  printf '\x90' | dd of="$scratch/changed-$name" bs=1 seek=4096 conv=notrunc status=none
  if verifies "$scratch/changed-$name"; then
    echo "FAIL: $name still verifies with a changed byte"; failed=1
  fi
done
exit $failed
