#!/usr/bin/env bash
# The host keyboard types in the on-screen keyboard of a real window: on a virtual display (Xvfb) the
# launcher opens the file browser on hdd0:/DATA/, R1's Rename on the folder "saves", and xdotool types
# the new name and Enter. The folder must be renamed. Skipped (77) without Xvfb and xdotool (Debian
# packages xvfb and xdotool); a screenshot of the keyboard is left in SHOT when xwd is there.
#   window_typing_test.sh KELP DEMO_CONSOLE [SHOT]
set -uo pipefail
kelp=$1
demo=$2
shot=${3:-}
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "no Xvfb or xdotool: skipped"; exit 77; }
scratch=$(mktemp -d)
xvfb_pid=""
kelp_pid=""
cleanup() {
  [ -n "$kelp_pid" ] && kill "$kelp_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A console of the demo's ROM and settings, with one partition holding one folder.
console=$scratch/console
mkdir -p "$console/mc0/SYS-CONF" "$console/hdd0/DATA/saves"
cp -r "$demo/rom0" "$console/"
cp "$demo/console.ini" "$console/"
cp "$demo/mc0/SYS-CONF/KELP.CNF" "$console/mc0/SYS-CONF/"

for number in $(seq 60 89); do
  [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
  Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$number"
  break
done
[ -n "$xvfb_pid" ] || { echo "no free display number"; exit 1; }
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.2; done

cd "$scratch"
XDG_DATA_HOME=$scratch/data "$kelp" --console "$console" --scale 1 -- mc0:/BOOT/BOOT.ELF >"$scratch/kelp.log" 2>&1 &
kelp_pid=$!
window=$(timeout 30 xdotool search --sync --name '^Kelp$' | head -1)
[ -n "$window" ] || { echo "no window"; cat "$scratch/kelp.log"; exit 1; }
xdotool windowfocus --sync "$window"
# The launcher's start-up reads the pad too; the keys are for its menu, which a loaded machine
# reaches later.
sleep 3
keys() { xdotool key --delay 300 "$@"; sleep 0.8; }
# ○ FileBrowser; hdd0:/ is the third device; DATA the second partition; "saves" the first entry.
keys o
keys Down Down o
keys Down Down o
keys Down e
# R1's menu: Copy, Cut, (Paste, greyed), Delete, Rename.
keys Down Down Down Return
# The keyboard starts with the old name and the text cursor before it: Right past it, Backspace it
# away, then type the new name with one character too many and take it back.
xdotool key --delay 150 Right Right Right Right Right BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 200 'Typed_Name2'
sleep 0.5
xdotool key BackSpace
sleep 1
if [ -n "$shot" ] && command -v xwd >/dev/null; then
  xwd -silent -root >"$shot" 2>/dev/null
fi
keys Return
for _ in $(seq 50); do
  [ -d "$console/hdd0/DATA/Typed_Name" ] && break
  sleep 0.2
done
if [ ! -d "$console/hdd0/DATA/Typed_Name" ]; then
  echo "the folder was not renamed by typing; hdd0/DATA holds:"
  ls "$console/hdd0/DATA"
  cat "$scratch/kelp.log"
  exit 1
fi
[ -d "$console/hdd0/DATA/saves" ] && { echo "the old folder is still there"; exit 1; }
echo "renamed to Typed_Name by typing"
