#!/usr/bin/env python3
"""Fills a demo console's devices: memory-card saves with full-width Shift-JIS titles, hard-disk
partitions, a USB device holding a .psu archive and a few files on the disc. Usage: make_devices.py CONSOLE"""
import os
import struct
import sys

ICON_SYS_SIZE = 964          # a save's icon.sys; the title is the 64 bytes at offset 192
ICON_SYS_TITLE_OFFSET = 192
PSU_RECORD_SIZE = 512
PSU_CLUSTER = 1024
ATTR_FOLDER = 0x8427
ATTR_FILE = 0x8497


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def icon_sys(title):
    """An icon.sys whose title is the full-width form of title, in Shift-JIS."""
    full_width = "".join(chr(ord(c) + 0xFEE0) if "!" <= c <= "~" else ("\u3000" if c == " " else c) for c in title)
    encoded = full_width.encode("shift_jis")[:64]
    data = bytearray(ICON_SYS_SIZE)
    data[0:4] = b"PS2D"
    data[ICON_SYS_TITLE_OFFSET:ICON_SYS_TITLE_OFFSET + len(encoded)] = encoded
    return bytes(data)


def save_files(title, payload):
    return [("icon.sys", icon_sys(title)), ("DATA.BIN", payload)]


def make_save(folder, title, payload):
    for name, data in save_files(title, payload):
        write(os.path.join(folder, name), data)


def psu_record(mode, size, name):
    encoded = name.encode("ascii")[:32]
    return struct.pack("<HHI56s32s416s", mode, 0, size, b"", encoded, b"")


assert len(psu_record(0, 0, "x")) == PSU_RECORD_SIZE


def psu_archive(folder_name, files):
    """A .psu: the folder's record, ".", "..", then each file's record and data padded to 1 KiB."""
    out = bytearray(psu_record(ATTR_FOLDER, len(files) + 2, folder_name))
    out += psu_record(ATTR_FOLDER, 0, ".")
    out += psu_record(ATTR_FOLDER, 0, "..")
    for name, data in files:
        out += psu_record(ATTR_FILE, len(data), name)
        padded = (len(data) + PSU_CLUSTER - 1) // PSU_CLUSTER * PSU_CLUSTER
        out += data + bytes(padded - len(data))
    return bytes(out)


# Saves on memory card 1: enough of them that the browser's list scrolls.
CARD1_SAVES = [("BASLUS-%05dDEMO" % (1 + i), "DEMO GAME %d" % (2 + i)) for i in range(22)]


def main(console):
    make_save(os.path.join(console, "mc0", "BESLES-00000KELP"), "KELP DEMO SAVE 1", b"demo save one\n" * 100)
    make_save(os.path.join(console, "mc0", "BESLES-00010RPG"), "RPG: Chapter 3 (Lv.42)", b"rpg save\n" * 40)
    # A title with kanji ("adventure log 1"): kept as it is, where full-width letters become ASCII.
    make_save(os.path.join(console, "mc0", "BISLPM-00011JP"), "\u5192\u967a\u306e\u66f8 1", b"jp save\n" * 40)
    for folder, title in CARD1_SAVES:
        make_save(os.path.join(console, "mc1", folder), title, b"demo save two\n" * 30)
    write(os.path.join(console, "mc1", "APPS", "README.TXT"), b"Programs on memory card 1 go here.\n")

    for partition in ("__boot", "__common", "__system", "__net", "PP.HDL.GAME", "APPS", "DATA", "DATA.SUB"):
        os.makedirs(os.path.join(console, "hdd0", partition), exist_ok=True)
    make_save(os.path.join(console, "hdd0", "DATA", "saves", "BESLES-00002HDD"), "HDD SAVE 3", b"hard disk\n" * 50)
    write(os.path.join(console, "hdd0", "DATA", "notes.txt"), b"A file on the DATA partition.\n")
    # A name longer than a list row shows (60 characters).
    write(os.path.join(console, "hdd0", "DATA", "a_long_file_name_that_the_browser_cuts_at_53_bytes__demo.txt"),
          b"long name\n" * 300)
    make_save(os.path.join(console, "hdd0", "__boot", "BESLES-00013BOOT"), "BOOT PARTITION SAVE", b"boot\n")
    os.makedirs(os.path.join(console, "hdd0", "APPS", "apps"), exist_ok=True)

    archive = psu_archive("BESLES-00003USB", save_files("USB SAVE 4", b"from usb\n" * 200))
    write(os.path.join(console, "mass", "BESLES-00003USB.psu"), archive)
    write(os.path.join(console, "mass", "APPS", "README.TXT"), b"Programs on the USB device go here.\n")
    make_save(os.path.join(console, "mass", "BESLES-00005USB"), "USB SAVE 5", b"usb save\n" * 20)

    write(os.path.join(console, "cdrom", "DATA", "README.TXT"), b"A data file on the demo disc.\n")
    # Titled only with ps2save_check on.
    make_save(os.path.join(console, "cdrom", "SAVEDATA", "BESLES-00006DISC"), "DISC SAVE 6", b"disc\n")


if __name__ == "__main__":
    main(sys.argv[1])
