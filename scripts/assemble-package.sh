#!/usr/bin/env bash
# Lays out the release from a built Windows tree, into OUTPUT-FOLDER (scripts/package.sh
# builds the tree first and checks that it is committed; the release tests call this on
# their own tree). Each archive gets a .sha256 beside it:
#   tavimero-native-<version>-windows-x64.zip           what the application's installer takes
#     bin/        tavimeroraw.dll, opener.exe: the install set, stripped, signed when asked
#     tools/      the field check, its Java twin and their steps (FIELD-CHECK.txt): not for the installer
#     java/       the jar, its sources and Javadoc, native-methods.txt
#     README.txt, THIRD-PARTY-NOTICES.txt, sbom.cdx.json (CycloneDX), SHA256SUMS
#   tavimero-native-<version>-windows-x64-symbols.zip   the debug files, in the same folders:
#                                                       unzipped over the archive, each lies
#                                                       beside its binary, where debuggers look
#   tavimero-native-<version>-libraw-source.zip         LibRaw's exact source: upstream's
#                                                       tarball, the patches in order, the
#                                                       project's decoder, the recipe
#   tavimero-native-<version>-maven-repository.zip      and the folder maven-repository/: the
#                                                       jar as orvanel.tavimero:tavimero-native,
#                                                       with its pom, sources, Javadoc and checksums
# Every time stamp is the commit's (SOURCE_DATE_EPOCH), so the bytes change only with the
# sources.
#   scripts/assemble-package.sh BUILD-TREE OUTPUT-FOLDER
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=$(realpath "${1:?usage: assemble-package.sh BUILD-TREE OUTPUT-FOLDER}")
dist=$(realpath -m "${2:?usage: assemble-package.sh BUILD-TREE OUTPUT-FOLDER}")
cd "$root"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
build_version=$(cache_value TAVIMERO_VERSION_STRING_OF_BUILD)
deps=$(cache_value TAVIMERO_LIBRAW_ROOT)
objcopy=$(cache_value CMAKE_OBJCOPY)
[ -n "$version" ] && [ -n "$build_version" ] && [ -n "$deps" ] || { echo "assemble-package.sh: $tree is no configured Windows tree" >&2; exit 1; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C

# The coordinates under which Maven and Gradle builds take the jar, and the name of the
# module that it is on a module path ("native" is a Java keyword, so not the jar's name).
group=orvanel.tavimero
artifact=tavimero-native
module=orvanel.tavimero.photo.nativelayer

name="tavimero-native-$version-windows-x64"
symbols_name="$name-symbols"
source_name="tavimero-native-$version-libraw-source"
maven_name="tavimero-native-$version-maven-repository"
work="$dist/work"
stage="$work/archive/$name"
rm -rf "$work" "$dist/maven-repository"
for archive in "$name" "$symbols_name" "$source_name" "$maven_name"; do rm -f "$dist/$archive.zip" "$dist/$archive.zip.sha256"; done
mkdir -p "$stage/bin" "$stage/tools" "$stage/java"
symbols="$work/symbols/$name"

# The binaries without their debug information, each naming its debug file, which goes
# into the symbols archive under the same folder.
split() {  # binary folder
  scripts/split-debug.sh "$objcopy" "$tree/bin/$1" "$stage/$2"
  mkdir -p "$symbols/$2"
  mv "$stage/$2/$1.debug" "$symbols/$2/"
}
split tavimeroraw.dll bin
split opener.exe bin
split tavimero-check.exe tools
# The field check's Java twin beside it: a tool of the first run, not part of the install set.
cp "$tree/bin/tavimero-check.jar" "$stage/tools/"

if [ -n "${SIGNING_CERT:-}" ]; then
  scripts/sign.sh "$stage/bin/tavimeroraw.dll" "$stage/bin/opener.exe" "$stage/tools/tavimero-check.exe"
else
  echo "The package is UNSIGNED: set SIGNING_CERT and SIGNING_KEY to sign tavimeroraw.dll, opener.exe and tavimero-check.exe."
fi
cp docs/field-check.md "$stage/tools/FIELD-CHECK.txt"

# The Java declarations: classes, sources and Javadoc, each a jar.
java_out="$work/java"
mkdir -p "$java_out/classes" "$java_out/sources" "$java_out/javadoc" "$java_out/META-INF"
mapfile -t java_sources < <(cd jvm && find . -name '*.java' | sort)
(cd jvm && javac --release 17 -encoding UTF-8 -Xlint:all -Werror -d "$java_out/classes" "${java_sources[@]}")
(cd jvm && cp --parents "${java_sources[@]}" "$java_out/sources/")
scripts/javadoc.sh "$java_out/javadoc"
printf '%s\n' 'Manifest-Version: 1.0' "Automatic-Module-Name: $module" \
  'Implementation-Title: Tavimero Photo native layer' "Implementation-Version: $version" \
  'Implementation-Vendor: Orvanel' "Tavimero-Build: $build_version" > "$java_out/META-INF/MANIFEST.MF"
cp jvm/native-methods.txt "$stage/java/"

# A zip of a folder's files with fixed dates, modes and order, no extra fields, and the
# manifest first in a jar.
deterministic_zip() {  # archive folder
  local archive folder=$2
  archive=$(realpath -m "$1")
  find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  find "$folder" -type d -exec chmod 755 {} +
  find "$folder" -type f -exec chmod 644 {} +
  find "$folder" -type f \( -name '*.exe' -o -name '*.dll' -o -name '*.sh' \) -exec chmod 755 {} +
  (cd "$folder" && { [ ! -f META-INF/MANIFEST.MF ] || echo META-INF/MANIFEST.MF
                     find . -type f ! -path ./META-INF/MANIFEST.MF | sed 's|^\./||' | sort; } |
    zip -X -D -q -9 "$archive" -@)
}
for part in classes sources javadoc; do
  mkdir -p "$java_out/$part/META-INF"
  cp "$java_out/META-INF/MANIFEST.MF" "$java_out/$part/META-INF/"
done
jar="$artifact-$version"
deterministic_zip "$stage/java/$jar.jar" "$java_out/classes"
deterministic_zip "$stage/java/$jar-sources.jar" "$java_out/sources"
deterministic_zip "$stage/java/$jar-javadoc.jar" "$java_out/javadoc"

# LibRaw's source offer: exactly what scripts/build-libraw.sh built from.
offer="$work/source/$source_name"
mkdir -p "$offer/patches" "$offer/sources"
libraw_source=$(sed -n 's/^libraw-source //p' "$deps/versions")
case "$libraw_source" in
  upstream\ *)
    read -r _ tarball sha <<<"$libraw_source"
    cp "$(dirname "$deps")/upstream-sources/$tarball" "$offer/"
    echo "$sha  $tarball" | (cd "$offer" && sha256sum -c --quiet -) ||
      { echo "assemble-package.sh: the cached $tarball is not the one that was built" >&2; exit 1; }
    origin="upstream's release tarball $tarball" ;;
  *)
    libraw_version=$(sed -n 's/^libraw //p' "$deps/versions")
    cp "$(dirname "$deps")/debian-sources/libraw_${libraw_version#*:}"* "$(dirname "$deps")/debian-sources/libraw_"*.orig.tar.* "$offer/"
    origin="Debian's source package libraw ${libraw_version} (apply its debian/patches first)" ;;
