#!/usr/bin/env bash
# The demo disc as a disc image, as emulator users keep their discs: cdrom.iso made by xorriso (with
# Rock Ridge and Joliet names) from the disc the steps before filled: SYSTEM.CNF, the launcher as
# KELP.ELF and a save folder. The image wins over cdrom/, which goes, so the tray holds one disc.
set -euo pipefail
disc="$CONSOLE/cdrom"
[ -d "$disc" ] || exit 0
xorriso -as mkisofs -quiet -R -J -V KELP_DEMO -o "$CONSOLE/cdrom.iso" "$disc"
rm -rf "$disc"
