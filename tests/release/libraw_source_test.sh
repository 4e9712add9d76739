#!/usr/bin/env bash
# LibRaw's upstream tarball is taken only as the release it claims to be: with no tarball
# to be found, scripts/build-libraw.sh stops and names the release and where to put it;
# with a tarball whose SHA-256 differs from the pinned one, it stops before unpacking any
# of it. Both in an empty cache, from a copy of the scripts that has no shared/ beside it.
#   libraw_source_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$(realpath "${1:?usage: libraw_source_test.sh SOURCE-DIR}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
release=$(sed -n 's/^libraw_release=//p' "$source_dir/scripts/build-libraw.sh")
if apt-cache showsrc libraw 2>/dev/null | sed -n 's/^Version: //p' | while read -r v; do
     v=${v#*:}; dpkg --compare-versions "${v%-*}" ge "$release" && echo yes; done | grep -q yes; then
  echo "Debian serves LibRaw $release or newer: the script takes its source package, not the tarball"
  exit 0
fi
mkdir -p "$scratch/copy" "$scratch/deps"
cp -R "$source_dir/scripts" "$source_dir/libraw" "$scratch/copy/"
failed=0
expect() {  # what expected-text command...
  local what=$1 text=$2 output status=0
  shift 2
  output=$("$@" 2>&1) || status=$?
  if [ $status -ne 0 ] && grep -qF -- "$text" <<< "$output"; then
    echo "ok: $what"
  else
    echo "FAIL: $what (status $status):"; echo "$output"; failed=1
  fi
}
run() { env -u TAVIMERO_DEPS TAVIMERO_CACHE="$scratch/cache" "$@" "$scratch/copy/scripts/build-libraw.sh" host; }

expect "no tarball: the release is named" "LibRaw $release is needed" run
expect "no tarball: where to put it" "$scratch/cache/upstream-sources" run

# A tarball of the right name and form, but not upstream's: LibRaw's own tree with one
# byte more in its README.
mkdir -p "$scratch/forged/LibRaw-$release"
echo "not upstream's" > "$scratch/forged/LibRaw-$release/README.md"
tar -czf "$scratch/deps/LibRaw-$release.tar.gz" -C "$scratch/forged" "LibRaw-$release"
expect "a forged tarball is refused" "is not upstream's LibRaw $release" run TAVIMERO_DEPS="$scratch/deps"
if compgen -G "$scratch/cache/deps-*" >/dev/null || compgen -G "$scratch/cache/upstream-sources/*" >/dev/null; then
  echo "FAIL: the forged tarball reached the cache"; failed=1
else
  echo "ok: nothing of the forged tarball was kept"
fi
exit $failed
