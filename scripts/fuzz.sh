#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while:
#   scripts/fuzz.sh [SECONDS]      (default 30 seconds a target)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
bash "$root/scripts/install-deps.sh"
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$root/build-fuzz" -DKELP_FUZZ=ON -DKELP_BENCH=OFF
for target in "$root"/build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$root/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name"
  "$target" -max_total_time="$seconds" -max_len=65536 "$corpus"
done
