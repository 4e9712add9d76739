#!/usr/bin/env bash
# scripts/package.sh packages committed sources only: in a clone with a changed or a new
# file it stops before building anything and names the changes, --allow-dirty lets it go
# on, and so does a clean clone, as it does outside any clone only with --allow-dirty.
# Run on a copy of the script in a scratch clone whose install-deps.sh stands in for the
# build and only says that the check was passed.
#   dirty_tree_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$(realpath "${1:?usage: dirty_tree_test.sh SOURCE-DIR}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
clone="$scratch/clone"
mkdir -p "$clone/scripts"
cp "$source_dir/scripts/package.sh" "$clone/scripts/"
printf '#!/usr/bin/env bash\necho "past the check"\nexit 3\n' > "$clone/scripts/install-deps.sh"
chmod +x "$clone/scripts/install-deps.sh"
echo one > "$clone/source.txt"
git -C "$clone" init -q
git -C "$clone" -c user.name=test -c user.email=test@invalid add -A
git -C "$clone" -c user.name=test -c user.email=test@invalid commit -q -m first

expect() {  # what status text arguments...
  local what=$1 status=$2 text=$3 out got=0
  shift 3
  out=$("$clone/scripts/package.sh" "$@" 2>&1) || got=$?
  if [ "$got" = "$status" ] && [[ "$out" == *"$text"* ]]; then echo "ok: $what"
  else echo "FAIL: $what: status $got, said: $out"; failed=1; fi
}
expect "a clean clone goes on to the build" 3 "past the check"
echo two > "$clone/source.txt"
expect "a changed file stops it" 1 "uncommitted changes"
expect "the changed file is named" 1 "source.txt"
expect "--allow-dirty goes on" 3 "past the check" --allow-dirty
git -C "$clone" checkout -q source.txt
echo new > "$clone/new.txt"
expect "a new file stops it" 1 "new.txt"
rm -rf "$clone/.git"
expect "outside a clone it stops" 1 "not a git clone"
expect "outside a clone --allow-dirty goes on" 3 "past the check" --allow-dirty
expect "an unknown option is refused" 2 "usage" --dirty
exit $failed
