#!/bin/bash
# Instructions the plug-in's process entry runs in one PluginCompare case, counted by callgrind:
# the same from run to run, so it shows where a change moved the work on a machine too busy to time
# it. Time decides whether a change pays: fewer instructions can still run slower.
#   tools/dev/count-instructions.sh [build dir] [case]   e.g. build Kestrel2Blocks16
# Cases: Kestrel2 (default patch, 16 voices), Kestrel2HeavyPatch, Kestrel2OneVoice, Kestrel2Blocks16.
# The bench loads <build dir>/Kestrel2.so; KESTREL_BASELINE_PLUGIN is not used here. AVX2 at most:
# valgrind runs no AVX-512.
set -euo pipefail
build=${1:-build}
case=${2:-Kestrel2}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
count=$(KESTREL_SIMD=avx2 valgrind --tool=callgrind --toggle-collect='AM_VST_base::processEntry*' \
    --callgrind-out-file="$out" "$build/bench/kestrel2_bench" \
    --benchmark_filter="PluginCompare/$case\$" --benchmark_min_time=0.05 2>&1 |
    sed -n 's/.*I *refs: *//p' | tr -d ',')
if [ -z "$count" ] || [ "$count" = 0 ]; then
    echo "no instructions counted: is '$case' a PluginCompare case of $build's bench?" >&2
    exit 1
fi
echo "$count"
