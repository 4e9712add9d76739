#!/usr/bin/env bash
# Signs Windows binaries in place with Authenticode (SHA-256), through osslsigncode, with
# the certificate and private key that the environment names:
#   SIGNING_CERT                PEM or DER certificate (chain) of the signer
#   SIGNING_KEY                 its private key (PEM or DER)
#   SIGNING_KEY_PASSWORD_FILE   optional: a file holding the key's password
#   SOURCE_DATE_EPOCH           optional: the signing time (Unix time), so that a release
#                               signed twice gives the same bytes
#   scripts/sign.sh FILE...
# The key and its password are only read by osslsigncode; nothing of them is printed.
set -euo pipefail
: "${SIGNING_CERT:?SIGNING_CERT names no certificate}"
: "${SIGNING_KEY:?SIGNING_KEY names no private key}"
options=(-certs "$SIGNING_CERT" -key "$SIGNING_KEY" -h sha256 -n "Tavimero Photo")
[ -z "${SIGNING_KEY_PASSWORD_FILE:-}" ] || options+=(-readpass "$SIGNING_KEY_PASSWORD_FILE")
[ -z "${SOURCE_DATE_EPOCH:-}" ] || options+=(-time "$SOURCE_DATE_EPOCH")

for file in "$@"; do
  signed="$file.signing"
  rm -f "$signed"
  if ! osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >/dev/null; then
    rm -f "$signed"
    echo "sign.sh: could not sign $file" >&2
    exit 1
  fi
  mv "$signed" "$file"
  echo "signed $(basename "$file")"
done
