#!/usr/bin/env bash
# Writes the Javadoc of the application's Java declarations (jvm/) into OUTPUT-FOLDER,
# with every doclint check on: a broken reference, a missing comment or malformed HTML
# fails it. No time stamp goes into the pages.
#   scripts/javadoc.sh OUTPUT-FOLDER
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:?usage: javadoc.sh OUTPUT-FOLDER}")
rm -rf "$out"
mkdir -p "$out"
cd "$root/jvm"
mapfile -t sources < <(find . -name '*.java' | sort)
javadoc -quiet --release 17 -encoding UTF-8 -docencoding UTF-8 -charset UTF-8 -Xdoclint:all -Werror \
  -notimestamp -doctitle "Tavimero Photo native layer" -windowtitle "Tavimero Photo native layer" \
  -overview "$root/jvm/overview.html" \
  -d "$out" "${sources[@]}"
