#!/usr/bin/env bash
# The configuration on memory card 0: KELP.CNF (key=value lines ended by CR LF; L1 starts the
# launcher on mc0:/BOOT/ again) and the network address file IPCONFIG.DAT ("%s %s %s", no line end).
set -euo pipefail
conf="$CONSOLE/mc0/SYS-CONF"
mkdir -p "$conf"
lines=(
  cnf_version=2 DEFAULT= CIRCLE=MISC/FileBrowser CROSS=MISC/INFO SQUARE= TRIANGLE=MISC/PS2Browser
  L1=mc0:/BOOT/BOOT.ELF R1= L2= R2= L3= R3= START=MISC/PS2Disc SELECT=MISC/CONFIG
  color_background=00321E1E color_fream=00504040 color_highlight_text=00C0C0C0 color_normal_text=00808080
  color_folder=00008080 color_file=00808080 color_ps2_save=00008000 color_elf_file=00000080
  ascii_font=systemfont kanji_font=systemfont char_margin=2 line_margin=5 font_bold=1
  ascii_margin_top=0 ascii_margin_left=0 aanji_margin_top=0 aanji_margin_left=0
  screen_pos_x=160 screen_pos_y=55 flicker_control=1 language=0 timeout=10 disc_control=1
  only_filename=1 file_icon=1 ps2save_check=0 elf_check=0 export_dir= interlace=1 ffmode=0
)
printf '%s\r\n' "${lines[@]}" > "$conf/KELP.CNF"
printf '%s' "192.168.0.10 255.255.255.0 192.168.0.1" > "$conf/IPCONFIG.DAT"
