#!/usr/bin/env python3
"""Writes the seed inputs of the libFuzzer targets: fuzz/seeds/NAME/ for fuzz/NAME.cpp (the target
fuzz_NAME). Each folder gets a few small inputs of the kind the target reads, most of them valid and
one or two nearly so, so that a run starts past the first checks. Every folder is made anew; the
output is the same on every run (no clock, no randomness), and it is what is committed.

    python3 fuzz/seeds/make-seeds.py
"""
import os
import re
import shutil
import struct
import sys
import zlib

SEEDS = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.dirname(SEEDS)


# --- Texts -------------------------------------------------------------------------------------

def crlf(*lines):
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def lf(*lines):
    return "".join(line + "\n" for line in lines).encode("ascii")


def boot_disc():
    """SYSTEM.CNF of a disc: BOOT2 names the executable, ended by the disc's ";1"."""
    return {
        "ntsc.cnf": crlf("BOOT2 = cdrom0:\\SLUS_203.12;1", "VER = 1.00", "VMODE = NTSC"),
        "pal.cnf": crlf("BOOT2 = cdrom0:\\SLES_501.23;1", "VER = 1.01", "VMODE = PAL"),
        "tight.cnf": lf("BOOT2=cdrom0:\\DATA\\MAIN.ELF;1", "VER=1.00", "VMODE=NTSC"),
        # Nearly: no ";1" (the path runs on over the line ends), and a first-console disc (BOOT only).
        "no-version.cnf": crlf("BOOT2 = cdrom0:\\SLPM_650.01", "VER = 1.00", "VMODE = NTSC"),
        "boot1.cnf": crlf("BOOT = cdrom:\\SLUS_005.94;1", "TCB = 4", "EVENT = 16", "STACK = 801FFFF0"),
    }


def console_ini():
    """console.ini of the host's console folder: key=value lines, '#' comments."""
    return {
        "demo.ini": lf(
            "# Host settings (key=value; lines starting with # are comments).",
            "#ftp_user=",
            "hdd.DATA.SUB.attr=1",
            "hdd.DATA.size_mb=2048",
            "disc.detect_reads=30",
            "disc.type=dvd",
            "mc0.clusters=8192",
        ),
        "faults.ini": lf(
            "fault.mc0.write_limit=4096",
            "fault.mc1.full=1",
            "mc1.clusters=0x400",
            "disc.type=cd",
            "disc.detect_reads=0",
        ),
        "small-cards.ini": lf("mc0.clusters=64", "  mc1.clusters = 1024  ", "", "hdd.APPS.mode=0x11FF",
                              "ftp_user=kelp", "ftp_password=secret"),
        # Nearly: a mistyped key and a value that is no number; then a line without "=".
        "typos.ini": lf("mc0.cluster=8192", "mc1.clusters=lots", "disc.type=5"),
        "no-equals.ini": lf("mc0.clusters=8192", "this line has no key"),
    }


def device_paths():
    """Device paths as the services and the launcher take them."""
    paths = {
        "card.txt": "mc0:/SYS-CONF/KELP.CNF",
        "card-search.txt": "mc:/BOOT/BOOT.ELF",
        "card1.txt": "mc1:APPS/README.TXT",
        "hdd.txt": "hdd0:/APPS/GAME/GAME.ELF",
        "pfs.txt": "pfs0:/GAME/GAME.ELF",
        "mass.txt": "mass:/APPS/TOOL.ELF",
        "disc.txt": "cdrom0:\\SLUS_203.12;1",
        "host.txt": "host:kelp.elf",
        "rom.txt": "rom0:ROMVER",
        # Nearly: paths that climb out of their device.
        "climb.txt": "mc0:/../../etc/passwd",
        "hdd-climb.txt": "hdd0:/APPS/../../x",
    }
    return {name: text.encode("ascii") for name, text in paths.items()}


def ipconfig():
    """mc0:/SYS-CONF/IPCONFIG.DAT: address, mask and gateway, "%s %s %s" without a line end."""
    return {
        "demo.dat": b"192.168.0.10 255.255.255.0 192.168.0.1",
        "lines.dat": b"10.0.0.2\r\n255.0.0.0\r\n10.0.0.1\r\n",
        "short.dat": b"1.2.3.4 255.255.0.0 1.2.0.1",
        # Nearly: a missing gateway, and an address too long for its field.
        "two-fields.dat": b"192.168.1.20 255.255.255.0",
        "long-field.dat": b"192.168.100.1000 255.255.255.255 192.168.100.254",
    }


