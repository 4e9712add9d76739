#!/usr/bin/env bash
# The release as scripts/assemble-package.sh lays it out in DIST: each archive with a right
# .sha256 beside it; the installer's archive split by use (bin/ the install set alone,
# tools/ the field check and its steps, no debug file anywhere), its README.txt, notices,
# SBOM and a SHA256SUMS covering every file; the symbols archive holding each binary's debug
# file at the binary's own path, with the CRC that the binary's debug link names; LibRaw's
# source offer holding exactly the pinned tarball, the patches with their series and the
# project's decoder; an SBOM whose every component has a version, a licence and a SHA-256,
# the shipped files' being theirs; and the build's version string in the jar's manifest and
# in every binary's version resource.
#   package_layout_test.sh DIST SOURCE-DIR VERSION BUILD-VERSION OBJDUMP
set -euo pipefail
usage="usage: package_layout_test.sh DIST SOURCE-DIR VERSION BUILD-VERSION OBJDUMP"
dist=$(realpath "${1:?$usage}") source_dir=$(realpath "${2:?$usage}")
version="${3:?$usage}" build_version="${4:?$usage}" objdump="${5:?$usage}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
ok() { echo "ok: $*"; }

name="tavimero-native-$version-windows-x64"
archives=("$name" "$name-symbols" "tavimero-native-$version-libraw-source" "tavimero-native-$version-maven-repository")
for archive in "${archives[@]}"; do
  if (cd "$dist" && sha256sum --quiet -c "$archive.zip.sha256"); then
    unzip -q "$dist/$archive.zip" -d "$scratch/$archive"
  else
    fail "$archive.zip has no right .sha256 beside it"
  fi
done
[ $failed = 0 ] || exit 1
ok "every archive matches the .sha256 beside it"

# The installer's archive: one top folder, each part where its use puts it.
main="$scratch/$name/$name"
listing=$(cd "$scratch/$name" && find . -type f | sed 's|^\./||' | sort)
expected="$name/README.txt
$name/SHA256SUMS
$name/THIRD-PARTY-NOTICES.txt
$name/bin/opener.exe
$name/bin/tavimeroraw.dll
$name/java/native-methods.txt
$name/java/tavimero-native-$version-javadoc.jar
$name/java/tavimero-native-$version-sources.jar
$name/java/tavimero-native-$version.jar
$name/sbom.cdx.json
$name/tools/FIELD-CHECK.txt
$name/tools/tavimero-check.exe
$name/tools/tavimero-check.jar"
if [ "$listing" = "$expected" ]; then ok "the archive holds the install set in bin/, the field check in tools/, no debug file"
else fail "the archive holds:"; echo "$listing" | diff <(echo "$expected") - || true; fi
if (cd "$main" && sha256sum --quiet -c SHA256SUMS) &&
   [ "$(cut -d' ' -f3 "$main/SHA256SUMS" | sort)" = "$(cd "$main" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)" ]; then
  ok "SHA256SUMS covers every file, each right"
else fail "SHA256SUMS does not cover every file rightly"; fi
grep -q "tools/FIELD-CHECK.txt" "$main/README.txt" && grep -q "UnsatisfiedLinkError" "$main/README.txt" &&
  grep -q "NoClassDefFoundError" "$main/README.txt" && grep -q "bin/tavimeroraw.dll" "$main/README.txt" ||
  fail "README.txt does not name the install set, the field check's steps and a failed load"
cmp -s "$main/tools/FIELD-CHECK.txt" "$source_dir/docs/field-check.md" || fail "FIELD-CHECK.txt is not docs/field-check.md"

