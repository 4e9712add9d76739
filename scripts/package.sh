#!/usr/bin/env bash
# Builds the release from a committed tree: the Windows binaries, then everything that
# scripts/assemble-package.sh lays out in build/dist (the archive for the installer, its
# symbols, LibRaw's source offer, the Maven repository of the Java declarations and the
# SBOM, each archive with a .sha256 beside it). Two runs on the same commit give the same
# bytes, wherever the clone lies. A tree with uncommitted changes is refused, since its
# binaries would name a commit that is not what they were built from; --allow-dirty builds
# it anyway, its version string then ending in ".dirty". With SIGNING_CERT and SIGNING_KEY
# set (see scripts/sign.sh), the three binaries are signed with Authenticode before the
# checksums are taken.
#   scripts/package.sh [--allow-dirty]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
allow_dirty=0
for argument in "$@"; do
  case "$argument" in
    --allow-dirty) allow_dirty=1 ;;
    *) echo "usage: scripts/package.sh [--allow-dirty]" >&2; exit 2 ;;
  esac
done
if [ -n "${SIGNING_CERT:-}${SIGNING_KEY:-}" ] && { [ -z "${SIGNING_CERT:-}" ] || [ -z "${SIGNING_KEY:-}" ]; }; then
  echo "package.sh: set both SIGNING_CERT and SIGNING_KEY to sign, or neither" >&2
  exit 1
fi
if [ $allow_dirty = 0 ]; then
  if ! changes=$(git status --porcelain 2>/dev/null); then
    echo "package.sh: not a git clone, so the commit that the binaries would name is unknown; --allow-dirty packages it anyway" >&2
    exit 1
  fi
  if [ -n "$changes" ]; then
    echo "package.sh: the tree has uncommitted changes; commit them, or package with --allow-dirty:" >&2
    echo "$changes" | head -n 20 >&2
    exit 1
  fi
fi

scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build build/windows -j "$(nproc)" --target tavimeroraw opener tavimero-check tavimero-check-jar >/dev/null
scripts/assemble-package.sh build/windows build/dist
