#!/usr/bin/env bash
# Plants one include at a time into a scratch tree and expects the include check to refuse each
# violation and to pass the allowed ones.
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/platform/storage" "$scratch/display" "$scratch/launcher"
touch "$scratch/platform/fileio.h" "$scratch/platform/storage/host_paths.h"
failures=0
# expected result (0 passes, 1 refused), folder, include line
while IFS='|' read -r expected folder line; do
  printf '%s\n' "$line" >"$scratch/$folder/planted.cpp"
  bash "$check" "$scratch" 2>/dev/null
  result=$?
  [ "$result" -gt 1 ] && result=1
  if [ "$result" != "$expected" ]; then
    echo "expected $expected, got $result: $folder: $line" >&2
    failures=1
  fi
  rm "$scratch/$folder/planted.cpp"
done <<'CASES'
0|display|#include "platform/fileio.h"
0|display|#include <cstring>
0|launcher|#include "display/screen.h"
1|display|#include "platform/storage/host_paths.h"
1|display|#include "platform/host_paths.h"
1|launcher|#include <unistd.h>
1|launcher|#include <sys/stat.h>
1|launcher|#  include <SDL2/SDL.h>
1|launcher|#include <filesystem>
1|display|#include <fstream>
1|display|#include "tests/common/temp_folder.h"
CASES
exit $failures
