#!/usr/bin/env bash
# Builds the release archive build/dist/tavimero-native-<version>-windows-x64.zip from the
# sources: tavimeroraw.dll, opener.exe and the field check tavimero-check.exe, stripped,
# with their separate debug files; the jar of the Java declarations with its sources and
# Javadoc; the third-party notices; and SHA256SUMS of every file. Two runs on the same
# commit give the same bytes, wherever the clone lies. With SIGNING_CERT and SIGNING_KEY
# set (see scripts/sign.sh), the three binaries are signed with Authenticode before the
# checksums are taken.
#   scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if [ -n "${SIGNING_CERT:-}${SIGNING_KEY:-}" ] && { [ -z "${SIGNING_CERT:-}" ] || [ -z "${SIGNING_KEY:-}" ]; }; then
  echo "package.sh: set both SIGNING_CERT and SIGNING_KEY to sign, or neither" >&2
  exit 1
fi

scripts/install-deps.sh
cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/windows -j "$(nproc)" --target tavimeroraw opener tavimero-check >/dev/null
cache_value() { sed -n "s/^$1:[A-Z]*=//p" build/windows/CMakeCache.txt; }
version=$(cache_value CMAKE_PROJECT_VERSION)
deps=$(cache_value TAVIMERO_LIBRAW_ROOT)
objcopy=$(cache_value CMAKE_OBJCOPY)

# Every time stamp of the release: the commit's time, so that the archive changes only
# with the sources.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C

name="tavimero-native-$version-windows-x64"
dist=build/dist
work="$dist/work"
stage="$work/archive/$name"
rm -rf "$work" "$dist/$name.zip"
mkdir -p "$stage/bin" "$stage/java"

# The binaries without their debug information, each naming its debug file beside it.
for binary in tavimeroraw.dll opener.exe tavimero-check.exe; do
  scripts/split-debug.sh "$objcopy" "build/windows/bin/$binary" "$stage/bin"
done

if [ -n "${SIGNING_CERT:-}" ]; then
  scripts/sign.sh "$stage/bin/tavimeroraw.dll" "$stage/bin/opener.exe" "$stage/bin/tavimero-check.exe"
else
  echo "The package is UNSIGNED: set SIGNING_CERT and SIGNING_KEY to sign tavimeroraw.dll, opener.exe and tavimero-check.exe."
fi

# The Java declarations: classes, sources and Javadoc, each a jar.
java_out="$work/java"
mkdir -p "$java_out/classes" "$java_out/sources" "$java_out/javadoc" "$java_out/META-INF"
mapfile -t java_sources < <(cd jvm && find . -name '*.java' | sort)
(cd jvm && javac --release 17 -encoding UTF-8 -Xlint:all -Werror -d "$root/$java_out/classes" "${java_sources[@]}")
(cd jvm && cp --parents "${java_sources[@]}" "$root/$java_out/sources/")
scripts/javadoc.sh "$java_out/javadoc"
printf 'Manifest-Version: 1.0\nImplementation-Title: Tavimero Photo native layer\nImplementation-Version: %s\nImplementation-Vendor: Orvanel\n' \
  "$version" > "$java_out/META-INF/MANIFEST.MF"

# A zip of a folder's files with fixed dates, modes and order, no extra fields, and the
# manifest first in a jar.
deterministic_zip() {  # archive folder
  local archive folder=$2
  archive=$(realpath -m "$1")
  find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  find "$folder" -type d -exec chmod 755 {} +
  find "$folder" -type f -exec chmod 644 {} +
  find "$folder" -type f -name '*.exe' -exec chmod 755 {} +
  find "$folder" -type f -name '*.dll' -exec chmod 755 {} +
  (cd "$folder" && { [ ! -f META-INF/MANIFEST.MF ] || echo META-INF/MANIFEST.MF
                     find . -type f ! -path ./META-INF/MANIFEST.MF | sed 's|^\./||' | sort; } |
    zip -X -D -q -9 "$archive" -@)
}
for part in classes sources javadoc; do
  mkdir -p "$java_out/$part/META-INF"
  cp "$java_out/META-INF/MANIFEST.MF" "$java_out/$part/META-INF/"
done
deterministic_zip "$stage/java/tavimero-native-$version.jar" "$java_out/classes"
deterministic_zip "$stage/java/tavimero-native-$version-sources.jar" "$java_out/sources"
deterministic_zip "$stage/java/tavimero-native-$version-javadoc.jar" "$java_out/javadoc"

scripts/third-party-notices.sh "$version" "$deps" > "$stage/THIRD-PARTY-NOTICES.txt"

(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs sha256sum > SHA256SUMS)

deterministic_zip "$dist/$name.zip" "$work/archive"
rm -rf "$work"
echo "$dist/$name.zip"
