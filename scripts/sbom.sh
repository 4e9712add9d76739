#!/usr/bin/env bash
# Writes the release's software bill of materials (CycloneDX 1.5, JSON) to standard output:
# the shipped binaries and jar, and every component inside them, each with its version,
# licence (SPDX) and SHA-256: LibRaw as upstream's tarball (or Debian's source), each of its
# patches and the project's decoders compiled into it, the Debian source packages of
# libjpeg-turbo, zlib and musl, and the MinGW-w64 and GCC runtime archives that were linked.
#   scripts/sbom.sh BUILD-VERSION DEPENDENCY-ROOT STAGE-FOLDER SOURCE-OFFER-ZIP
set -euo pipefail
usage="usage: sbom.sh BUILD-VERSION DEPENDENCY-ROOT STAGE-FOLDER SOURCE-OFFER-ZIP"
build_version="${1:?$usage}" deps="${2:?$usage}" stage="${3:?$usage}" offer="${4:?$usage}"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
downloads="$(dirname "$deps")/debian-sources"
version_of() { sed -n "s/^$1 //p" "$deps/versions"; }
sha() { sha256sum "$1" | cut -d' ' -f1; }
installed() { dpkg-query -W -f='${Version}' "$1"; }
orig_tarball() {  # package version
  local v=${2#*:}
  compgen -G "$downloads/${1}_${v%-*}.orig.tar.*" | grep -v '\.asc$' | head -n 1
}

entries=()
# One component: bom-ref type name version licence-expression sha256 purl description
component() {
  entries+=("$(printf '    {"bom-ref": "%s", "type": "%s", "name": "%s", "version": "%s",\n     "licenses": [{"expression": "%s"}],\n     "hashes": [{"alg": "SHA-256", "content": "%s"}],\n     "purl": "%s", "description": "%s"}' "$@")")
}
own="LicenseRef-Orvanel"
release=${build_version%+*}; release=${release%.*}
component tavimeroraw.dll file tavimeroraw.dll "$build_version" "$own" "$(sha "$stage/bin/tavimeroraw.dll")" \
  "pkg:generic/orvanel/tavimeroraw@$build_version" "the JNI library (bin/)"
component opener.exe file opener.exe "$build_version" "$own" "$(sha "$stage/bin/opener.exe")" \
  "pkg:generic/orvanel/opener@$build_version" "the open-request forwarder (bin/)"
component tavimero-check.exe file tavimero-check.exe "$build_version" "$own" "$(sha "$stage/tools/tavimero-check.exe")" \
  "pkg:generic/orvanel/tavimero-check@$build_version" "the field check (tools/)"
component tavimero-native.jar library tavimero-native "$release" "$own" "$(sha "$stage/java/tavimero-native-$release.jar")" \
  "pkg:maven/orvanel.tavimero/tavimero-native@$release" "the Java declarations (java/)"

libraw=$(version_of libraw)
libraw_source=$(version_of libraw-source)
case "$libraw_source" in
  upstream\ *) read -r _ tarball tarball_sha <<<"$libraw_source"
    component libraw library LibRaw "$libraw" "CDDL-1.0 OR LGPL-2.1-only" "$tarball_sha" \
      "pkg:generic/libraw@$libraw" "upstream's release tarball $tarball, taken under the CDDL-1.0; patched, in tavimeroraw.dll" ;;
  *) component libraw library LibRaw "$libraw" "CDDL-1.0 OR LGPL-2.1-only" "$(sha "$(orig_tarball libraw "$libraw")")" \
      "pkg:deb/debian/libraw@$libraw?arch=source" "Debian's source package, taken under the CDDL-1.0; patched, in tavimeroraw.dll" ;;
esac
while read -r patch; do
  component "libraw-patch:$patch" file "libraw/patches/$patch" "$build_version" "CDDL-1.0" \
    "$(sha "$root/libraw/patches/$patch")" "pkg:generic/orvanel/libraw-patches@$build_version#$patch" \
    "a LibRaw patch of this project, applied in the order of libraw/patches/series"
