#!/usr/bin/env bash
# Programs to start through the loader stage: a console-processor (MIPS) program on memory card 0
# (and as the ROM's system browser),
# and a copy of the launcher on the APPS partition, which starts with host: redirected into its
# folder and so boots as HDD_BOOT.
set -euo pipefail
mkdir -p "$CONSOLE/mc0/APPS" "$CONSOLE/hdd0/APPS/apps"
cp "$KELP_BUILD/kelp" "$CONSOLE/hdd0/APPS/apps/BOOT.ELF"
# A minimal EE executable: one loadable segment at 0x100000 whose code asks the kernel to end the
# program (syscall 4, Exit).
python3 - "$CONSOLE/mc0/APPS/HELLO.ELF" <<'PY'
import struct, sys
code = struct.pack("<4I",
    0x24030004,  # addiu v1, zero, 4   (Exit)
    0x00002021,  # move  a0, zero      (status 0)
    0x0000000C,  # syscall
    0x00000000)  # nop
entry = 0x100000
header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
header += struct.pack("<HHIIIIIHHHHHH", 2, 8, 1, entry, 52, 0, 0, 52, 32, 1, 40, 0, 0)
segment = struct.pack("<8I", 1, 0x80, entry, entry, len(code), len(code), 5, 0x10)
image = header + segment
image += bytes(0x80 - len(image)) + code
with open(sys.argv[1], "wb") as out:
    out.write(image)
PY
# The console's own system browser ("MISC/PS2Browser" starts rom0:OSDSYS): a console program too.
cp "$CONSOLE/mc0/APPS/HELLO.ELF" "$CONSOLE/rom0/OSDSYS"
