#!/usr/bin/env bash
# Builds the launcher and runs it, in a window when a display can be opened, on your own console
# ($XDG_DATA_HOME/kelp/console, made from the demo console at the first run); otherwise headless on
# the demo console with the bundled demo pad script, which saves screenshots.
#   scripts/run.sh [HOST OPTION...] [-- START ARG...]
# Host options (--scale N, --console DIR, --mc0 FILE, ...) go to build/kelp; start arguments follow
# the launcher's own path (mc0:/BOOT/BOOT.ELF).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  host+=("$1")
  shift
done
[ $# -gt 0 ] && shift
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${KELP_HEADLESS:-0}" != 1 ]; then
  exec "$root/build/kelp" "${host[@]}" -- mc0:/BOOT/BOOT.ELF "$@"
fi
out="$root/build/demo-run"
mkdir -p "$out"
cd "$out"
echo "No display: running the demo pad script headless on the demo console; screenshots go to $out"
"$root/build/kelp" --console "$root/build/console" "${host[@]}" --headless --pad-script "$root/scripts/demo.pad" \
  -- mc0:/BOOT/BOOT.ELF "$@"
ls -1 "$out"
