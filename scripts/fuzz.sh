#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while:
#   scripts/fuzz.sh [SECONDS]      (default 30 seconds a target)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
bash "$root/scripts/install-deps.sh"
# Only the fuzz targets are built in this tree; the tests run in the plain and sanitizer builds.
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELP_FUZZ=ON -DKELP_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -j "$(nproc)" --target kelp_fuzz
for target in "$root"/build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$root/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name"
  "$target" -max_total_time="$seconds" -max_len=65536 "$corpus"
done
