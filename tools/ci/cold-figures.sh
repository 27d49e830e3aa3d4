#!/usr/bin/env bash
# The cold figures of the two user commands: a fresh clone of HEAD in a temporary folder, the
# compiler cache off, `make demo` and then `make test` run there one after the other, each with its
# wall time and its CPU time (user + system of every process it started), beside the machine's
# load and the budgets: `make demo` <= 12 and a cold `make test` <= 60 CPU-minutes. The `make test`
# figure is that of a fresh clone's CI run.
#   tools/ci/cold-figures.sh [demo|test|both]     (default both; JOBS=N passes on to make)
set -euo pipefail
which=${1:-both}
repo=$(git -C "$(dirname "$0")/../.." rev-parse --show-toplevel)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-cold.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/clone"
# The clone sits where the repository sits relative to the shared tools (the validator).
if [ -d "$repo/../shared" ]; then ln -s "$(cd "$repo/../shared" && pwd)" "$work/shared"; fi
export CCACHE_DISABLE=1
# As CI runs it (.ci/run): a judge that misses its tool fails instead of being skipped.
export CI=1

figure() { # name budget-minutes make-target
    local name=$1 budget=$2 target=$3 load_before load_after
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    /usr/bin/time -f '%e %U %S' -o "$work/$name.time" make -C "$work/clone" "$target" \
        >"$work/$name.log" 2>&1 || {
        tail -n 40 "$work/$name.log"
        cp "$work/$name.log" "${TMPDIR:-/tmp}/kestrel-cold-$name.log"
        echo "make $target failed; its whole output: ${TMPDIR:-/tmp}/kestrel-cold-$name.log"
        exit 1
    }
    load_after=$(cut -d' ' -f1-3 /proc/loadavg)
    read -r wall user sys <"$work/$name.time"
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" -v b="$budget" -v l1="$load_before" -v l2="$load_after" \
        -v cores="$(nproc)" 'BEGIN {
          cpu = (u + s) / 60;
          printf "%-10s %6.1f CPU-minutes (user %.1f, system %.1f)  budget %d  %s   wall %d:%02d   %d cores, load %s -> %s\n",
                 "make " n, cpu, u / 60, s / 60, b, (cpu <= b ? "met" : "OVER"), w / 60, w % 60, cores, l1, l2 }'
}

case $which in
demo) figure demo 12 demo ;;
test) figure test 60 test ;;
both) figure demo 12 demo; figure test 60 test ;;
*) echo "usage: $0 [demo|test|both]"; exit 2 ;;
esac
