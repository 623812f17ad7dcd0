#!/usr/bin/env bash
# Memory card 1 is a card image, as emulators and PC save tools keep cards: the saves made in mc1/
# move into mc1.ps2 (8 MiB with ECC), which the console uses in place of the folder.
set -euo pipefail
rm -f "$CONSOLE/mc1.ps2"
"${KELP_FILL_CARD_IMAGE:-$KELP_BUILD/tools/card_image/fill_card_image}" "$CONSOLE/mc1.ps2" "$CONSOLE/mc1"
rm -rf "$CONSOLE/mc1"
