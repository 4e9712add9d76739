#!/usr/bin/env bash
# Installs everything the builds and tests need, from Debian's packages only.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine64
  default-jdk-headless junit5
  googletest libgtest-dev
  dpkg-dev nasm
  clang libclang-rt-14-dev llvm clang-format
  xvfb xauth
  ffmpeg gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-plugins-ugly
  valgrind
  osslsigncode openssl zip python3
  maven libmaven-compiler-plugin-java libmaven-resources-plugin-java
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)

# LibRaw's Windows build comes from Debian's source package, so source lists must be on.
src_list=/etc/apt/sources.list.d/tavimero-debian-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  template=/etc/apt/sources.list.d/debian.sources
  if [ -f "$template" ]; then
    sed 's/^Types:.*/Types: deb-src/' "$template" | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/tavimero-debian-src.list >/dev/null
  fi
  need_update=1
fi

# libjpeg-turbo, zlib and musl come from Debian 13 ("trixie") as source only, and so will
# LibRaw once the archive serves its 0.22.2 or newer (until then upstream's release
# tarball): no binary package of another release is ever installed.
trixie_list=/etc/apt/sources.list.d/tavimero-debian-trixie-src.sources
if [ ! -f "$trixie_list" ]; then
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: trixie' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | "${sudo_cmd[@]}" tee "$trixie_list" >/dev/null
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