KELP_CNF = [
    "cnf_version=2", "DEFAULT=", "CIRCLE=MISC/FileBrowser", "CROSS=MISC/INFO", "SQUARE=",
    "TRIANGLE=MISC/PS2Browser", "L1=mc0:/BOOT/BOOT.ELF", "R1=", "L2=", "R2=", "L3=", "R3=",
    "START=MISC/PS2Disc", "SELECT=MISC/CONFIG", "color_background=00321E1E", "color_fream=00504040",
    "color_highlight_text=00C0C0C0", "color_normal_text=00808080", "color_folder=00008080",
    "color_file=00808080", "color_ps2_save=00008000", "color_elf_file=00000080", "ascii_font=systemfont",
    "kanji_font=systemfont", "char_margin=2", "line_margin=5", "font_bold=1", "ascii_margin_top=0",
    "ascii_margin_left=0", "aanji_margin_top=0", "aanji_margin_left=0", "screen_pos_x=160",
    "screen_pos_y=55", "flicker_control=1", "language=0", "timeout=10", "disc_control=1",
    "only_filename=1", "file_icon=1", "ps2save_check=0", "elf_check=0", "export_dir=", "interlace=1",
    "ffmode=0",
]


def settings():
    """KELP.CNF on card 0: key=value lines ended by CR LF."""
    return {
        "demo.cnf": crlf(*KELP_CNF),
        "changed.cnf": crlf("cnf_version=2", "L1=mass:/APPS/TOOL.ELF", "R1=hdd0:/APPS/GAME/GAME.ELF",
                            "color_background=00402020", "ascii_font=mc:/FONT/UNIFONT.FNT",
                            "kanji_font=mc:/FONT/UNIFONTK.FNT", "language=1", "timeout=0",
                            "export_dir=mass:/SAVES/", "interlace=0", "ffmode=1"),
        # An editor's copy: a byte-order mark, LF line ends, a comment and a key Kelp does not know.
        "edited.cnf": b"\xef\xbb\xbf" + lf("# my settings", "cnf_version=2", "unknown_key=1",
                                           "screen_pos_x=-20", "char_margin=100"),
        # Nearly: values out of range or malformed, and a file of an older version.
        "out-of-range.cnf": crlf("cnf_version=2", "font_bold=7", "language=2", "timeout=-1",
                                 "color_folder=GREEN", "screen_pos_y=99999999999"),
        "old-version.cnf": crlf("cnf_version=1", "L1=mc0:/BOOT/BOOT.ELF", "timeout=10"),
    }


def line_store():
    """Any configuration file of key=value lines, kept line by line."""
    return {
        "kelp.cnf": crlf(*KELP_CNF[:16]),
        "mixed.cnf": b"\xef\xbb\xbf" + lf("# comment", "", "key=value", "key=second", "=no key",
                                          "spaces = around", "no equals sign"),
        "empty-values.cnf": crlf("a=", "b==", "c=x=y"),
        # Nearly: a line one byte too long for the store.
        "long-line.cnf": crlf("short=1", "long=" + "x" * 1020, "after=1"),
    }


def loader_args():
    """The loader stage's start arguments, NUL-separated: the target and the partition."""
    return {
        "card.args": b"mc0:/BOOT/BOOT.ELF\0",
        "partition.args": b"pfs0:/GAME/GAME.ELF\0hdd0:APPS",
        "partition-root.args": b"pfs0:GAME.ELF\0hdd0:__common",
        "usb.args": b"mass:APPS/TOOL.ELF\0",
        "disc.args": b"cdrom0:\\SLUS_203.12;1\0",
        # Nearly: one argument only, and a partition target one character over its limit.
        "one.args": b"host:kelp.elf",
        "long.args": b"pfs0:/" + b"D" * 122 + b"\0hdd0:APPS",
    }


def pad_script():
    """Pad scripts (one command a line); the first line is also taken as a handed-over position."""
    return {
        "tour.pad": lf("# the launcher, then the browser", "wait 30", "press DOWN", "wait 10",
                       "press CIRCLE", "hold DOWN 40", "press L1+L2", "snap 1-menu.png", "text 1-menu.txt",
                       "press SELECT"),
        "buttons.pad": crlf("press SELECT+L3+R3+START", "press UP+RIGHT+DOWN+LEFT",
                            "hold L2+R2+L1+R1 2", "hold TRIANGLE+CIRCLE+CROSS+SQUARE 3", "  # indented",
                            "", "\twait 100000000"),
        "position.pad": lf("3:1", "wait 1", "press CROSS", "wait 2"),  # nearly: the first line is no command
        "no-count.pad": lf("wait 5", "hold CROSS", "press CROSS"),  # nearly: hold without its count
    }


