# The console's ROM and empty device folders.
mkdir -p "$CONSOLE/rom0" "$CONSOLE/mc0" "$CONSOLE/mc1" "$CONSOLE/hdd0" "$CONSOLE/mass" "$CONSOLE/host"
printf '0170AC20030227' > "$CONSOLE/rom0/ROMVER"
# The launcher itself, as a memory-card program.
mkdir -p "$CONSOLE/mc0/BOOT"
cp "$KELP_BUILD/kelp" "$CONSOLE/mc0/BOOT/BOOT.ELF"
