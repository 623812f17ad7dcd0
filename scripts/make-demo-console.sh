#!/usr/bin/env bash
# Creates the demo console: make-demo-console.sh DIR. Each step in scripts/demo-console.d/ adds its
# part, in name order, with KELP_SOURCE, KELP_BUILD and CONSOLE set.
set -euo pipefail
export CONSOLE=$1
export KELP_SOURCE=${KELP_SOURCE:-$(cd "$(dirname "$0")/.." && pwd)}
export KELP_BUILD=${KELP_BUILD:-$KELP_SOURCE/build}
rm -rf "$CONSOLE"
mkdir -p "$CONSOLE"
for step in "$KELP_SOURCE"/scripts/demo-console.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step"
done
