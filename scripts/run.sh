#!/usr/bin/env bash
# Builds the launcher and runs it on the demo console, in a window when a display can be opened;
# otherwise headless with the bundled demo pad script, which saves screenshots.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${KELP_HEADLESS:-0}" != 1 ]; then
  exec "$root/build/kelp" -- mc0:/BOOT/BOOT.ELF "$@"
fi
out="$root/build/demo-run"
mkdir -p "$out"
cd "$out"
echo "No display: running the demo pad script headless; screenshots go to $out"
"$root/build/kelp" --headless --pad-script "$root/scripts/demo.pad" -- mc0:/BOOT/BOOT.ELF
ls -1 "$out"
