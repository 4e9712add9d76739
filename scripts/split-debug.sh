#!/usr/bin/env bash
# Splits a Windows binary into the binary to ship, without symbols or debug information,
# and its debug file, which the shipped binary names in its .gnu_debuglink section (the
# file name and the file's CRC-32), for debuggers and crash triage:
#   scripts/split-debug.sh OBJCOPY BINARY OUTPUT-FOLDER
# writes OUTPUT-FOLDER/<name> and OUTPUT-FOLDER/<name>.debug. objcopy stamps PE headers
# with SOURCE_DATE_EPOCH; it is 0 here, as the linker left it (--no-insert-timestamp).
set -euo pipefail
objcopy="${1:?usage: split-debug.sh OBJCOPY BINARY OUTPUT-FOLDER}"
binary=$(realpath "${2:?usage: split-debug.sh OBJCOPY BINARY OUTPUT-FOLDER}")
out="${3:?usage: split-debug.sh OBJCOPY BINARY OUTPUT-FOLDER}"
name=$(basename "$binary")
mkdir -p "$out"
cd "$out"
export SOURCE_DATE_EPOCH=0
"$objcopy" --only-keep-debug "$binary" "$name.debug"
"$objcopy" --strip-all --add-gnu-debuglink="$name.debug" "$binary" "$name"