# The symbols: each debug file at its binary's path, the CRC-32 that the binary's
# .gnu_debuglink records being the debug file's (gzip's trailer holds the same CRC).
symbols="$scratch/$name-symbols/$name"
for binary in bin/tavimeroraw.dll bin/opener.exe tools/tavimero-check.exe; do
  debug="$symbols/$binary.debug"
  [ -f "$debug" ] || { fail "no $binary.debug in the symbols archive"; continue; }
  link=$("$objdump" -s -j .gnu_debuglink "$main/$binary" | awk 'NR > 4 { for (i = 2; i <= 5; i++) if ($i ~ /^[0-9a-f]+$/) printf "%s", $i }' | tr -d '\n')
  crc=$(gzip -c "$debug" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
  [ "${link: -8}" = "$crc" ] || fail "$binary's debug link does not name its debug file's CRC"
done
[ "$(cd "$symbols" && find . -type f | wc -l)" = 3 ] || fail "the symbols archive holds more than the three debug files"
ok "the symbols archive holds each binary's debug file beside it"

# LibRaw's source offer: the pinned tarball, the patches in order, the decoder, the recipe.
offer="$scratch/tavimero-native-$version-libraw-source/tavimero-native-$version-libraw-source"
pinned=$(sed -n 's/^libraw_tarball_sha256=//p' "$source_dir/scripts/build-libraw.sh")
release=$(sed -n 's/^libraw_release=//p' "$source_dir/scripts/build-libraw.sh")
[ "$(sha256sum "$offer/LibRaw-$release.tar.gz" 2>/dev/null | cut -d' ' -f1)" = "$pinned" ] ||
  fail "the source offer's LibRaw-$release.tar.gz is not the pinned tarball"
diff -r "$source_dir/libraw/patches" "$offer/patches" > /dev/null || fail "the offer's patches are not libraw/patches"
diff -r "$source_dir/libraw/sources" "$offer/sources" > /dev/null || fail "the offer's sources are not libraw/sources"
cmp -s "$source_dir/scripts/build-libraw.sh" "$offer/build-libraw.sh" || fail "the offer's recipe is not scripts/build-libraw.sh"
grep -q "fast_ljpeg" "$main/THIRD-PARTY-NOTICES.txt" && grep -q "tavimero-native-$version-libraw-source.zip" "$main/THIRD-PARTY-NOTICES.txt" ||
  fail "the notices name neither the project's decoder nor the source offer"
ok "the source offer is LibRaw's pinned tarball, the patches with their series, the decoder and the recipe"

# The SBOM, and the version string in the manifest and the binaries.
mkdir "$scratch/jar" && (cd "$scratch/jar" && unzip -q "$main/java/tavimero-native-$version.jar")
python3 - "$main" "$source_dir" "$build_version" "$scratch/jar/META-INF/MANIFEST.MF" "$dist/tavimero-native-$version-libraw-source.zip" <<'PYTHON' || failed=1
import hashlib, json, keyword, re, sys
main, source, build, manifest, offer = sys.argv[1:]
problems = []
def sha(path):
    return hashlib.sha256(open(path, 'rb').read()).hexdigest()
bom = json.load(open(main + '/sbom.cdx.json'))
if bom.get('bomFormat') != 'CycloneDX' or bom.get('specVersion') != '1.5':
    problems.append('not a CycloneDX 1.5 document')
components = {c['bom-ref']: c for c in bom['components']}
for ref, c in components.items():
    hashes = [h['content'] for h in c.get('hashes', []) if h.get('alg') == 'SHA-256']
    if not c.get('version') or not c.get('licenses') or not c['licenses'][0].get('expression'):
        problems.append(ref + ' has no version or licence')
    if len(hashes) != 1 or not re.fullmatch('[0-9a-f]{64}', hashes[0]):
        problems.append(ref + ' has no SHA-256')
shipped = {'tavimeroraw.dll': 'bin/tavimeroraw.dll', 'opener.exe': 'bin/opener.exe',
           'tavimero-check.exe': 'tools/tavimero-check.exe'}
version = build.split('+')[0].rsplit('.', 1)[0]
shipped['tavimero-native.jar'] = 'java/tavimero-native-%s.jar' % version
for ref, path in shipped.items():
    if ref not in components or components[ref]['hashes'][0]['content'] != sha(main + '/' + path):
        problems.append('the SBOM does not hold the hash of ' + path)
    elif ref != 'tavimero-native.jar' and components[ref]['version'] != build:
        problems.append(ref + ' is not version ' + build + ' in the SBOM')
patches = [l.strip() for l in open(source + '/libraw/patches/series') if l.strip() and not l.startswith('#')]
for patch in patches:
    c = components.get('libraw-patch:' + patch)
    if c is None or c['hashes'][0]['content'] != sha(source + '/libraw/patches/' + patch):
        problems.append('the SBOM does not hold the patch ' + patch + ' with its hash')
for name in ('fast_ljpeg.cpp', 'fast_ljpeg.h'):
    if 'libraw-source:' + name not in components:
        problems.append('the SBOM does not hold the decoder source ' + name)
if components.get('libraw-source-offer', {}).get('hashes', [{}])[0].get('content') != sha(offer):
    problems.append('the SBOM does not hold the source offer with its hash')
for ref in ('libraw', 'libjpeg-turbo', 'zlib', 'musl', 'runtime:libstdc++.a', 'runtime:libwinpthread.a'):
    if ref not in components:
        problems.append('the SBOM lacks ' + ref)
attributes = dict(l.split(': ', 1) for l in open(manifest).read().splitlines() if ': ' in l)
module = attributes.get('Automatic-Module-Name', '')
if not module or not all(p.isidentifier() and not keyword.iskeyword(p) and p not in ('native', 'int', 'long', 'static', 'public', 'final') for p in module.split('.')):
    problems.append('Automatic-Module-Name "%s" is no Java module name' % module)
if attributes.get('Tavimero-Build') != build or attributes.get('Implementation-Version') != version:
    problems.append('the manifest does not carry the build %s' % build)
# The version resources hold their strings in UTF-16.
wide = build.encode('utf-16-le')
for path in shipped.values():
    if path.endswith(('.dll', '.exe')) and wide not in open(main + '/' + path, 'rb').read():
        problems.append(path + "'s version resource does not name " + build)
for p in problems:
    print('FAIL: ' + p)
if not problems:
    print('ok: the SBOM lists every component with version, licence and hash; manifest and binaries carry ' + build)
sys.exit(1 if problems else 0)
PYTHON
exit $failed
