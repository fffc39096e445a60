#!/usr/bin/env bash
# The program's commands as multiples of counting the log's lines (wc -l) on
# the same file: hyperfine times wc -l, the address search that finds
# nothing, the report and the clean into a new file side by side, and each
# command's median and best time is divided by wc -l's. On a shared machine
# the best times are the least disturbed; the medians show the spread. Also
# prints each command's mean CPU time (user + system) as a multiple of wc -l's,
# which the machine's other work disturbs less than the time.
#
# Usage: bench/ratios.sh LOG [BUILD_DIR]
#   RUNS (default 15) sets the number of timed runs of each command.
set -euo pipefail

source "$(dirname "$0")/common.sh"

# The clean's copy goes beside the log, on the same file system.
scratch=$(mktemp -d "$(dirname "$log")/ratios.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

names=("wc -l" "search" "report" "clean")
commands=("wc -l '$log'")
for key in "zz-none" "report" "clean\nout.log"; do
  commands+=("printf 'file\n%s\n$key\n \nexit\n' '$log' | '$program' > /dev/null")
done

hyperfine --warmup 2 --runs "${RUNS:-15}" --style none \
  --export-json "$scratch/times.json" "${commands[@]}" > /dev/null

python3 - "$scratch/times.json" "${names[@]}" <<'EOF'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
names = sys.argv[2:]
def stats(r):
    # This hyperfine gives the mean CPU time only.
    return statistics.median(r["times"]), min(r["times"]), r["user"] + r["system"]
base = stats(results[0])
print(f"{'':8} {'median s':>9} {'best s':>8} {'CPU s':>7}   x wc -l: median  best  CPU")
for name, r in zip(names, results):
    m, b, c = stats(r)
    print(f"{name:8} {m:9.3f} {b:8.3f} {c:7.3f}   {m / base[0]:14.2f} {b / base[1]:5.2f} {c / base[2]:4.2f}")
EOF
