#!/usr/bin/env bash
# The package's Maven repository folder as a Maven or Gradle build takes it: the layout
# (group/artifact/version/artifact-version[-classifier].ext, a pom naming the same
# coordinates, maven-metadata.xml, a checksum file of each algorithm beside each file, each
# right), then a build of a small project that depends on the jar and on its sources and
# Javadoc, resolved and compiled by Debian's Maven offline, with Debian's packaged plugins
# (/usr/share/maven-repo) and a checksum mismatch failing the build.
#   maven_repository_test.sh REPOSITORY GROUP ARTIFACT VERSION
set -euo pipefail
usage="usage: maven_repository_test.sh REPOSITORY GROUP ARTIFACT VERSION"
repository=$(realpath "${1:?$usage}") group="${2:?$usage}" artifact="${3:?$usage}" version="${4:?$usage}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

folder="$repository/${group//.//}/$artifact"
for file in "$folder/maven-metadata.xml" "$folder/$version/$artifact-$version".{pom,jar} \
            "$folder/$version/$artifact-$version"-{sources,javadoc}.jar; do
  [ -f "$file" ] || { fail "no ${file#"$repository"/}"; continue; }
  for sum in md5 sha1 sha256 sha512; do
    if [ "$(cat "$file.$sum" 2>/dev/null)" != "$("${sum}sum" "$file" | cut -d' ' -f1)" ]; then
      fail "${file#"$repository"/}.$sum is missing or wrong"
    fi
  done
done
# Nothing in the version folder that the layout does not name.
while read -r file; do
  [[ "$file" =~ ^$artifact-$version(-sources|-javadoc)?\.(jar|pom)(\.(md5|sha1|sha256|sha512))?$ ]] ||
    fail "$file does not follow the layout of $artifact $version"
done < <(ls "$folder/$version")
pom="$folder/$version/$artifact-$version.pom"
for element in "groupId>$group<" "artifactId>$artifact<" "version>$version<" "packaging>jar<"; do
  grep -q "<$element" "$pom" || fail "the pom does not hold <$element"
done
for element in "groupId>$group<" "artifactId>$artifact<" "release>$version<" "version>$version<"; do
  grep -q "<$element" "$folder/maven-metadata.xml" || fail "maven-metadata.xml does not hold <$element"
done
[ $failed = 0 ] && echo "ok: the repository follows Maven's layout, every checksum right"

# A project that takes the jar as a dependency, built offline: only file: repositories.
project="$scratch/project"
mkdir -p "$project/src/main/java/sample"
cat > "$project/pom.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>sample</groupId>
  <artifactId>sample</artifactId>
  <version>1</version>
  <properties>
    <maven.compiler.release>17</maven.compiler.release>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <repositories>
    <repository>
      <id>tavimero</id>
      <url>file://$repository</url>
      <releases><checksumPolicy>fail</checksumPolicy></releases>
    </repository>
  </repositories>
  <pluginRepositories>
    <pluginRepository><id>debian</id><url>file:///usr/share/maven-repo</url></pluginRepository>
  </pluginRepositories>
  <dependencies>
    <dependency><groupId>$group</groupId><artifactId>$artifact</artifactId><version>$version</version></dependency>
    <dependency><groupId>$group</groupId><artifactId>$artifact</artifactId><version>$version</version><classifier>sources</classifier></dependency>
    <dependency><groupId>$group</groupId><artifactId>$artifact</artifactId><version>$version</version><classifier>javadoc</classifier></dependency>
  </dependencies>
</project>
XML
cat > "$project/src/main/java/sample/Preview.java" <<'JAVA'
package sample;

import orvanel.tavimero.photo.platform.RawDecoder;
import orvanel.tavimero.photo.tether.Wpd;

final class Preview {
    static int[] of(byte[] raw) { return RawDecoder.decode(raw, 1600); }
    static long session(String device) { return Wpd.open(device); }
}
JAVA
if (cd "$project" && mvn -B -o -q -Daether.offline.protocols=file -Dmaven.repo.local="$scratch/local" compile) > "$scratch/maven.log" 2>&1 &&
   [ -f "$project/target/classes/sample/Preview.class" ]; then
  echo "ok: Maven resolved $group:$artifact:$version (jar, sources, Javadoc) offline and compiled against it"
else
  cat "$scratch/maven.log"; fail "the offline Maven build against the repository failed"
fi
exit $failed
