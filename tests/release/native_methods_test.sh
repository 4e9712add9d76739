#!/usr/bin/env bash
# Holds the package's list of native methods (java/native-methods.txt) to the jar's classes
# and to the DLL's export table: every native method of the jar is in the list with its JNI
# descriptor, every listed method is in the jar, each listed export name is the JNI name of
# its method, every listed export is in the DLL and the DLL exports nothing else. A method
# renamed or retyped on one side only, or an export added, fails it.
#   native_methods_test.sh NATIVE-METHODS-LIST JAR DLL OBJDUMP
set -euo pipefail
usage="usage: native_methods_test.sh NATIVE-METHODS-LIST JAR DLL OBJDUMP"
list="${1:?$usage}" jar="${2:?$usage}" dll="${3:?$usage}" objdump="${4:?$usage}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# JNI's short name of a method: "Java_", the class with its dots as underscores, "_", the
# method, each "_" in a name escaped as "_1" (no name here holds other escapes).
jni_name() {  # class method
  local class=${1//_/_1} method=${2//_/_1}
  if [[ "$1$2" =~ [^A-Za-z0-9_.] ]]; then echo "unsupported character in $1.$2" >&2; return 1; fi
  echo "Java_${class//./_}_$method"
}

grep -v -E '^\s*(#|$)' "$list" | sort > "$scratch/listed"
[ -s "$scratch/listed" ] || { echo "FAIL: $list lists no method"; exit 1; }

# The jar's side: each class's native methods with their descriptors, as javap reads them.
mkdir "$scratch/classes"
(cd "$scratch/classes" && jar -xf "$jar")
mapfile -t classes < <(cd "$scratch/classes" && find . -name '*.class' | sed 's|^\./||; s|\.class$||; s|/|.|g' | sort)
for class in "${classes[@]}"; do
  javap -s -p -cp "$scratch/classes" "$class" |
    awk -v class="$class" '/ native / { m = $0; sub(/\(.*/, "", m); n = split(m, words, " "); method = words[n]
                                        getline; print class, method, $2 }'
done | sort > "$scratch/in-jar"
while read -r class method descriptor; do
  echo "$class $method $descriptor $(jni_name "$class" "$method")"
done < "$scratch/in-jar" | sort > "$scratch/expected"
if [ "$(cut -d' ' -f1,2 "$scratch/in-jar" | sort | uniq -d)" != "" ]; then
  echo "FAIL: overloaded native methods, whose exports would need JNI's long names:"
  cut -d' ' -f1,2 "$scratch/in-jar" | sort | uniq -d; failed=1
fi
if diff -u "$scratch/listed" "$scratch/expected" > "$scratch/diff"; then
  echo "ok: the $(wc -l < "$scratch/listed") listed native methods are the jar's, with their descriptors and JNI names"
else
  echo "FAIL: the list and the jar's native methods differ (- list, + jar):"; cat "$scratch/diff"; failed=1
fi

# The DLL's side: the names of its export table, nothing else.
"$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort > "$scratch/exported"
cut -d' ' -f4 "$scratch/listed" | sort > "$scratch/listed-exports"
if diff -u "$scratch/listed-exports" "$scratch/exported" > "$scratch/diff"; then
  echo "ok: $(basename "$dll") exports exactly the $(wc -l < "$scratch/exported") listed JNI names"
else
  echo "FAIL: the listed exports and $(basename "$dll")'s export table differ (- list, + DLL):"; cat "$scratch/diff"; failed=1
fi
exit $failed
