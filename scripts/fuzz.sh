#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while:
#   scripts/fuzz.sh [SECONDS]      (default 30 seconds a target)
# Each run starts from the target's seeds in fuzz/seeds/NAME/ (made by fuzz/seeds/make-seeds.py) and
# from what earlier runs found; libFuzzer writes new inputs only into the first folder,
# build-fuzz/corpus/fuzz_NAME, so the seeds in the tree are never changed.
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
  seeds=()
  [ -d "$root/fuzz/seeds/${name#fuzz_}" ] && seeds=("$root/fuzz/seeds/${name#fuzz_}")
  mkdir -p "$corpus"
  echo "== $name"
  "$target" -max_total_time="$seconds" -max_len=65536 "$corpus" "${seeds[@]}"
done
