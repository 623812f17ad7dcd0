#!/usr/bin/env bash
# A bootable disc for the launcher's "MISC/PS2Disc" entry (START in the demo KELP.CNF): SYSTEM.CNF
# names the launcher itself on the disc, so disc boot brings the launcher back up as CD_BOOT.
set -euo pipefail
disc="$CONSOLE/cdrom"
mkdir -p "$disc"
if [ ! -e "$disc/SYSTEM.CNF" ]; then
  printf 'BOOT2 = cdrom0:\\KELP.ELF;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n' > "$disc/SYSTEM.CNF"
  cp "$KELP_BUILD/kelp" "$disc/KELP.ELF"
fi
