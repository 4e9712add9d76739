#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.txt of the release to standard output: the version and the
# licence texts of everything linked into tavimeroraw.dll, opener.exe and tavimero-check.exe,
# taken from the sources that scripts/build-libraw.sh built from (Debian's source packages,
# and LibRaw's upstream release while Debian serves none of it) and from the copyright files
# of the installed MinGW-w64 toolchain.
#   scripts/third-party-notices.sh RELEASE-VERSION DEPENDENCY-ROOT [SOURCE-OFFER]
# DEPENDENCY-ROOT is the build's LibRaw folder (its "versions" file names the source
# packages, or LibRaw's upstream tarball); their tarballs are read from the download cache
# beside it.
set -euo pipefail
release="${1:?usage: third-party-notices.sh RELEASE-VERSION DEPENDENCY-ROOT}"
deps="${2:?usage: third-party-notices.sh RELEASE-VERSION DEPENDENCY-ROOT}"
offer=${3:-"the LibRaw source archive of the release"}
downloads="$(dirname "$deps")/debian-sources"

# The Debian version of a source package, as the dependency build recorded it.
version_of() { sed -n "s/^$1 //p" "$deps/versions"; }
upstream_of() { local v=${1#*:}; echo "${v%-*}"; }
# One file of a package's original tarball, by its path below the top folder.
from_tarball() {  # package version path
  local tarball
  tarball=$(compgen -G "$downloads/${1}_$(upstream_of "$2").orig.tar.*" | grep -v '\.asc$' | head -n 1) ||
    { echo "no source tarball of $1 $2 in $downloads" >&2; exit 1; }
  tar -xOf "$tarball" --wildcards "*/$3"
}
libraw_source=$(version_of libraw-source)
# One file of LibRaw's source, from the tarball that the build took it from.
from_libraw() {  # path
  case "$libraw_source" in
    upstream\ *)
      local name=${libraw_source#upstream }
      tar -xOzf "$(dirname "$deps")/upstream-sources/${name%% *}" --wildcards "*/$1" ;;
    *) from_tarball libraw "$libraw" "$1" ;;
  esac
}
installed() { dpkg-query -W -f='${Version}' "$1"; }
rule() { printf '\n%s\n%s\n\n' "$1" "$(printf '%*s' ${#1} '' | tr ' ' '=')"; }

# The project's decoders that the patches compile into LibRaw, as libraw/sources holds them.
own_decoders="libraw/sources: fast_ljpeg for lossless JPEG, fast_huffman and fast_nikon for
Nikon's lossless NEF, fast_sony for Sony's compressed ARW, fast_fuji for Fujifilm's
compressed RAF, fast_crx for Canon's CRX"

libraw=$(version_of libraw)
jpeg=$(version_of libjpeg-turbo)
zlib=$(version_of zlib)
musl=$(version_of 'musl (math)')
mingw=$(installed mingw-w64-x86-64-dev)
gcc=$(installed gcc-mingw-w64-x86-64-posix-runtime)
for v in libraw jpeg zlib musl; do
  [ -n "${!v}" ] || { echo "no version of $v in $deps/versions" >&2; exit 1; }
done

case "$libraw_source" in
  upstream\ *)
    upstream=${libraw_source#upstream }
    libraw_package="upstream's release $libraw (LibRaw's tag $libraw)"
    libraw_built="LibRaw is built from upstream's release tarball ${upstream%% *} (SHA-256
${upstream#* }) with the patches of this project
(libraw/patches in the project's sources) and the project's own decoders
($own_decoders), compiled into LibRaw, which those patches call: the patched LibRaw does
not build without them. All of it, with the
order of the patches and the recipe of the build, is in $offer."
    libraw_origin="upstream's release tarball ${upstream%% *} of LibRaw $libraw (the tree of
  LibRaw's tag $libraw)" ;;
  *)
    libraw_package="Debian package libraw $libraw"
    libraw_built="LibRaw is built from Debian's source package with Debian's patches, the patches
of this project (libraw/patches in the project's sources) and the project's own decoders
($own_decoders), compiled into LibRaw, which those patches call. All of it is in $offer."
    libraw_origin="Debian's source package libraw $libraw (its original
  tarball and debian/patches)" ;;
esac

cat <<TEXT
Tavimero Photo native layer $release: third-party notices

tavimeroraw.dll, opener.exe and tavimero-check.exe contain, linked statically, the
following software. Each part keeps its own licence, reproduced in full below.

- LibRaw, $libraw_package: CDDL-1.0 (chosen) or LGPL-2.1;
  in tavimeroraw.dll, with this project's patches to it (CDDL-1.0)
- the project's decoders inside LibRaw (libraw/sources), Orvanel: offered in source with
  LibRaw's under the CDDL-1.0 like the patches; in tavimeroraw.dll
- libjpeg-turbo, Debian package $jpeg: IJG, BSD-3-Clause and Zlib; in tavimeroraw.dll
- zlib, Debian package $zlib: Zlib; in tavimeroraw.dll
- musl (its pow, exp, log and cos only), Debian package $musl: MIT; in tavimeroraw.dll
- MinGW-w64 runtime and winpthreads, Debian package mingw-w64 $mingw: ZPL-2.1, MIT and
  the further licences listed in its copyright file; in all three
- libgcc and libstdc++ of GCC, Debian package gcc-mingw-w64 $gcc: GPL-3.0 with
  the GCC Runtime Library Exception 3.1; in all three

$libraw_built

Which of LibRaw's two licences this package takes
--------------------------------------------------

LibRaw is offered under either the GNU Lesser General Public License 2.1 or the Common
Development and Distribution License 1.0. This package takes LibRaw under the CDDL 1.0,
because LibRaw is linked statically into tavimeroraw.dll: under the LGPL 2.1 the
application would have to let its users relink the DLL with a modified LibRaw.

What the CDDL 1.0 asks of an application that ships tavimeroraw.dll:
- Source code of LibRaw (section 3.1): whoever distributes the DLL must make LibRaw's
  source code, with every change made to it, available to those who receive the DLL,
  and tell them how to get it, for example by a link in the application's licence
  notices. That source is $libraw_origin together with the patches in libraw/patches of
  this project and its decoders in libraw/sources; those are LibRaw modifications and are
  themselves under the CDDL 1.0 (section 3.2). $offer holds all of it: offer that
  archive (or a link to it) with the DLL.
- Notices (section 3.3): LibRaw's copyright and licence notices below must stay with it;
  shipping this file beside the DLL does that.
- The application's own licence (sections 3.5 and 3.6): the application, including the
  rest of tavimeroraw.dll, may be distributed under terms of its own, provided those
  terms do not limit the recipients' rights in LibRaw's source code under the CDDL, and
  make clear that any terms differing from the CDDL are offered by the distributor alone.

libjpeg-turbo asks (its IJG licence) that the documentation of a program distributed as
executable code only state: "this software is based in part on the work of the
Independent JPEG Group". The application's documentation or about box should say so.

The GCC Runtime Library Exception lets the application distribute binaries that contain
libgcc and libstdc++ under terms of its own.
TEXT

rule "LibRaw $libraw: COPYRIGHT"
from_libraw COPYRIGHT
rule "LibRaw: LICENSE.CDDL (the licence this package takes)"
from_libraw LICENSE.CDDL
rule "LibRaw: LICENSE.LGPL (the alternative)"
from_libraw LICENSE.LGPL
rule "libjpeg-turbo $jpeg: LICENSE.md"
from_tarball libjpeg-turbo "$jpeg" LICENSE.md
rule "libjpeg-turbo: README.ijg"
from_tarball libjpeg-turbo "$jpeg" README.ijg
rule "zlib $zlib: LICENSE"
from_tarball zlib "$zlib" LICENSE
rule "musl $musl: COPYRIGHT"
from_tarball musl "$musl" COPYRIGHT
rule "MinGW-w64 runtime and winpthreads $mingw (Debian's copyright file)"
cat /usr/share/doc/mingw-w64-x86-64-dev/copyright
rule "libgcc and libstdc++ $gcc (Debian's copyright file, with the GCC Runtime Library Exception)"
cat /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
rule "GNU General Public License version 3 (referred to by the GCC copyright file)"
cat /usr/share/common-licenses/GPL-3
