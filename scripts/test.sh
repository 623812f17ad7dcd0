#!/usr/bin/env bash
# Builds and runs every test, in a plain build and in a sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer). Both treat compiler warnings as errors (KELP_WERROR). The plain build
# is the whole tree (build/, as scripts/run.sh and scripts/bench.sh use it); the sanitizer build
# (build-asan/) holds only what the tests run, without the benchmarks, and runs the plain build's
# generators (tools/) instead of building its own. Both compile through ccache (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DKELP_WERROR=ON
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)")
# -O1 with line tables only (-g1), as AddressSanitizer's authors advise: reports still name files and
# lines, and the tree compiles in about half the processor time of -O2 -g.
sanitize_flags="-O1 -g1 -DNDEBUG"
bash "$root/scripts/build.sh" "$root/build-asan" -DKELP_SANITIZE=ON -DKELP_BENCH=OFF -DKELP_WERROR=ON \
  -DKELP_HOST_TOOLS="$root/build" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitize_flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitize_flags"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$(nproc)")
