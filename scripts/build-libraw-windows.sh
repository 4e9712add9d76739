#!/usr/bin/env bash
# Builds the thread-safe static LibRaw for Windows x86-64 from Debian's LibRaw source
# package (with Debian's patches applied), using the MinGW-w64 cross compiler.
# The result is cached outside the work tree, keyed by the Debian version, and the
# cache directory is printed on the last line of standard output.
set -euo pipefail

cache_root="${TAVIMERO_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tavimero}"
cxx=x86_64-w64-mingw32-g++-posix
ar=x86_64-w64-mingw32-ar
jobs=$(nproc)

# Versions of the source package that apt knows, newest first.
mapfile -t versions < <(apt-cache showsrc libraw 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V)
[ ${#versions[@]} -gt 0 ] || { echo "no LibRaw source package is known to apt" >&2; exit 1; }
newest=${versions[0]}

for v in "${versions[@]}"; do
  if [ -f "$cache_root/libraw-mingw-$v/lib/libraw_r.a" ]; then
    [ "$v" = "$newest" ] || echo "using cached LibRaw $v (newest known is $newest)" >&2
    echo "$cache_root/libraw-mingw-$v"
    exit 0
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Some mirrors serve a version's Debian tarball but not its .dsc or the original
# tarball; the original tarball is shared by every Debian revision of one upstream
# release, so gather what each version offers and use the newest complete set.
for v in "${versions[@]}"; do
  apt-get source --download-only -qq "libraw=$v" >/dev/null 2>&1 || true
done
chosen=""
for v in "${versions[@]}"; do
  upstream=${v%-*}
  if [ -f "libraw_${v}.debian.tar.xz" ] && [ -f "libraw_${upstream}.orig.tar.gz" ]; then
    chosen=$v
    break
  fi
done
[ -n "$chosen" ] || { echo "could not download LibRaw's source package" >&2; ls -l >&2; exit 1; }
upstream=${chosen%-*}

mkdir src
tar -xzf "libraw_${upstream}.orig.tar.gz" -C src --strip-components=1
tar -xJf "libraw_${chosen}.debian.tar.xz" -C src
if [ -f src/debian/patches/series ]; then
  grep -v -E '^\s*(#|$)' src/debian/patches/series | while read -r patch _; do
    patch -d src -p1 -s --no-backup-if-mismatch < "src/debian/patches/$patch"
  done
fi

cd src
sources=$(sed -n '/^lib_libraw_a_SOURCES/,/^\s*$/p' Makefile.am | sed 's/lib_libraw_a_SOURCES *=//; s/\\//g' | tr -s ' \t' '\n' | grep '\.cpp$')
mkdir -p obj
# Without LIBRAW_NOTHREADS each processor keeps its decoder state to itself, which
# is what makes the library safe for calls that overlap on many threads.
echo "$sources" | xargs -P "$jobs" -I{} sh -c \
  'o=obj/$(echo "{}" | tr / _ | sed "s/\.cpp$/.o/"); exec '"$cxx"' -c -O2 -w -pthread -DLIBRAW_NODLL -I. -o "$o" "{}"'
out="$cache_root/libraw-mingw-$chosen"
staging="$out.partial.$$"
mkdir -p "$staging/lib" "$staging/include"
$ar crs "$staging/lib/libraw_r.a" obj/*.o
cp -R libraw "$staging/include/"
rm -rf "$out"
mv "$staging" "$out"
echo "built LibRaw $chosen for Windows" >&2
echo "$out"
