# The console's ROM and empty device folders.
mkdir -p "$CONSOLE/rom0" "$CONSOLE/mc0" "$CONSOLE/mc1" "$CONSOLE/hdd0" "$CONSOLE/mass" "$CONSOLE/host"
printf '0170AC20030227' > "$CONSOLE/rom0/ROMVER"
# The launcher itself, as a memory-card program: a copy without its debugging sections, so that the
# 8 MiB card keeps room for saves (the built program with them would fill the card).
mkdir -p "$CONSOLE/mc0/BOOT"
strip -o "$CONSOLE/mc0/BOOT/BOOT.ELF" "$KELP_BUILD/kelp"