def romver():
    """rom0/ROMVER: version, region (byte 4; E is PAL), console kind and date."""
    return {
        "usa.txt": b"0170AC20030227",
        "europe.txt": b"0160EC20020319",
        "japan.txt": b"0220JC20060210",
        "china.txt": b"0190CC20040614\n",
        "short.txt": b"0170",  # nearly: ends before the region
    }


def handover():
    """The hand-over text one program image leaves the next (console/session code): key=value lines,
    values escaped as %XX. No "folder" line: the console stays the fuzz target's own."""
    base = ["System_Memory_Manager", "Module_Manager", "IO/File_Manager", "rom0_driver", "cdvd_driver",
            "FILEIO_service", "LoadModuleByEE"]
    fresh = ["headless=1", "scale=2", "pad_script=", "pad_position=0:0"]
    fresh += ["module=%d:%s:" % (i + 1, name) for i, name in enumerate(base)]
    fresh += ["next_module_id=%d" % (len(base) + 1)]
    cards = ["headless=0", "scale=3", "pad_script=", "pad_position=12:3"]
    names = base + ["sio2man", "mcman", "mcserv", "padman", "INET_SMAP_driver"]
    cards += ["module=%d:%s:" % (i + 1, name) for i, name in enumerate(names[:-1])]
    cards += ["module=%d:INET_SMAP_driver:192.168.0.10%%00255.255.255.0%%00192.168.0.1%%00" % len(names)]
    cards += ["next_module_id=%d" % (len(names) + 1), "pfs0=APPS;ro", "pfs1=DATA"]
    return {
        "fresh.txt": lf(*fresh),
        "modules.txt": lf(*cards),
        # Nearly: a module id past the next one, and a key no image writes.
        "bad-id.txt": lf("headless=1", "module=9:mcman:", "next_module_id=3"),
        "unknown-key.txt": lf("headless=1", "scale=2", "window=1"),
    }


# --- Fonts (FONTX2) ------------------------------------------------------------------------------

def glyph(code, width, height):
    """A glyph: a frame with the code's bits across the middle rows."""
    row_bytes = (width - 1) // 8 + 1
    out = bytearray()
    for y in range(height):
        bits = 0
        for x in range(width):
            edge = y in (0, height - 1) or x in (0, width - 1)
            inner = 1 <= y - 2 < 16 and (code >> ((y - 2) % 16)) & 1 and x == width // 2
            if edge or inner:
                bits |= 1 << (row_bytes * 8 - 1 - x)
        out += bits.to_bytes(row_bytes, "big")
    return bytes(out)


def fontx2_header(name, width, height, code_type):
    return b"FONTX2" + name.encode("ascii").ljust(8, b"\0") + bytes([width, height, code_type])


def single_font(name, width, height):
    return fontx2_header(name, width, height, 0) + b"".join(glyph(c, width, height) for c in range(256))


def double_font(name, width, height, blocks):
    out = fontx2_header(name, width, height, 1) + bytes([len(blocks)])
    for first, last in blocks:
        out += struct.pack("<HH", first, last)
    for first, last in blocks:
        out += b"".join(glyph(c, width, height) for c in range(first, last + 1))
    return out


def fonts():
    """Font files as installed (the target also tries each input behind a "FONTX2" signature)."""
    ascii8 = single_font("SEED8X8", 8, 8)
    kanji = double_font("SEEDK16", 16, 16, [(0x8140, 0x817E), (0x889F, 0x88A8)])
    return {
        "ascii-8x8.fnt": ascii8,
        "ascii-6x12.fnt": single_font("SEED6X12", 6, 12),
        "kanji-16x16.fnt": kanji,
        # Without the signature: the target puts it in front.
        "unsigned-8x8.fnt": ascii8[6:],
        # Nearly: a double-byte font whose block table runs past the file's end.
        "short-table.fnt": kanji[:17] + bytes([40]) + kanji[18:30],
    }


# --- Memory-card saves: icon.sys and .psu ---------------------------------------------------------

ICON_SYS_SIZE = 964
ICON_SYS_TITLE_OFFSET = 192