done < <(grep -v -E '^\s*(#|$)' "$root/libraw/patches/series")
for source in "$root"/libraw/sources/*; do
  component "libraw-source:$(basename "$source")" file "libraw/sources/$(basename "$source")" "$build_version" "CDDL-1.0" \
    "$(sha "$source")" "pkg:generic/orvanel/libraw-sources@$build_version#$(basename "$source")" \
    "a source of the project's decoders, compiled into LibRaw"
done
component libraw-source-offer file "$(basename "$offer")" "$build_version" "CDDL-1.0" "$(sha "$offer")" \
  "pkg:generic/orvanel/libraw-source@$build_version" "LibRaw's complete source as built: tarball, patches, decoders, recipe"
for package in libjpeg-turbo zlib musl; do
  key=$package; [ $package = musl ] && key='musl (math)'
  v=$(version_of "$key")
  case $package in
    libjpeg-turbo) licence="IJG AND BSD-3-Clause AND Zlib" what="JPEG decoding inside LibRaw" ;;
    zlib) licence="Zlib" what="deflate decoding inside LibRaw" ;;
    musl) licence="MIT" what="pow, exp, log and cos only, for LibRaw" ;;
  esac
  component "$package" library "$package" "$v" "$licence" "$(sha "$(orig_tarball "$package" "$v")")" \
    "pkg:deb/debian/$package@$v?arch=source" "Debian's source package (original tarball hashed); $what; in tavimeroraw.dll"
done
# The runtime archives that the linker took, from the installed cross toolchain.
cxx=x86_64-w64-mingw32-g++-posix
mingw=$(installed mingw-w64-x86-64-dev) gcc=$(installed gcc-mingw-w64-x86-64-posix-runtime)
for archive in libstdc++.a libgcc.a libgcc_eh.a libwinpthread.a libmingwex.a libmingw32.a; do
  path=$("$cxx" -print-file-name="$archive")
  case $archive in
    libstdc++.a|libgcc.a|libgcc_eh.a) v=$gcc licence="GPL-3.0-or-later WITH GCC-exception-3.1" package=gcc-mingw-w64 ;;
    libwinpthread.a) v=$mingw licence="MIT AND BSD-3-Clause" package=mingw-w64 ;;
    *) v=$mingw licence="ZPL-2.1" package=mingw-w64 ;;
  esac
  component "runtime:$archive" library "$archive" "$v" "$licence" "$(sha "$path")" \
    "pkg:deb/debian/$package@$v" "linked statically into all three binaries"
done

hashes=$(printf '%s\n' "${entries[@]}" | sha256sum | cut -c1-32)
serial="${hashes:0:8}-${hashes:8:4}-5${hashes:13:3}-a${hashes:17:3}-${hashes:20:12}"
timestamp=$(date -u -d "@${SOURCE_DATE_EPOCH:-315532800}" +%Y-%m-%dT%H:%M:%SZ)
cat <<JSON
{
  "bomFormat": "CycloneDX",
  "specVersion": "1.5",
  "serialNumber": "urn:uuid:$serial",
  "version": 1,
  "metadata": {
    "timestamp": "$timestamp",
    "component": {"bom-ref": "tavimero-native", "type": "application", "name": "tavimero-native",
                  "version": "$build_version", "supplier": {"name": "Orvanel"},
                  "description": "Tavimero Photo native layer, Windows x64"}
  },
  "components": [
$(IFS=$'\n'; printf '%s' "${entries[0]}"; for entry in "${entries[@]:1}"; do printf ',\n%s' "$entry"; done)
  ],
  "dependencies": [
    {"ref": "tavimero-native", "dependsOn": ["tavimeroraw.dll", "opener.exe", "tavimero-check.exe", "tavimero-native.jar"]},
    {"ref": "tavimeroraw.dll", "dependsOn": ["libraw", "libjpeg-turbo", "zlib", "musl", "runtime:libstdc++.a", "runtime:libgcc.a", "runtime:libgcc_eh.a", "runtime:libwinpthread.a", "runtime:libmingwex.a", "runtime:libmingw32.a"]},
    {"ref": "libraw", "dependsOn": [$(grep -v -E '^\s*(#|$)' "$root/libraw/patches/series" | sed 's/.*/"libraw-patch:&"/' | paste -sd, -), $(for s in "$root"/libraw/sources/*; do printf '"libraw-source:%s",' "$(basename "$s")"; done | sed 's/,$//')]}
  ]
}
JSON
