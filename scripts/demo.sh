#!/usr/bin/env bash
# Develops a RAW file through the Linux build of the library in the JVM and writes the
# preview as a PNG into build/demo, with the camera's embedded JPEG. Without arguments it
# uses a generated 24-megapixel RAW of a colour chart at size limit 1000, and also prints
# each patch's colour difference from its reference and writes the patches side by side.
#   scripts/demo.sh [RAW-FILE [SIZE-LIMIT]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build build/host -j "$(nproc)" --target tavimeroraw colour_chart_fixture >/dev/null

raw="${1:-build/host/fixtures/colour-chart-6000x4000.dng}"
limit="${2:-1000}"
classes=build/demo/classes
rm -rf "$classes"
javac -encoding UTF-8 -d "$classes" $(find jvm demo -name '*.java')
java -Djava.library.path=build/host/bin -cp "$classes" orvanel.tavimero.photo.demo.PreviewDemo \
  "$raw" build/demo "$limit"
