#!/usr/bin/env bash
# Plain upstream LibRaw, built the way its makers build it: the release tarball as it is (no
# patch of ours, no decoder of ours), LibRaw's own Makefile.dist with its own flags (-O3),
# JPEG support turned on as the makefile's comment says, and the same libjpeg-turbo and
# zlib as the project's host build. This is the library a user would pick instead of ours,
# and the reference of every benchmark and round trip that says "plain LibRaw".
# Cached beside the project's own builds; the folder is printed on the last line.
#   bench/build-plain-libraw.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache_root="${TAVIMERO_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tavimero}"
# The host flavour's libjpeg-turbo and zlib (building it once when needed).
deps=$("$root/scripts/build-libraw.sh" host | tail -n 1)
release=$(sed -n 's/^libraw_release=//p' "$root/scripts/build-libraw.sh")
tarball="$cache_root/upstream-sources/LibRaw-$release.tar.gz"
[ -f "$tarball" ] || { echo "no $tarball (scripts/build-libraw.sh checks and caches it)" >&2; exit 1; }
recipe=$( { cat "$0"; sha256sum "$tarball" "$deps/lib/libjpeg.a" "$deps/lib/libz.a"; g++ --version | head -n 1; } |
  sha256sum | cut -c 1-12)
out="$cache_root/plain-libraw-$release-$recipe"
if [ -f "$out/lib/libraw_r.a" ]; then echo "$out"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work" --strip-components=1
make -C "$work" -f Makefile.dist -j "$(nproc)" lib/libraw_r.a \
  CFLAGS="-O3 -I. -w -DUSE_ZLIB -DUSE_JPEG -I$deps/include" >/dev/null
staging="$out.partial.$$"
mkdir -p "$staging/lib" "$staging/include"
cp "$work/lib/libraw_r.a" "$staging/lib/"
cp -R "$work/libraw" "$staging/include/"
cp "$deps/lib/libjpeg.a" "$deps/lib/libz.a" "$staging/lib/"
cp "$deps"/include/{jpeglib.h,jmorecfg.h,jerror.h,jconfig.h,zlib.h,zconf.h} "$staging/include/"
printf 'libraw %s plain (Makefile.dist, -O3)\n' "$release" > "$staging/versions"
rm -rf "$out"
mv "$staging" "$out"
echo "built plain LibRaw $release" >&2
echo "$out"
