#!/usr/bin/env python3
"""Fails when a file of the system includes a file of a higher layer.

  scripts/check-layers.py [ROOT]      (ROOT: the source tree, default: this one)

The system's files stand in layers, lowest first. A file may include files of its own layer and of
the layers below; an include that reaches up is printed and fails the check. Every file of the
system's folders must belong to a layer, so a new file is placed on purpose. The table below is
the one map of the layers (docs/ARCHITECTURE.md draws it).
"""
import fnmatch
import pathlib
import re
import sys

# (layer, patterns of paths without their extension), lowest first. The first match decides.
LAYERS = [
    ("console API", ["platform/*"]),
    # Records every part shares: the listing entry and the browser's path sizes.
    ("shared records", ["browser/file_entry"]),
    ("services", ["start/boot", "start/device_files", "start/iop_modules", "start/module_images",
                  "start/pad", "start/netconfig", "start/partitions", "start/elf_file", "loader/*"]),
    ("settings", ["config/line_store", "config/settings", "config/messages", "config/messages_*"]),
    ("drawing", ["display/gs", "display/screen", "display/font", "display/krom_layout", "display/text",
                 "display/layout", "display/settings_view"]),
    ("widgets", ["display/dialogs", "display/list_drawing", "config/keyboard", "start/module_groups"]),
    ("browser", ["browser/*"]),
    ("settings screens", ["config/settings_list", "config/settings_menu", "config/settings_screens"]),
    ("launcher", ["launcher/*"]),
    ("entry", ["start/startup"]),
]
FOLDERS = ["start", "config", "display", "launcher", "loader", "browser"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def layer_of(unit):
    for rank, (_, patterns) in enumerate(LAYERS):
        if any(fnmatch.fnmatchcase(unit, p) for p in patterns):
            return rank
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    failures = []
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h", ".inc"):
                continue
            name = path.relative_to(root).as_posix()
            unit = name.rsplit(".", 1)[0]
            rank = layer_of(unit)
            if rank is None:
                failures.append(f"{name}: belongs to no layer")
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue
                target = match.group(1).rsplit(".", 1)[0]
                if target.split("/", 1)[0] not in FOLDERS + ["platform"]:
                    continue
                target_rank = layer_of(target)
                if target_rank is None:
                    failures.append(f"{name}:{number}: includes {match.group(1)}, which belongs to no layer")
                elif target_rank > rank:
                    failures.append(f"{name}:{number}: includes {match.group(1)}: the {LAYERS[rank][0]} "
                                    f"layer reaches up to the {LAYERS[target_rank][0]} layer")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
