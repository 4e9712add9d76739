#!/usr/bin/env bash
# Builds LibRaw with the libjpeg-turbo and zlib that it decodes with, all three static, then
# the project's own LibRaw patches in libraw/patches, in the order of its series file, for
# one flavour:
#   windows    MinGW-w64 cross build for the DLL
#   host       gcc build for the Linux library, plus LibRaw's raw-identify for the tests
#   sanitize   clang build with AddressSanitizer, UndefinedBehaviorSanitizer and fuzzer
#              coverage, for the sanitizer tests and the fuzzer
# LibRaw is the release named below, from Debian's source package (with Debian's patches)
# once the archive serves it or a newer one, else from upstream's release tarball, checked
# against its SHA-256 before it is unpacked; libjpeg-turbo, zlib and musl's maths come from
# Debian's source packages.
# The windows and host flavours use the same sources and the same options that decide
# pixels, so that both libraries develop a file to the same pixels.
# The result is cached outside the work tree, keyed by the flavour, the LibRaw version and
# a recipe id (this script, the patches, the options and the compiler); the directory is
# printed on the last line of standard output.
#   scripts/build-libraw.sh windows|host|sanitize
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
flavour="${1:?usage: build-libraw.sh windows|host|sanitize}"
cache_root="${TAVIMERO_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tavimero}"
jobs=$(nproc)
# The project's LibRaw patches; another folder (an empty one: plain LibRaw) only to try a
# reproducer against LibRaw without a mend. It is part of the cache key like the patches.
patches="${TAVIMERO_LIBRAW_PATCHES:-$here/../libraw/patches}"
# The project's own decoders that the patches make LibRaw call, compiled into it.
own_sources="$here/../libraw/sources"
# The patches in the order they apply: the series file's, else by name.
patch_series() {
  if [ -f "$patches/series" ]; then
    grep -v -E '^\s*(#|$)' "$patches/series" | sed "s#^#$patches/#"
  else
    compgen -G "$patches/*.patch" | sort || true
  fi
}

# The options that decide floating-point results are the same for both product builds:
# no contraction into fused multiply-adds, SSE2 arithmetic (no x87 excess precision), and
# the same optimisation level, hence the same vectorisation, for the same compiler release.
# -O3, as LibRaw's own Makefile.dist builds it: its colour scaling and interpolation loops
# are vectorised there and not at -O2 (none of them is a reduction, so without
# -ffast-math the order of every floating-point operation, and each result, stays).
pixel_flags="-O3 -ffp-contract=off -mfpmath=sse -msse2"
ahd_level=-O2  # see LibRaw's compilation below
# Stack canaries in LibRaw, libjpeg-turbo, zlib and musl's maths, which read the bytes of
# hostile files or what LibRaw makes of them, as in the project's own code
# (cmake/StackProtector.cmake), in every flavour; the images link the runtime (on Windows the
# project's cmake/stack_guard.c, on Linux glibc's).
guard_flags="-fstack-protector-strong"
case "$flavour" in
  windows)
    cc=x86_64-w64-mingw32-gcc-posix cxx=x86_64-w64-mingw32-g++-posix ar=x86_64-w64-mingw32-ar
    ld=x86_64-w64-mingw32-ld objcopy=x86_64-w64-mingw32-objcopy
    flags="$pixel_flags"
    defines="-DLIBRAW_NODLL"
    jpeg_cmake=(-DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64-x86_64.cmake")
    ;;
  host)
    cc=gcc cxx=g++ ar=ar ld=ld objcopy=objcopy
    # As in Debian's hardened build: a string or memory function that would write past a
    # fixed-size buffer ends the process instead of corrupting memory. LibRaw's functions
    # are linked into the library and hidden there, never interposed: without
    # -fno-semantic-interposition -fPIC would keep GCC from inlining one into another (the
    # CIELab conversion into AHD's loops), as the Windows build and plain LibRaw's do.
    flags="$pixel_flags -fPIC -fno-semantic-interposition -D_FORTIFY_SOURCE=2"
    defines=""
    jpeg_cmake=(-DCMAKE_C_COMPILER=gcc)
    ;;
  sanitize)
    cc=clang cxx=clang++ ar=ar ld=ld objcopy=objcopy
    # -O0: at -O1 clang spends minutes on single LibRaw files under both sanitizers.
    # Left shifts of negative values are everywhere in LibRaw's decoders; GCC and clang
    # define them (two's complement, as C++20 does), so that check stays off for LibRaw.
    ahd_level=""
    flags="-O0 -g -fno-omit-frame-pointer -ffp-contract=off -fPIC -fsanitize=address,undefined -fno-sanitize=shift-base -fno-sanitize-recover=all -fsanitize=fuzzer-no-link"
    defines=""
    jpeg_cmake=(-DCMAKE_C_COMPILER=clang)
    ;;
  *)
    echo "unknown flavour $flavour (windows, host or sanitize)" >&2
    exit 2
    ;;
