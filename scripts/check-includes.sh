#!/usr/bin/env bash
# Fails when the system's own folders include anything of the emulated console or of the host:
# the system reaches the console only through the API headers directly in platform/, and reaches
# the host not at all (no POSIX, SDL, libpng, files, threads or clocks of the host).
#   scripts/check-includes.sh [ROOT]     (ROOT: the source tree, default: this one)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
core_folders="start config display launcher loader browser"
# Standard headers that reach the host although their names look portable.
host_headers='filesystem|fstream|iostream|thread|mutex|condition_variable|future|chrono|ctime|csignal|random'
# Libraries that only compute over memory and may be used anywhere (zlib unpacks CodeBreaker saves).
library_headers='zlib.h'
status=0
for folder in $core_folders; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    number=${rest%%:*}
    include=${rest#*:}
    [[ "$include" =~ include[[:space:]]*(.*)$ ]] && include=${BASH_REMATCH[1]}
    reason=""
    case "$include" in
      \<*)
        name=${include#<}
        name=${name%%>*}
        if [[ "$name" =~ ^($library_headers)$ ]]; then
          :
        elif [[ "$name" == */* || "$name" == *.h || "$name" =~ ^($host_headers)$ ]]; then
          reason="a host header"
        fi
        ;;
      \"*)
        name=${include#\"}
        name=${name%%\"*}
        if [[ "$name" == platform/*/* ]]; then
          reason="the emulated console behind the API"
        elif [[ "$name" == platform/* && ! -f "$root/$name" ]]; then
          reason="no API header"
        elif [[ "$name" != */* ]]; then
          : # a file beside it or a generated one
        elif [[ ! "$name" =~ ^(start|config|display|launcher|loader|browser|platform)/ ]]; then
          reason="outside the system's folders"
        fi
        ;;
    esac
    if [ -n "$reason" ]; then
      echo "${file#$root/}:$number: includes $include: $reason" >&2
      status=1
    fi
  done < <(grep -rn -E '^[[:space:]]*#[[:space:]]*include' "$root/$folder" --include='*.cpp' --include='*.h' --include='*.inc')
done
exit $status
