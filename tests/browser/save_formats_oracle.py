#!/usr/bin/env python3
"""What mymcplus makes of save archives, for tests/browser/save_formats_test.cpp (run with mymcplus on
PYTHONPATH):

    save_formats_oracle.py dump ARCHIVE      the save as mymcplus loads it, one line a field
    save_formats_oracle.py lzari FOLDER      sample inputs NAME.in and their LZARI encodings NAME.lz
    save_formats_oracle.py card IMAGE FOLDER the save folder on a card image as mymcplus reads it
    save_formats_oracle.py max-rename IN OUT INDEX NAME
                                             IN (any format) written as a .max, file INDEX named NAME
"""
import sys
import zlib

from mymcplus.save import ps2save, format_max_drive, lzari


def load(path):
    save = ps2save.PS2SaveFile()
    with open(path, "rb") as f:
        fmt = ps2save.poll_format(f)
        f.seek(0)
        fmt.load(save, f)
    return save


def tod(t):
    return "%d-%d-%d-%d-%d-%d" % (t[5], t[4], t[3], t[2], t[1], t[0])


def dump(path):
    save = load(path)
    d = save.get_directory()
    print("folder %s %04x %s %s %d" % (d[8].decode("ascii"), d[0], tod(d[3]), tod(d[6]), len(save)))
    for i in range(len(save)):
        ent, data = save.get_file(i)
        print("file %s %04x %d %08x %s %s" % (ent[8].decode("ascii"), ent[0], len(data),
                                             zlib.crc32(data) & 0xFFFFFFFF, tod(ent[3]), tod(ent[6])))


def card(image, folder):
    from mymcplus import ps2mc
    with open(image, "rb") as f:
        mc = ps2mc.ps2mc(f)
        ent = mc.get_dirent("/" + folder)
        print("folder %s %04x %s %s" % (ent[8].decode("ascii"), ent[0], tod(ent[3]), tod(ent[6])))
        d = mc.dir_open("/" + folder)
        entries = [e for e in d if e[8] not in (b".", b"..") and e[0] & 0x8000]
        d.close()
        for e in entries:
            name = e[8].decode("ascii")
            g = mc.open("/%s/%s" % (folder, name), "rb")
            data = g.read()
            g.close()
            print("file %s %04x %d %08x %s %s" % (name, e[0], len(data), zlib.crc32(data) & 0xFFFFFFFF,
                                                 tod(e[3]), tod(e[6])))
        mc.close()


def samples():
    # Text-like runs, a counter, bytes from a fixed generator (no clock, no randomness source).
    state = 12345
    noise = bytearray()
    for _ in range(40000):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(state >> 16 & 0xFF)
    text = b"".join(b"line %d of a save: HP 100 MP 50 GOLD %d\n" % (i, i * 7) for i in range(1500))
    return {
        "one": b"A",
        "spaces": b" " * 5000,
        "counter": bytes(i & 0xFF for i in range(9000)),
        "text": text,
        "noise": bytes(noise),
        "mixed": text[:20000] + bytes(noise[:20000]) + b"\0" * 30000 + text[5000:40000],
    }


def write_lzari(folder):
    for name, data in samples().items():
        with open("%s/%s.in" % (folder, name), "wb") as f:
            f.write(data)
        with open("%s/%s.lz" % (folder, name), "wb") as f:
            f.write(lzari.encode(data))


def max_rename(source, target, index, name):
    save = load(source)
    ent, data = save.get_file(index)
    ent = list(ent)
    ent[8] = name.encode("ascii")
    save.set_file(index, tuple(ent), data)
    with open(target, "wb") as f:
        format_max_drive.save(save, f)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "dump":
        sys.stderr = open("/dev/null", "w")  # the .max loader's progress line
        dump(sys.argv[2])
    elif command == "card":
        card(sys.argv[2], sys.argv[3])
    elif command == "lzari":
        write_lzari(sys.argv[2])
    elif command == "max-rename":
        max_rename(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