esac
cp libraw/patches/series libraw/patches/*.patch "$offer/patches/"
cp libraw/sources/* "$offer/sources/"
cp scripts/build-libraw.sh "$offer/"
{
  echo "LibRaw as built into tavimeroraw.dll of Tavimero Photo native layer $build_version"
  echo
  echo "The source: $origin, then the patches of patches/ applied with"
  echo "'patch -p1' in the order of patches/series, and the files of sources/ (the project's own"
  echo "decoders: lossless JPEG, Nikon, Sony, Fujifilm and Canon's CRX, which the patches call) copied"
  echo "into src/decoders. build-libraw.sh is the recipe that the release used: the compiler"
  echo "options and the library's build (thread-safe libraw_r, no OpenMP, with libjpeg-turbo and"
  echo "zlib). The patches are in order:"
  echo
  grep -v -E '^\s*(#|$)' libraw/patches/series | nl -w2 -s'. '
} > "$offer/README.txt"
deterministic_zip "$dist/$source_name.zip" "$work/source"

scripts/third-party-notices.sh "$build_version" "$deps" "$source_name.zip" > "$stage/THIRD-PARTY-NOTICES.txt"
scripts/sbom.sh "$build_version" "$deps" "$stage" "$dist/$source_name.zip" > "$stage/sbom.cdx.json"
sed -e "s/@VERSION@/$version/g" -e "s/@BUILD@/$build_version/g" -e "s/@MODULE@/$module/g" \
    -e "s/@GROUP@/$group/g" -e "s/@ARTIFACT@/$artifact/g" -e "s/@SOURCE@/$source_name.zip/g" \
    -e "s/@SYMBOLS@/$symbols_name.zip/g" cmake/package-readme.txt.in > "$stage/README.txt"

(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs sha256sum > SHA256SUMS)
deterministic_zip "$dist/$name.zip" "$work/archive"
deterministic_zip "$dist/$symbols_name.zip" "$work/symbols"

# The Maven repository: the layout groupId/artifactId/version/ with a pom, the jars and the
# checksums that Maven and Gradle check (MD5 and SHA-1, and SHA-256 and SHA-512 beside).
repository="$dist/maven-repository"
artifact_folder="$repository/${group//.//}/$artifact"
mkdir -p "$artifact_folder/$version"
cp "$stage/java/$jar.jar" "$stage/java/$jar-sources.jar" "$stage/java/$jar-javadoc.jar" "$artifact_folder/$version/"
sed -e "s/@VERSION@/$version/g" -e "s/@GROUP@/$group/g" -e "s/@ARTIFACT@/$artifact/g" \
  cmake/package.pom.in > "$artifact_folder/$version/$jar.pom"
updated=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y%m%d%H%M%S)
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<metadata>' "  <groupId>$group</groupId>" \
  "  <artifactId>$artifact</artifactId>" '  <versioning>' "    <latest>$version</latest>" \
  "    <release>$version</release>" "    <versions><version>$version</version></versions>" \
  "    <lastUpdated>$updated</lastUpdated>" '  </versioning>' '</metadata>' > "$artifact_folder/maven-metadata.xml"
for file in "$artifact_folder/maven-metadata.xml" "$artifact_folder/$version"/*; do
  for sum in md5 sha1 sha256 sha512; do
    "${sum}sum" "$file" | cut -d' ' -f1 | tr -d '\n' > "$file.$sum"
  done
done
mkdir -p "$work/maven"
cp -r "$repository" "$work/maven/$maven_name"
deterministic_zip "$dist/$maven_name.zip" "$work/maven"
find "$repository" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

for archive in "$name" "$symbols_name" "$source_name" "$maven_name"; do
  (cd "$dist" && sha256sum "$archive.zip" > "$archive.zip.sha256")
  echo "$dist/$archive.zip"
done
rm -rf "$work"