esac
# Without the canaries (TAVIMERO_LIBRAW_STACK_GUARD=off) only to measure what they cost
# (bench/stack_guard_bench.sh); the flags are part of the cache key.
[ "${TAVIMERO_LIBRAW_STACK_GUARD:-on}" != off ] || guard_flags=""
# LibRaw's raw store cleared when it is allocated: a frame that does not reach every pixel
# (a damaged tile that LibRaw skips) would otherwise leave whatever the heap held there, and
# the same file would develop to other pixels on each run.
defines="$defines -DLIBRAW_CALLOC_RAWSTORE"

# Versions of a source package that apt knows, newest first.
versions_of() { apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V; }
upstream_of() { local v=${1#*:}; echo "${v%-*}"; }
without_epoch() { echo "${1#*:}"; }

# The LibRaw release the project ships: the oldest one whose camera table and fixes it needs.
libraw_release=0.22.2
# Upstream's release, as its tag's tree (git archive of tag 0.22.2, commit
# b93f6e45c194f5df9b02a43b1af9a54b4f41f33f), for as long as Debian's archive serves no
# source of that release or a newer one.
libraw_tarball_name="LibRaw-$libraw_release.tar.gz"
libraw_tarball_sha256=f4dba8dbed6334e55fe1e682e03c157a0dd1b83fdd50300456daf06b774d667a
libraw_tarball_dirs=("${TAVIMERO_DEPS:-}" "$(realpath -m "$here/../../shared/deps")" "$cache_root/upstream-sources")

# Debian's LibRaw versions that are this release or newer, newest first.
mapfile -t libraw_versions < <(versions_of libraw | while read -r v; do
  dpkg --compare-versions "$(upstream_of "$v")" ge "$libraw_release" && echo "$v"; done)

recipe=$( {
  cat "$0"
  patch_series | while read -r p; do cat "$p"; done
  cat "$own_sources"/* 2>/dev/null || true
  [ "$flavour" = windows ] && cat "$here/../cmake/mingw-w64-x86_64.cmake"
  echo "$flags $guard_flags $defines $ahd_level"
  "$cc" --version | head -n 1
  "$cxx" --version | head -n 1
} | sha256sum | cut -c 1-12)
cache_dir() { echo "$cache_root/deps-$flavour-libraw-$(without_epoch "$1")-$recipe"; }
is_built() { [ -f "$(cache_dir "$1")/lib/libraw_r.a" ]; }

# Source packages are downloaded once into the cache and shared by the flavours.
downloads="$cache_root/debian-sources"
mkdir -p "$downloads"
# Some mirrors serve a version's Debian tarball but not its .dsc or its original tarball;
# the original tarball is shared by every Debian revision of one upstream release, so
# gather what each version offers and take the newest version that is complete.
# Prints the version fetched; fails when no version is complete.
fetch() {  # package version...
  local package=$1
  shift
  local v base upstream
  for v in "$@"; do
    base=$(without_epoch "$v")
    upstream=$(upstream_of "$v")
    if ! tarball "${package}_${base}.debian.tar.*" >/dev/null ||
       ! tarball "${package}_${upstream}.orig.tar.*" >/dev/null; then
      (cd "$downloads" && apt-get source --download-only -qq "$package=$v" >/dev/null 2>&1) || true
    fi
    if tarball "${package}_${base}.debian.tar.*" >/dev/null &&
       tarball "${package}_${upstream}.orig.tar.*" >/dev/null; then
      echo "$v"
      return 0
    fi
  done
  return 1
}

# The downloaded tarball of that name pattern, without its signature; fails when none.
tarball() { compgen -G "$downloads/$1" | grep -v '\.asc$' | head -n 1 | grep .; }

# Unpacks a fetched version into a folder and applies Debian's patch series.
unpack() {  # package version folder
  local package=$1 v=$2 folder=$3
  mkdir -p "$folder"
  tar -xf "$(tarball "${package}_$(upstream_of "$v").orig.tar.*")" -C "$folder" --strip-components=1
  tar -xf "$(tarball "${package}_$(without_epoch "$v").debian.tar.*")" -C "$folder"
  if [ -f "$folder/debian/patches/series" ]; then
    { grep -v -E '^\s*(#|$)' "$folder/debian/patches/series" || true; } | while read -r patch _; do
      patch -d "$folder" -p1 -s --no-backup-if-mismatch < "$folder/debian/patches/$patch"
    done
  fi
}

# Debian's source of the release or a newer one, when the archive serves one completely;
# else upstream's tarball of the release.
chosen=""
if [ ${#libraw_versions[@]} -gt 0 ]; then
  if is_built "${libraw_versions[0]}"; then
    cache_dir "${libraw_versions[0]}"
    exit 0
  fi
  chosen=$(fetch libraw "${libraw_versions[@]}") ||
    echo "Debian's LibRaw ${libraw_versions[0]} could not be downloaded; taking upstream's $libraw_release" >&2
fi
if [ -n "$chosen" ] && [ "$chosen" != "${libraw_versions[0]}" ] && is_built "$chosen"; then
  cache_dir "$chosen"
  exit 0
fi
libraw_tarball=""
if [ -z "$chosen" ]; then
  chosen=$libraw_release
  if is_built "$chosen"; then
    cache_dir "$chosen"
    exit 0
  fi
  found=""
  for dir in "${libraw_tarball_dirs[@]}"; do
    if [ -n "$dir" ] && [ -f "$dir/$libraw_tarball_name" ]; then
      found="$dir/$libraw_tarball_name"
      break
    fi
  done
  if [ -z "$found" ]; then
    {
      echo "LibRaw $libraw_release is needed, and Debian's archive serves no source of it or a newer release."
      echo "Put upstream's release $libraw_release (LibRaw's tag $libraw_release, as $libraw_tarball_name,"
      echo "sha256 $libraw_tarball_sha256) into one of:"
      for dir in "${libraw_tarball_dirs[@]}"; do [ -n "$dir" ] && echo "  $dir"; done
      echo "(TAVIMERO_DEPS names a folder of your own)."
    } >&2
    exit 1
  fi
  # Copied into the cache first, so that the bytes checked are the bytes unpacked, and kept
  # there, so that later builds need no copy of their own; checked before any of it is used.
  mkdir -p "$cache_root/upstream-sources"
  libraw_tarball="$cache_root/upstream-sources/$libraw_tarball_name"
  cp "$found" "$libraw_tarball.$$"
  if ! echo "$libraw_tarball_sha256  $libraw_tarball.$$" | sha256sum --check --status; then
    echo "$found is not upstream's LibRaw $libraw_release: its SHA-256 is" \
      "$(sha256sum "$libraw_tarball.$$" | cut -d ' ' -f 1), not $libraw_tarball_sha256" >&2
    rm -f "$libraw_tarball.$$"
    exit 1
  fi
  mv "$libraw_tarball.$$" "$libraw_tarball"
fi
mapfile -t jpeg_versions < <(versions_of libjpeg-turbo)
mapfile -t zlib_versions < <(versions_of zlib)
mapfile -t musl_versions < <(versions_of musl)
jpeg_version=$(fetch libjpeg-turbo "${jpeg_versions[@]}") || { echo "could not download libjpeg-turbo's source package" >&2; exit 1; }
zlib_version=$(fetch zlib "${zlib_versions[@]}") || { echo "could not download zlib's source package" >&2; exit 1; }
musl_version=$(fetch musl "${musl_versions[@]}") || { echo "could not download musl's source package" >&2; exit 1; }

work=$(mktemp -d)
out=$(cache_dir "$chosen")
staging="$out.partial.$$"
trap 'rm -rf "$work" "$staging"' EXIT
mkdir -p "$staging/lib" "$staging/include" "$staging/bin"

# zlib: its library sources compiled directly, as its own makefile would.
unpack zlib "$zlib_version" "$work/zlib"
(
  cd "$work/zlib"
  mkdir obj
  ls ./*.c | grep -v -E '^\./(example|minigzip)' | xargs -P "$jobs" -I{} sh -c \
    'exec '"$cc $flags $guard_flags"' -w -D_LARGEFILE64_SOURCE=1 -c -o obj/$(basename {} .c).o {}'
  $ar crs "$staging/lib/libz.a" obj/*.o
  cp zlib.h zconf.h "$staging/include/"
)

# libjpeg-turbo through its own CMake build, with its SIMD code assembled by nasm.
unpack libjpeg-turbo "$jpeg_version" "$work/jpeg"
cmake -S "$work/jpeg" -B "$work/jpeg-build" -DCMAKE_BUILD_TYPE=Release "${jpeg_cmake[@]}" \
  -DCMAKE_C_FLAGS="$flags $guard_flags" -DCMAKE_INSTALL_PREFIX="$staging" -DCMAKE_INSTALL_LIBDIR=lib \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
cmake --build "$work/jpeg-build" -j "$jobs" --target jpeg-static >/dev/null
cp "$work/jpeg-build/libjpeg.a" "$staging/lib/libjpeg.a"
# nasm names each SIMD object after its source's full path in this temporary folder; for
# the DLL those names go, so that no build folder reaches its debug file.
[ "$flavour" != windows ] || $objcopy --strip-debug "$staging/lib/libjpeg.a"
cp "$work/jpeg-build/jconfig.h" "$work/jpeg"/{jpeglib.h,jmorecfg.h,jerror.h} "$staging/include/"

# The C library's pow, exp, log and cos differ between glibc (which even picks a variant by
# processor) and MinGW-w64 in the last bits, and LibRaw's pixels depend on them: AHD's
# CIELab cube-root table, pow(x, 1/3) in floats, differs in 48 of its 65536 entries, which
# moves pixels of real camera files. So LibRaw calls musl's implementations instead, built
# from Debian's musl source with musl's own headers into both builds: plain double
# arithmetic, the same code and the same results on both targets.
math_functions="pow exp log cos powf logf"
unpack musl "$musl_version" "$work/musl"
(
  cd "$work/musl"
  mkdir -p obj/include/bits
  # musl's x86-64 types say long for 64 bits; MinGW's long has 32, long long 64 on both.
  sed -f tools/mkalltypes.sed arch/x86_64/bits/alltypes.h.in include/alltypes.h.in |
    sed -E 's/^#define (_Addr|_Int64|_Reg) long$/#define \1 long long/' > obj/include/bits/alltypes.h
  m=src/math
  parts="pow pow_data exp exp_data log log_data logf logf_data powf powf_data exp2f_data cos __cos __sin
         __rem_pio2 __rem_pio2_large __math_oflow __math_uflow __math_xflow __math_invalid __math_divzero
         __math_oflowf __math_uflowf __math_xflowf __math_invalidf __math_divzerof floor scalbn fabs"
  for part in $parts; do
    $cc $flags $guard_flags -std=c99 -ffreestanding -fno-builtin -nostdinc -w -Isrc/include -Isrc/internal -Iobj/include \
      -Iarch/x86_64 -Iarch/generic -Iinclude -c "$m/$part.c" -o "obj/$part.o"
  done
  $ld -r -o obj/musl-math.o obj/*.o
  renames=()
  for f in $math_functions; do renames+=(--redefine-sym "$f=tavimero_musl_$f"); done
  $objcopy "${renames[@]}" obj/musl-math.o
  # Only the renamed entry points stay visible; musl's helpers and tables become local.
  $objcopy -w --keep-global-symbol='tavimero_musl_*' obj/musl-math.o "$work/musl-math.o"
)

# LibRaw: the library's sources as its Makefile.am lists them, thread-safe (each processor
# keeps its decoder state to itself) and without OpenMP, with JPEG and deflate support.
if [ -n "$libraw_tarball" ]; then
  mkdir -p "$work/libraw"
  tar -xzf "$libraw_tarball" -C "$work/libraw" --strip-components=1
else
  unpack libraw "$chosen" "$work/libraw"
fi
cp "$own_sources"/* "$work/libraw/src/decoders/"
# A patch that does not apply stops the build: a LibRaw without one of its mends would
# pass for the patched one.
while read -r patch; do
  if ! patch -d "$work/libraw" -p1 -s --no-backup-if-mismatch --dry-run < "$patch" >/dev/null; then
    echo "the patch $(basename "$patch") does not apply to LibRaw $chosen" >&2
    exit 1
  fi
  patch -d "$work/libraw" -p1 -s --no-backup-if-mismatch < "$patch"
done < <(patch_series)
(
  cd "$work/libraw"
  sources=$(sed -n '/^lib_libraw_a_SOURCES/,/^\s*$/p' Makefile.am | sed 's/lib_libraw_a_SOURCES *=//; s/\\//g' |
            tr -s ' \t' '\n' | grep '\.cpp$')
  sources="$sources"$'\n'"$(cd "$own_sources" && ls ./*.cpp | sed 's#^\./#src/decoders/#')"
  mkdir obj
  # AHD at -O2: its homogeneity map, vectorised at -O3, takes 8 % longer on a camera file
  # (CPU time of the whole development, with fewer instructions); the same in both product
  # builds, and no floating-point operation changes with it.
  echo "$sources" | xargs -P "$jobs" -I{} sh -c \
    'o=obj/$(echo "{}" | tr / _ | sed "s/\.cpp$/.o/"); level=; [ "{}" != src/demosaic/ahd_demosaic.cpp ] || level='"$ahd_level"'; exec '"$cxx $flags $guard_flags $defines"' $level -c -w -pthread -DUSE_JPEG -DUSE_ZLIB -I. -I'"$staging"'/include -o "$o" "{}"'
  renames=()
  for f in $math_functions; do renames+=(--redefine-sym "$f=tavimero_musl_$f"); done
  for o in obj/*.o; do $objcopy "${renames[@]}" "$o"; done
  $ar crs "$staging/lib/libraw_r.a" obj/*.o "$work/musl-math.o"
  cp -R libraw "$staging/include/"
  if [ "$flavour" = host ]; then
    $cxx $flags $guard_flags -w -pthread -I. -o "$staging/bin/raw-identify" samples/raw-identify.cpp \
      "$staging/lib/libraw_r.a" "$staging/lib/libjpeg.a" "$staging/lib/libz.a" -lm
  fi
)
if [ -n "$libraw_tarball" ]; then
  libraw_source="upstream $libraw_tarball_name $libraw_tarball_sha256"
else
  libraw_source=debian
fi
printf 'libraw %s\nlibraw-source %s\nlibjpeg-turbo %s\nzlib %s\nmusl (math) %s\nflags %s %s %s\n' "$chosen" \
  "$libraw_source" "$jpeg_version" "$zlib_version" "$musl_version" "$flags" "$guard_flags" "$defines" > "$staging/versions"
rm -rf "$out"
mv "$staging" "$out"
echo "built LibRaw $chosen with libjpeg-turbo $jpeg_version and zlib $zlib_version ($flavour)" >&2
echo "$out"
