# The ROM font and FONTX2 font files (single-byte and double-byte), generated at build time from
# GNU Unifont: on memory card 0 and on the USB device.
cp "$KELP_BUILD/fonts/KROM" "$CONSOLE/rom0/KROM"
mkdir -p "$CONSOLE/mc0/FONT" "$CONSOLE/mass/FONT"
for font in UNIFONT.FNT UNIFONTK.FNT; do
  cp "$KELP_BUILD/fonts/$font" "$CONSOLE/mc0/FONT/$font"
  cp "$KELP_BUILD/fonts/$font" "$CONSOLE/mass/FONT/$font"
done