def full_width(text):
    """The full-width form of ASCII text, as console saves write their titles."""
    return "".join(chr(ord(c) + 0xFEE0) if "!" <= c <= "~" else ("\u3000" if c == " " else c) for c in text)


def icon_sys(title, second_line_at=0):
    """An icon.sys: "PS2D", the title's line break (a byte offset), background, lights, the title
    (Shift-JIS bytes, 68 with the padding) and the three icon file names."""
    out = bytearray(b"PS2D")
    out += struct.pack("<HHII", 0, second_line_at, 0, 0x40)
    for colour in [(0x40, 0x20, 0x60, 0), (0x20, 0x40, 0x60, 0), (0x10, 0x10, 0x40, 0), (0, 0, 0x20, 0)]:
        out += struct.pack("<4I", *colour)
    for direction in [(0.5, 0.5, 0.5, 0), (0, -0.4, -0.1, 0), (-0.5, -0.5, 0.5, 0)]:
        out += struct.pack("<4f", *direction)
    for colour in [(0.3, 0.3, 0.3, 0), (0.4, 0.4, 0.4, 0), (0.5, 0.5, 0.5, 0), (0.2, 0.2, 0.2, 0)]:
        out += struct.pack("<4f", *colour)
    assert len(out) == ICON_SYS_TITLE_OFFSET
    out += (title if isinstance(title, bytes) else title.encode("shift_jis")).ljust(68, b"\0")[:68]
    for icon in ("icon.ico", "icon.ico", "icon.ico"):
        out += icon.encode("ascii").ljust(64, b"\0")
    out += bytes(ICON_SYS_SIZE - len(out))
    return bytes(out)


def save_title():
    """icon.sys of a save folder; its 64 bytes at 192 are the title."""
    two_lines = full_width("KELP") + full_width("SAVE 1")
    return {
        "full-width.sys": icon_sys(two_lines, len(full_width("KELP").encode("shift_jis"))),
        "kanji.sys": icon_sys("\u5192\u967a\u306e\u66f8 1"),
        "ascii.sys": icon_sys("Plain ASCII title (Lv.42)"),
        "full-64.sys": icon_sys(full_width("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")),  # no terminator in 64
        # Nearly: a lead byte with nothing after it, and a file one byte too short for a title.
        "lone-lead.sys": icon_sys(full_width("KELP").encode("shift_jis") + b"\x82"),
        "short.sys": icon_sys(full_width("SHORT"))[:256],
    }


PSU_RECORD_SIZE = 512
MODE_FOLDER = 0x8427
MODE_FILE = 0x8497


def console_time(second, minute, hour, day, month, year):
    return struct.pack("<xBBBBBH", second, minute, hour, day, month, year)


SAVE_TIME = console_time(30, 15, 21, 24, 12, 2026)


def psu_record(mode, size, name, cluster=0, dir_entry=0):
    """One 512-byte record: mode, size, created, cluster, folder entry, modified, attributes, name."""
    out = struct.pack("<HHI8sII8sI28x32s", mode, 0, size, SAVE_TIME, cluster, dir_entry, SAVE_TIME, 0,
                      name.encode("ascii"))
    return out + bytes(PSU_RECORD_SIZE - len(out))


def psu_archive(folder, files, count=None):
    """The folder's record, "." and "..", then each file's record and bytes padded to 1 KiB."""
    out = bytearray(psu_record(MODE_FOLDER, len(files) + 2 if count is None else count, folder))
    out += psu_record(MODE_FOLDER, 0, ".")
    out += psu_record(MODE_FOLDER, 0, "..")
    for name, data in files:
        out += psu_record(MODE_FILE, len(data), name)
        out += data + bytes(-len(data) % 1024)
    return bytes(out)


def save_archive():
    """.psu archives of small saves (layout: browser/save_archive.h)."""
    title = full_width("KELP") + full_width("SEED SAVE")
    icon = icon_sys(title, len(full_width("KELP").encode("shift_jis")))
    small = psu_archive("BESLES-50000KELP", [("icon.sys", icon), ("DATA.BIN", b"seed save\n" * 10)])
    return {
        "small.psu": small,
        "empty-file.psu": psu_archive("BASLUS-20000SEED", [("icon.sys", icon_sys("\u5192\u967a 2")),
                                                             ("EMPTY.DAT", b""), ("SYS.DAT", b"\x01\x02")]),
        "no-icon.psu": psu_archive("BISLPM-60000DATA", [("DATA0", b"\xff" * 300)]),
        "only-folder.psu": psu_archive("BESLES-50001NONE", []),
        # Nearly: one entry more announced than there are, and the last file cut short.
        "count-past-end.psu": psu_archive("BESLES-50002MORE", [("icon.sys", icon)], count=4),
        "cut-short.psu": small[:len(small) - 1024 - 512 + 60],
    }


