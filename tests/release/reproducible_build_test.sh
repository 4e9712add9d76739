#!/usr/bin/env bash
# Builds tavimeroraw.dll, opener.exe and tavimero-check.exe twice, from two copies of the
# sources in two folders of different names and lengths (LibRaw comes from the shared
# dependency cache), and compares: the built binaries, with their debug information, must
# be byte-identical, and so must the stripped binaries, their debug files and the CRC that
# .gnu_debuglink records. A folder name or a time stamp that reached a binary fails it. Then
# it lays out the release in both (scripts/assemble-package.sh) and compares every archive.
# Both builds name the source clone's build number and commit, as a clone of it would.
#   reproducible_build_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$(realpath "${1:?usage: reproducible_build_test.sh SOURCE-DIR}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
jobs=$(( $(nproc) > 2 ? $(nproc) / 2 : 1 ))
objcopy=x86_64-w64-mingw32-objcopy
binaries=(tavimeroraw.dll opener.exe tavimero-check.exe)
identity=()
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  identity=(-DTAVIMERO_BUILD_NUMBER="$(git -C "$source_dir" rev-list --count HEAD)"
            -DTAVIMERO_COMMIT="$(git -C "$source_dir" rev-parse --short=12 HEAD)")
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-315532800}

build() {  # folder
  local src="$1/tavimero" binary
  mkdir -p "$src"
  # The sources as a clone has them: tracked and new files, no build trees.
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
      (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$src"
  else
    tar -C "$source_dir" --exclude=./build -cf - . | tar -xf - -C "$src"
  fi
  (cd "$src" && cmake --preset windows "${identity[@]}" >/dev/null)
  cmake --build "$src/build/windows" -j "$jobs" --target tavimeroraw opener tavimero-check tavimero-check-jar >/dev/null
  for binary in "${binaries[@]}"; do
    "$src/scripts/split-debug.sh" "$objcopy" "$src/build/windows/bin/$binary" "$1/split"
  done
  "$src/scripts/assemble-package.sh" "$src/build/windows" "$1/dist" >/dev/null
}
first="$scratch/a" second="$scratch/second-build-in-a-longer-folder"
build "$first"
build "$second"

failed=0
same() {  # what file-a file-b
  if cmp -s "$2" "$3"; then echo "ok: $1 identical"; else echo "FAIL: $1 differ"; cmp "$2" "$3" | head -n 3; failed=1; fi
}
# The debug link: the debug file's name, padding to 4 bytes, then the file's CRC-32, which
# must be the CRC of the debug file (gzip's trailer holds the same CRC, little-endian).
link() { x86_64-w64-mingw32-objdump -s -j .gnu_debuglink "$1" | awk 'NR > 4 { for (i = 2; i <= 5; i++) if ($i ~ /^[0-9a-f]+$/) printf "%s", $i }' | tr -d '\n'; }
crc_of() { gzip -c "$1" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n'; }
# No folder of the build machine may appear in the binaries: neither the sources' and the
# build's nor the dependency cache's (below the builder's home).
deps=$(sed -n 's/^TAVIMERO_LIBRAW_ROOT:INTERNAL=//p' "$first/tavimero/build/windows/CMakeCache.txt")

for binary in "${binaries[@]}"; do
  same "built $binary" "$first/tavimero/build/windows/bin/$binary" "$second/tavimero/build/windows/bin/$binary"
  same "stripped $binary" "$first/split/$binary" "$second/split/$binary"
  same "$binary.debug" "$first/split/$binary.debug" "$second/split/$binary.debug"
  link_a=$(link "$first/split/$binary") link_b=$(link "$second/split/$binary")
  crc=$(crc_of "$first/split/$binary.debug")
  if [ -n "$link_a" ] && [ "$link_a" = "$link_b" ] && [ "${link_a: -8}" = "$crc" ]; then
    echo "ok: .gnu_debuglink of $binary identical, with the debug file's CRC $crc"
  else
    echo "FAIL: .gnu_debuglink of $binary $link_a / $link_b, debug file CRC $crc"; failed=1
  fi
  for f in "$first/split/$binary" "$first/split/$binary.debug"; do
    for folder in "$scratch" "$deps"; do
      if grep -a -q -F -e "$folder" "$f"; then echo "FAIL: $(basename "$f") holds $folder"; failed=1; fi
    done
  done
done
for archive in $(cd "$first/dist" && ls ./*.zip ./*.sha256 | sed 's|^\./||'); do
  same "$archive" "$first/dist/$archive" "$second/dist/$archive"
  for folder in "$scratch" "$deps"; do
    if unzip -p "$first/dist/$archive" 2>/dev/null | grep -a -q -F -e "$folder"; then echo "FAIL: $archive holds $folder"; failed=1; fi
  done
done
[ "$(cd "$first/dist" && ls ./*.zip | wc -l)" = 4 ] || { echo "FAIL: not the four archives of a release"; failed=1; }
exit $failed
