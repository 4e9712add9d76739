#!/usr/bin/env bash
# A small modular application with the package's jar on its module path: it must compile
# against the automatic module that the jar's manifest names and start, the classes must
# come from that module, and a library that cannot be loaded must look to the application
# as the README says: UnsatisfiedLinkError at the first use of a class, NoClassDefFoundError
# at every later one.
#   module_path_test.sh JAR MODULE-NAME
set -euo pipefail
jar=$(realpath "${1:?usage: module_path_test.sh JAR MODULE-NAME}")
module="${2:?usage: module_path_test.sh JAR MODULE-NAME}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
app="$scratch/src/sample.app"
mkdir -p "$app/sample/app" "$scratch/out" "$scratch/no-library"
cat > "$app/module-info.java" <<JAVA
module sample.app {
    requires $module;
}
JAVA
cat > "$app/sample/app/Main.java" <<'JAVA'
package sample.app;

import orvanel.tavimero.photo.platform.RawDecoder;
import orvanel.tavimero.photo.tether.Wpd;

public final class Main {
    public static void main(String[] args) {
        Module module = RawDecoder.class.getModule();
        System.out.println("module " + module.getName() + (module.getDescriptor().isAutomatic() ? " automatic" : ""));
        System.out.println("same module " + (Wpd.class.getModule() == module));
        for (int use = 1; use <= 2; use++) {
            try {
                RawDecoder.whiteBalance(new byte[16]);
                System.out.println("use " + use + ": loaded");
            } catch (Throwable failure) {
                System.out.println("use " + use + ": " + failure.getClass().getName());
            }
        }
    }
}
JAVA
javac --release 17 --module-path "$jar" -d "$scratch/out" $(find "$scratch/src" -name '*.java')
java --module-path "$jar:$scratch/out" -Djava.library.path="$scratch/no-library" -m sample.app/sample.app.Main | tee "$scratch/lines"
expected="module $module automatic
same module true
use 1: java.lang.UnsatisfiedLinkError
use 2: java.lang.NoClassDefFoundError"
if [ "$(cat "$scratch/lines")" = "$expected" ]; then
  echo "ok: the application starts on the module path with $module, and a failed load shows as the README says"
else
  echo "FAIL: expected"; echo "$expected"; exit 1
fi