# --- Other tools' save archives (layouts: browser/save_formats.h) ------------------------------------

SEED_FILES = [("icon.sys", None), ("DATA.BIN", b"seed save\n" * 10), ("EMPTY.DAT", b"")]
TOD = bytes([0, 12, 34, 10, 17, 12]) + struct.pack("<H", 2026)  # 2026-12-17 10:34:12


def seed_files():
    icon = icon_sys(full_width("KELP") + full_width("SEED SAVE"), len(full_width("KELP").encode("shift_jis")))
    return [(name, icon if data is None else data) for name, data in SEED_FILES]


def lzari_encode(data):
    """mymcplus's LZARI encoder (deterministic), from the peer checkout beside the tree."""
    root = os.path.dirname(FUZZ)
    for relative in ("../shared/peers/mymcplus", "../../shared/peers/mymcplus"):
        peer = os.path.normpath(os.path.join(root, relative))
        if os.path.exists(os.path.join(peer, "mymcplus", "save", "lzari.py")):
            sys.path.insert(0, peer)
            from mymcplus.save import lzari
            return lzari.encode(data)
    raise SystemExit("the .max seeds need mymcplus's LZARI encoder (shared/peers/mymcplus)")


def max_archive(folder, files, count=None, crc_right=True):
    body = b""
    for name, data in files:
        body += struct.pack("<I32s", len(data), name.encode("ascii")) + data
        body += b"\0" * ((-(len(body) + 8)) % 16)
    stream = lzari_encode(body)
    fields = [folder.encode("ascii"), b"KELP SEED", len(stream) + 4, len(files) if count is None else count,
              len(body)]
    header = struct.pack("<12sI32s32sIII", b"Ps2PowerSave", 0, *fields)
    crc = zlib.crc32(header + stream) if crc_right else 0x12345678
    return struct.pack("<12sI32s32sIII", b"Ps2PowerSave", crc, *fields) + stream


def cbs_state():
    """CodeBreaker's RC4 start, as browser/rc4.cpp holds it."""
    with open(os.path.join(os.path.dirname(FUZZ), "browser", "rc4.cpp")) as source:
        table = re.search(r"CBS_RC4_STATE\[RC4_STATE_SIZE\] = \{(.*?)\};", source.read(), re.S).group(1)
    return [int(value, 16) for value in re.findall(r"0x[0-9A-Fa-f]+", table)]


def rc4(data):
    state = cbs_state()
    out = bytearray(data)
    i = j = 0
    for n in range(len(out)):
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out[n] ^= state[(state[i] + state[j]) % 256]
    return bytes(out)


def cbs_archive(folder, files, unpacked_delta=0):
    body = b""
    for name, data in files:
        body += TOD + TOD + struct.pack("<IHHII32s", len(data), 0x8497, 0, 0, 0, name.encode("ascii")) + data
    packed = rc4(zlib.compress(body, 9))
    header_length = 92 + 32
    header = struct.pack("<4sIIII32s8s8sIIIIII32s", b"CFU\0", 0x1F40, header_length, len(body) + unpacked_delta,
                         len(packed), folder.encode("ascii"), TOD, TOD, 0, 0, 0x8427, 0, 0, 0, b"KELP SEED")
    return header + packed


def sps_record(name, size, mode):
    swapped = struct.pack(">H", mode)
    return struct.pack("<H64sI8x2s2x8s8s", 98, name.encode("ascii"), size, swapped, TOD, TOD)


def sps_archive(folder, files, entries=None):
    out = b"\x0d\0\0\0SharkPortSave" + struct.pack("<I", 0x400)
    for text in (folder.encode("ascii"), b"2026-12-17", b"Kelp seed"):
        out += struct.pack("<I", len(text)) + text
    body = sps_record(folder, len(files) + 2 if entries is None else entries, 0x8427)
    for name, data in files:
        body += sps_record(name, len(data), 0x8497) + data
    return out + struct.pack("<I", len(body)) + body + b"\0\0\0\0"


def psv_entry(name, size, mode):
    return TOD + TOD + struct.pack("<II32s", size, mode, name.encode("ascii"))


