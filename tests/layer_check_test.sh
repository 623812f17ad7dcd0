#!/usr/bin/env bash
# Plants one include at a time into a scratch tree and expects the layer check to refuse each
# include that reaches up a layer, and a file that belongs to no layer, and to pass the others.
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{start,config,display,launcher,loader,browser,platform}
failures=0
# expected result (0 passes, 1 refused), file, include line
while IFS='|' read -r expected file line; do
  printf '%s\n' "$line" >"$scratch/$file"
  python3 "$check" "$scratch" 2>/dev/null
  result=$?
  [ "$result" -gt 1 ] && result=1
  if [ "$result" != "$expected" ]; then
    echo "expected $expected, got $result: $file: $line" >&2
    failures=1
  fi
  rm "$scratch/$file"
done <<'CASES'
0|browser/listing.cpp|#include "display/screen.h"
0|display/font.cpp|#include "start/partitions.h"
0|display/font.cpp|#include "display/text.h"
0|launcher/launch.cpp|#include "config/settings_menu.h"
0|start/startup.cpp|#include "launcher/launcher.h"
0|config/settings_menu.cpp|#include "browser/file_browser.h"
0|display/dialogs.cpp|#include <cstring>
1|display/font.cpp|#include "browser/partitions.h"
1|browser/listing.cpp|#include "launcher/launch.h"
1|config/settings.cpp|#include "display/screen.h"
1|config/settings_list.cpp|#include "launcher/launcher_menu.h"
1|start/pad.cpp|#include "start/startup.h"
1|display/screen.cpp|#  include "display/dialogs.h"
1|start/stray.cpp|#include "platform/fileio.h"
CASES
exit $failures
