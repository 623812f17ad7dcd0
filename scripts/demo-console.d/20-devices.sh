#!/usr/bin/env bash
# The demo console's devices: saves on both memory cards, hard-disk partitions (the browser hides
# __common, __system, __net, PP.HDL.GAME and the sub-partition DATA.SUB), a USB device with a .psu
# archive, files on the disc, and the host settings in console.ini.
set -euo pipefail
python3 "$KELP_SOURCE/tools/demo_data/make_devices.py" "$CONSOLE"
cat > "$CONSOLE/console.ini" <<'INI'
# Host settings of the demo console (key=value; lines starting with # are comments).
#
# The command (program and options, split at spaces, run without a shell) that runs a program for
# the console's processor. Left unset, such programs are reported as not runnable on this host.
#run_mips=
#
# The FTP server's login. There is none by default: without both, the network services start
# without the FTP server.
#ftp_user=
#ftp_password=
#
# Partition attributes the folders cannot express: 1 marks a sub-partition.
hdd.DATA.SUB.attr=1
hdd.DATA.size_mb=2048
#
# A disc copied into cdrom/ is reported as "detecting" for this many queries, then as a DVD.
disc.detect_reads=30
disc.type=dvd
#
# Memory cards hold clusters of 1 KiB: card 1 is an 8 MiB card (8192), card 0 a 16 MiB one, so that
# it has room beside the launcher on mc0:/BOOT/.
mc0.clusters=16384
mc1.clusters=8192
#
# Fault injection for tests: a device that fails writes after N bytes, a card that reports full.
#fault.mc0.write_limit=4096
#fault.mc1.full=1
INI