def psv_archive(folder, files, kind=2):
    header = struct.pack("<4sI40s8xII", b"\0VSP", 0, b"\x5a" * 40, 0x2C, kind)
    table_end = 64 + 40 + 56 + 60 * len(files)
    offsets = []
    data = b""
    for _, content in files:
        offsets.append(table_end + len(data))
        data += content
    ps2 = struct.pack("<10I", 0, 0, 0, 0, 0, 0, 0, 0, 0, len(files))
    table = psv_entry(folder, len(files), 0x8427)
    for (name, content), offset in zip(files, offsets):
        table += psv_entry(name, len(content), 0x8497) + struct.pack("<I", offset)
    return header + ps2 + table + data


def save_max():
    small = max_archive("BESLES-50000KELP", seed_files())
    return {
        "small.max": small,
        "one-file.max": max_archive("BASLUS-20000SEED", [("SYS.DAT", b"\x01\x02" * 40)]),
        # Nearly: one file more announced than there are, and a CRC that does not match.
        "count-past-end.max": max_archive("BESLES-50002MORE", seed_files(), count=4),
        "bad-crc.max": max_archive("BESLES-50003CRC", seed_files(), crc_right=False),
    }


def save_cbs():
    return {
        "small.cbs": cbs_archive("BESLES-50000KELP", seed_files()),
        "one-file.cbs": cbs_archive("BASLUS-20000SEED", [("SYS.DAT", b"\x01\x02" * 40)]),
        # Nearly: an unpacked length one byte long.
        "length-off.cbs": cbs_archive("BESLES-50002MORE", seed_files(), unpacked_delta=1),
    }


def save_sps():
    small = sps_archive("BESLES-50000KELP", seed_files())
    return {
        "small.sps": small,
        "only-folder.xps": sps_archive("BESLES-50001NONE", []),
        # Nearly: more entries than records, and the last file cut short.
        "count-past-end.sps": sps_archive("BESLES-50002MORE", seed_files(), entries=7),
        "cut-short.sps": small[:-40],
    }


def save_psv():
    small = psv_archive("BESLES-50000KELP", seed_files())
    return {
        "small.psv": small,
        "no-files.psv": psv_archive("BESLES-50001NONE", []),
        # Nearly: a first console's save, and the last file cut short.
        "ps1.psv": psv_archive("BESLES-50002PS1", seed_files(), kind=1),
        "cut-short.psv": small[:-20],
    }


# --- Card image patches ---------------------------------------------------------------------------

# fuzz/card_image.cpp patches a card it builds itself: 64 clusters with ECC (raw pages of 512 data
# and 16 spare bytes, two pages a cluster), the superblock in page 0, the FAT in cluster 9, the root
# folder from cluster 10 on; "/SAVE" (with "A.BIN" and "SUB/B.BIN") and "/TOP", 2,500 bytes each.
# The raw offsets below are where its entries lie; a seed is byte 0 (bit 0: make every page's ECC
# right again after patching) and then patches of a 3-byte offset, a length byte and the bytes.
RAW_PAGE = 528
SUPERBLOCK = 0
FAT = 9 * 2 * RAW_PAGE
ENTRY_SAVE = 24 * RAW_PAGE
ENTRY_TOP = 25 * RAW_PAGE
ENTRY_SUB = 28 * RAW_PAGE
TOP_DATA = 44 * RAW_PAGE
ENTRY_LENGTH = 4
ENTRY_NAME = 64


def patch(offset, data):
    return offset.to_bytes(3, "little") + bytes([len(data)]) + data


def card_image():
    fix = b"\x01"
    keep = b"\x00"
    return {
        "base.bin": fix,
        "base-as-is.bin": keep,
        "renamed.bin": fix + patch(ENTRY_TOP + ENTRY_NAME, b"README.TXT"),
        "grown.bin": fix + patch(ENTRY_TOP + ENTRY_LENGTH, struct.pack("<I", 3072)),
        # A single flipped bit in a data page, left for the ECC to correct.
        "bit-flip.bin": keep + patch(TOP_DATA + 7, b"e"),
        # Nearly: a size past the file's chain, a FAT chain that loops, a folder with more entries
        # than clusters, a superblock with no allocatable clusters, and another card kind's magic
        # (its page's ECC left as it was).
        "size-past-chain.bin": fix + patch(ENTRY_TOP + ENTRY_LENGTH, struct.pack("<I", 9000)),
        "fat-loop.bin": fix + patch(FAT + 13 * 4, struct.pack("<I", 0x8000000C)),
        "folder-overrun.bin": fix + patch(ENTRY_SUB + ENTRY_LENGTH, struct.pack("<I", 9)),
        "no-clusters.bin": fix + patch(SUPERBLOCK + 0x38, struct.pack("<I", 0)),
        "bad-magic.bin": keep + patch(SUPERBLOCK, b"Sony PS1"),
    }


