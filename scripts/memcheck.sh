#!/usr/bin/env bash
# Runs the three RawDecoder calls under Valgrind's memcheck over the same files as the
# determinism test (the generated fixtures, ../shared/raw-samples, ../shared/raw-hostile
# and the regression corpus): the product's Linux build of our code and LibRaw, through
# the test JNI environment, which checks that every byte written into a Java array is
# defined. Any memcheck error (an undefined result byte, a jump on an undefined value, an
# invalid read or write, a leak) fails the run; the report lands in build/memcheck.
# It takes a while (every file is also developed at full size): about 4 minutes.
#   scripts/memcheck.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/build.sh host >/dev/null

out=build/memcheck
mkdir -p "$out"
folders=(build/host/fixtures)
for folder in ../shared/raw-samples ../shared/raw-hostile tests/rawdecode/regression-corpus; do
  [ -d "$folder" ] && folders+=("$folder")
done

start=$(date +%s)
status=0
valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --num-callers=40 --log-file="$out/memcheck.log" \
  build/host/bin/result_listing 0x5a "${folders[@]}" >"$out/results.txt" 2>"$out/stderr.txt" || status=$?
elapsed=$(( $(date +%s) - start ))

files=$(cut -f1 "$out/results.txt" | sort -u | wc -l)
calls=$(wc -l <"$out/results.txt")
echo "memcheck: $calls calls on $files files in ${elapsed} s"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$out/memcheck.log" | sed 's/^==[0-9]*== */memcheck: /'
if [ "$status" -ne 0 ]; then
  echo "memcheck found errors (status $status); see $out/memcheck.log" >&2
  exit 1
fi
