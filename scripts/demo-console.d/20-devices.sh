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
# Memory card 1 is the card image mc1.ps2, whose own superblock gives its size. A folder card
# (mc0/, or mc1/ without the image) holds 8192 clusters of 1 KiB unless mcN.clusters says otherwise.
#
# Fault injection for tests: a device that fails writes after N bytes, a card that reports full.
#fault.mc0.write_limit=4096
#fault.mc1.full=1
INI
# Card 0 holds the launcher. Stripped it leaves about 3 MiB of an 8 MiB card free; a build whose
# program is larger (a sanitizer build) gets a larger card, so that saves always find 2 MiB free.
launcher_kib=$(( ($(stat -c %s "$CONSOLE/mc0/BOOT/BOOT.ELF") + 1023) / 1024 ))
mc0_clusters=$(( launcher_kib + 2048 > 8192 ? launcher_kib + 2048 : 8192 ))
cat >> "$CONSOLE/console.ini" <<INI
#
# Card 0 holds the launcher: 8192 clusters, or more when the launcher would leave less than 2 MiB.
mc0.clusters=$mc0_clusters
INI