# --- ELF files ------------------------------------------------------------------------------------

MIPS_CODE = struct.pack("<6I", 0x3C020010, 0x24420000, 0x00000000, 0x03E00008, 0x00000000, 0x00000000)


def elf32(elf_type, entry, segments, sections=(), flags=0):
    """A 32-bit little-endian MIPS ELF: header, program headers (type, address, bytes, memory size,
    flags), the segments' bytes, then sections (name, type, bytes) with their header table."""
    header_size, ph_size, sh_size = 52, 32, 40
    offset = header_size + ph_size * len(segments)
    tables = bytearray()
    body = bytearray()
    for kind, address, data, memory, ph_flags in segments:
        tables += struct.pack("<8I", kind, offset + len(body), address, address, len(data), memory, ph_flags,
                              16)
        body += data
    section_table = b""
    section_count = 0
    names_index = 0
    if sections:
        names = bytearray(b"\0")
        name_at = []
        for name, _, _ in sections:
            name_at.append(len(names))
            names += name.encode("ascii") + b"\0"
        name_at.append(len(names))
        names += b".shstrtab\0"
        entries = [struct.pack("<10I", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)]
        for (name, kind, data), at in zip(list(sections) + [(".shstrtab", 3, bytes(names))], name_at):
            entries.append(struct.pack("<10I", at, kind, 0, 0, offset + len(body), len(data), 0, 0, 4, 0))
            body += data
        while (offset + len(body)) % 4:
            body += b"\0"
        section_table = b"".join(entries)
        section_count = len(entries)
        names_index = section_count - 1
    shoff = offset + len(body) if sections else 0
    ident = b"\x7fELF" + bytes([1, 1, 1, 0]) + bytes(8)
    header = ident + struct.pack("<HHIIIIIHHHHHH", elf_type, 8, 1, entry, header_size if segments else 0, shoff,
                                 flags, header_size, ph_size, len(segments), sh_size, section_count, names_index)
    return header + bytes(tables) + bytes(body) + section_table


def elf64(entry, segments):
    """A 64-bit x86-64 ELF executable, as the host's own programs are."""
    header_size, ph_size = 64, 56
    offset = header_size + ph_size * len(segments)
    tables = bytearray()
    body = bytearray()
    for kind, address, data, memory in segments:
        tables += struct.pack("<IIQQQQQQ", kind, 5, offset + len(body), address, address, len(data), memory,
                              0x1000)
        body += data
    ident = b"\x7fELF" + bytes([2, 1, 1, 0]) + bytes(8)
    header = ident + struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, entry, header_size, 0, 0, header_size, ph_size,
                                 len(segments), 64, 0, 0)
    return header + bytes(tables) + bytes(body)


PT_LOAD = 1
PT_MIPS_REGINFO = 0x70000000


def loader_elf():
    """Console programs (32-bit MIPS executables loaded from 0x100000) and a host one."""
    return {
        "one-segment.elf": elf32(2, 0x100000, [(PT_LOAD, 0x100000, MIPS_CODE, 0x200, 5)]),
        "two-segments.elf": elf32(2, 0x100008, [(PT_MIPS_REGINFO, 0, bytes(24), 24, 4),
                                                (PT_LOAD, 0x100000, MIPS_CODE, 0x18, 5),
                                                (PT_LOAD, 0x80110000, b"data" * 8, 0x1000, 6)]),
        "kseg0.elf": elf32(2, 0x80100000, [(PT_LOAD, 0x80100000, MIPS_CODE, 0x40, 7)]),
        "host.elf": elf64(0x200000, [(PT_LOAD, 0x200000, b"\x90" * 15 + b"\xc3", 0x2000)]),
        # Nearly: a segment in the kernel's memory, and one whose bytes run past the file's end.
        "kernel-area.elf": elf32(2, 0x80000, [(PT_LOAD, 0x80000, MIPS_CODE, 0x18, 5)]),
        "past-end.elf": elf32(2, 0x100000, [(PT_LOAD, 0x100000, MIPS_CODE, 0x18, 5)])[:-8],
    }


