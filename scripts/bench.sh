#!/usr/bin/env bash
# Builds and runs every benchmark of bench/ and prints each figure beside its goal. The idle-window
# benchmark needs a display: $DISPLAY, or a virtual one when Xvfb is installed (Debian package xvfb);
# without either it is reported as skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELP_BENCH_BUILD:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$build"
results=$(mktemp -d)
trap 'rm -rf "$results"; [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT

if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for number in $(seq 90 99); do
    [ -e "/tmp/.X11-unix/X$number" ] && continue
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    export DISPLAY=":$number"
    break
  done
fi

for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "== $name" >&2
  # Medians of several runs: these machines are shared and noisy. An idle-window run takes 7 s, a
  # card-image run minutes (mymcplus exporting and importing a 7 MiB save).
  repetitions=7
  [ "$name" = bench_idle_window ] && repetitions=3
  [ "$name" = bench_card_image ] && repetitions=3
  [ "$name" = bench_ftp_transfer ] && repetitions=3
  [ "$name" = bench_save_formats ] && repetitions=3
  # The disc image and the folder disc take turns, so that the machine's drift hits both alike.
  extra=()
  [ "$name" = bench_disc_image ] && extra=(--benchmark_enable_random_interleaving=true)
  "$program" --benchmark_repetitions="$repetitions" "${extra[@]}" --benchmark_format=json >"$results/$name.json" 2>/dev/null ||
    echo "$name failed" >&2
done

python3 - "$results" <<'PYTHON'
import json, pathlib, sys

# One row a figure: benchmark program, benchmark, what to read, goal, whether higher is better, unit.
GOALS = [
    ("bench_text_frame", "textFrame", "fps", 1000, True, "frames/s"),
    ("bench_start_up", "startUp", "real_time", 30, False, "ms"),
    ("bench_start_up", "startUp", "cpu_ms", 30, False, "ms"),
    ("bench_idle_window", "idleWindow", "cpu_percent", 5, False, "% of one core"),
    ("bench_listing", "listCardFolder", "real_time", 10, False, "ms"),
    ("bench_listing", "relistCardFolder", "real_time", 10, False, "ms"),
    # mymcplus's time over Kelp's for the same work; "over:" names the benchmark timing mymcplus.
    ("bench_card_image", "listFullCard", "over:mymcplusListFullCard", 20, True, "x faster"),
    ("bench_card_image", "exportImportImageSave", "mymcplus_over_kelp", 20, True, "x faster"),
    # The disc image's time over the cdrom/ folder's for the same tree; "per:" names the folder's.
    # Measured (medians of 7, interleaved, on a shared 2-core machine under a load of about 19):
    # listing 1.33 ms against 8.26 ms and 1.04 ms against 4.75 ms (0.16x, 0.22x); reading 256 MiB
    # 40.4 ms against 48.7 ms and 45.4 ms against 39.5 ms (0.83x, 1.15x).
    ("bench_disc_image", "listImageDisc", "per:listFolderDisc", 1.5, False, "x the folder"),
    ("bench_disc_image", "readImageDisc", "per:readFolderDisc", 1.5, False, "x the folder"),
    # Import psu of a 1 MiB .max and a 1 MiB .cbs onto a card image in a slot beside mymcplus import,
    # wall time and CPU time. Measured 2026-12-17 on the shared 2-core machine (load under 2), three
    # runs of three repetitions, medians: .max 134.2x, 126.6x and 116.8x wall (Kelp 57.6-78.2 ms,
    # mymcplus 7.3-11.0 s), 138.8x, 130.8x and 122.0x CPU; .cbs 100.3x, 112.6x and 118.8x wall (Kelp
    # 8.5-10.8 ms, about 2 ms of it waiting for the disk to take the card's flushes; mymcplus
    # 0.87-1.25 s), 129.0x, 146.0x and 159.1x CPU. The machine's speed drifts between Kelp's run and
    # mymcplus's: two of the 18 single repetitions fell below 100, both .cbs wall (97.7x, and 81.4x
    # where Kelp took 10.8 ms and mymcplus 0.88 s).
    ("bench_save_formats", "importMax", "mymcplus_over_kelp", 100, True, "x faster"),
    ("bench_save_formats", "importCbs", "mymcplus_over_kelp", 100, True, "x faster"),
    ("bench_save_formats", "importMax", "mymcplus_cpu_over_kelp", 100, True, "x less CPU"),
    ("bench_save_formats", "importCbs", "mymcplus_cpu_over_kelp", 100, True, "x less CPU"),
    # The console's FTP server's rate over vsftpd's, the same 256 MiB file and client, in one run.
    ("bench_ftp_transfer", "kelpRetrieve", "over:vsftpdRetrieve", 0.8, True, "x vsftpd"),
    ("bench_ftp_transfer", "kelpStore", "over:vsftpdStore", 0.8, True, "x vsftpd"),
]

def median(runs, field):
    values = sorted(run[field] for run in runs)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2

print(f"{'figure':<58} {'measured':>14} {'goal':>16}  met")
for program, benchmark, field, goal, higher, unit in GOALS:
    path = pathlib.Path(sys.argv[1]) / f"{program}.json"
    results = []
    if path.exists() and path.stat().st_size > 0:
        results = [run for run in json.loads(path.read_text())["benchmarks"]
                   if run.get("run_type") == "iteration"]
    runs = [run for run in results if run["name"].startswith(benchmark)]
    other = []
    if field.startswith("over:") or field.startswith("per:"):
        other = [run for run in results if run["name"].startswith(field.split(":", 1)[1])]
        if not other:
            runs = []
    skipped = [run for run in runs + other if run.get("error_occurred")]
    label = f"{program} {benchmark}" + ("" if field.startswith(("over:", "per:")) else f" {field}")
    sign = ">=" if higher else "<="
    if not runs or skipped:
        reason = skipped[0].get("error_message", "") if skipped else "not run"
        print(f"{label:<58} {'skipped':>14} {sign + ' ' + str(goal) + ' ' + unit:>16}  ({reason})")
        continue
    if field.startswith("per:"):
        value = median(runs, "real_time") / median(other, "real_time")
    else:
        value = median(other, "real_time") / median(runs, "real_time") if other else median(runs, field)
    met = value >= goal if higher else value <= goal
    print(f"{label:<58} {value:>14.1f} {sign + ' ' + str(goal) + ' ' + unit:>16}  {'yes' if met else 'NO'}")
PYTHON
