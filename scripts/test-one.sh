#!/usr/bin/env bash
# Runs one CTest entry of a built tree straight, without CTest's fixtures around it, and,
# given a CASE, only that case: a GoogleTest filter (Suite.Case, wildcards allowed) or, for
# a JUnit entry, a test method (the entry's class, #CASE). A Windows entry runs under Wine
# in the tree's prefix, which Wine boots on first use; one that shows windows gets a display
# of its own. About half a second for a host case, a few seconds under Wine, where CTest
# spends some 25 s starting its fixtures first. Lists the tree's entries without a NAME.
#   scripts/test-one.sh TREE [NAME [CASE]]        TREE: host, windows or sanitize
# For example:
#   scripts/test-one.sh host host.check.logic 'CheckOptions.*'
#   scripts/test-one.sh host jvm.rawdecode quarterTurnedFileComesOutInDisplayOrientation
#   scripts/test-one.sh windows wine.check.logic 'StepReport.*'
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree="${1:?usage: test-one.sh TREE [NAME [CASE]]}"
tests="$root/build/$tree"
[ -f "$tests/CTestTestfile.cmake" ] || { echo "test-one.sh: no built tree in $tests (scripts/build.sh $tree)" >&2; exit 2; }
if [ $# -lt 2 ]; then
  ctest --test-dir "$tests" -N | sed -n 's/^ *Test *#[0-9]*: //p'
  exit 0
fi
name=$2 case=${3:-}
xvfb_folder="$tests/xvfb-one"
# The entry's command, folder and environment, from CTest's own description of it.
mapfile -d '' -t entry < <(ctest --test-dir "$tests" --show-only=json-v1 2>/dev/null | python3 -c '
import json, sys
name, case = sys.argv[1], sys.argv[2]
for test in json.load(sys.stdin)["tests"]:
    if test["name"] != name:
        continue
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    command = test["command"]
    if case:
        if any(a.startswith("--select-class=") for a in command):
            command = [a.replace("--select-class=", "--select-method=") + "#" + case
                       if a.startswith("--select-class=") else a for a in command]
        else:
            command.append("--gtest_filter=" + case)
    out = [properties.get("WORKING_DIRECTORY", ".")] + properties.get("ENVIRONMENT", []) + ["--"] + command
    sys.stdout.write("\0".join(out) + "\0")
    break
' "$name" "$case")
[ ${#entry[@]} -gt 0 ] || { echo "test-one.sh: no entry $name in build/$tree (scripts/test-one.sh $tree lists them)" >&2; exit 2; }
folder=${entry[0]}
environment=()
i=1
while [ "${entry[$i]}" != -- ]; do environment+=("${entry[$i]}"); i=$((i + 1)); done
command=("${entry[@]:$((i + 1))}")
display=0
for variable in "${environment[@]}"; do
  if [[ "$variable" == TAVIMERO_DISPLAY_FILE=* ]]; then
    display=1
    variable="TAVIMERO_DISPLAY_FILE=$xvfb_folder/display"
  fi
  export "${variable?}"
done
# Windows shown on a display of this run's own, and the prefix booted on it, as CTest's
# fixtures do; both end with the run, so no Wine process is left on a display that is gone.
if [ $display = 1 ]; then
  trap '"$root/scripts/wine-prefix.sh" stop >/dev/null 2>&1; "$root/scripts/xvfb.sh" stop "$xvfb_folder" >/dev/null' EXIT
  "$root/scripts/xvfb.sh" start "$xvfb_folder" >/dev/null
  "$root/scripts/wine-prefix.sh" stop >/dev/null 2>&1
  "$root/scripts/wine-prefix.sh" start
fi
cd "$folder"
"${command[@]}"