IOPMOD_TYPE = 0x70000080


def iopmod(name, version=0x0101):
    """An .iopmod section: module-info address, entry, gp, text, data and bss sizes, version, name."""
    return struct.pack("<6IH", 0xFFFFFFFF, 0, 0, len(MIPS_CODE), 0, 0, version) + name.encode("ascii") + b"\0"


def iop_module():
    """IOP modules: relocatable MIPS ELF files (type 0xFF80) named by their .iopmod section, and the
    system's stand-in images ("KELPIRX", NUL, the name)."""
    def irx(name):
        section = iopmod(name)
        return elf32(0xFF80, 0, [(IOPMOD_TYPE, 0, section, 0, 4), (PT_LOAD, 0, MIPS_CODE, 0x40, 7)],
                     [(".text", 1, MIPS_CODE), (".iopmod", IOPMOD_TYPE, section)])
    module = irx("usb_mass")
    return {
        "usb-mass.irx": module,
        "smap.irx": irx("INET_SMAP_driver"),
        "standin-usbd.irx": (b"KELPIRX\0usbd\0").ljust(64, b"\0"),
        "standin-hdd.irx": (b"KELPIRX\0pfs_driver\0").ljust(32, b"\0"),
        # Nearly: no section table (no name), and a section table cut off by the file's end.
        "no-sections.irx": elf32(0xFF80, 0, [(PT_LOAD, 0, MIPS_CODE, 0x40, 7)]),
        "cut-table.irx": module[:-30],
    }



def disc_image():
    """Small ISO 9660 images as xorriso writes them (with Rock Ridge and Joliet, and plain), cut to
    what they hold: descriptors, path tables, folders and the files' first sectors. Fixed times make
    them the same on every run."""
    import subprocess
    import tempfile
    files = {"SYSTEM.CNF": crlf("BOOT2 = cdrom0:\\PROG.ELF;1", "VER = 1.00"), "PROG.ELF": b"\x7fELF",
             "lower.txt": b"lower\n", "SUB/INNER/X.TXT": b"x", "EMPTY.DAT": b""}
    commands = {
        "xorriso-rr-joliet.iso": ["xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-o", "IMAGE", "TREE"],
        "xorriso-rr.iso": ["xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", "IMAGE", "TREE"],
        "xorriso-plain.iso": ["xorriso", "-report_about", "SORRY", "-outdev", "IMAGE", "-rockridge", "off",
                              "-map", "TREE", "/"],
    }
    seeds = {}
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        for path, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "wb") as out:
                out.write(data)
        for folder, subfolders, names in os.walk(tree):
            for name in subfolders + names:
                os.utime(os.path.join(folder, name), (1000000000, 1000000000))
        os.utime(tree, (1000000000, 1000000000))
        environment = dict(os.environ, SOURCE_DATE_EPOCH="1000000000", TZ="UTC")
        for name, command in commands.items():
            image = os.path.join(work, name)
            command = [image if word == "IMAGE" else tree if word == "TREE" else word for word in command]
            subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            with open(image, "rb") as source:
                seeds[name] = source.read().rstrip(b"\0")[:65536]
    return seeds



TARGETS = {
    "boot_disc": boot_disc,
    "card_image": card_image,
    "console_ini": console_ini,
    "device_paths": device_paths,
    "fonts": fonts,
    "handover": handover,
    "iop_module": iop_module,
    "ipconfig": ipconfig,
    "disc_image": disc_image,
    "line_store": line_store,
    "loader_args": loader_args,
    "loader_elf": loader_elf,
    "pad_script": pad_script,
    "romver": romver,
    "save_archive": save_archive,
    "save_cbs": save_cbs,
    "save_max": save_max,
    "save_psv": save_psv,
    "save_sps": save_sps,
    "save_title": save_title,
    "settings": settings,
}


def main():
    sources = sorted(name[:-4] for name in os.listdir(FUZZ) if name.endswith(".cpp"))
    missing = [name for name in sources if name not in TARGETS]
    if missing:
        raise SystemExit("no seeds for the fuzz target(s): " + ", ".join(missing))
    total = 0
    for target, make in sorted(TARGETS.items()):
        folder = os.path.join(SEEDS, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in sorted(make().items()):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
            total += len(data)
    print("seeds: %d bytes in %d folders" % (total, len(TARGETS)))


if __name__ == "__main__":
    main()
