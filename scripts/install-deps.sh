#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need (run as root).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config clang libsdl2-dev libpng-dev liburing-dev unifont
          googletest libgtest-dev libbenchmark-dev python3 ccache libiso9660-dev libcdio-dev xorriso genisoimage
          zlib1g-dev libasio-dev curl lftp vsftpd)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
