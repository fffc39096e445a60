#!/usr/bin/env bash
# Times two builds of the program side by side with hyperfine on one log,
# beside counting its lines (wc -l) and its lines with "robots" (grep): the
# address search that finds nothing, the report and the clean into a new
# file, each typed through a pipe. When both builds hold bench/scan_log
# (configured with -DLA_BENCH=ON), the scan alone is timed too, with the log
# read and read in place through its mapping. Then shows the peak memory of
# each run and the CPUs each command kept busy (perf stat, when installed).
# Last, each command of the two builds runs in alternate pairs, which a
# machine whose speed drifts with its other work disturbs less than
# hyperfine's runs of one command after the other: the best time of each.
#
# Usage: bench/two_builds.sh LOG BEFORE_BUILD_DIR AFTER_BUILD_DIR
#   RUNS (default 10) sets the number of timed runs of each command, PAIRS
#   (default 10) the number of alternate pairs.
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 LOG BEFORE_BUILD_DIR AFTER_BUILD_DIR" >&2
  exit 2
fi
log=$(realpath "$1")
before=$(realpath "$2")
after=$(realpath "$3")
for build in "$before" "$after"; do
  [[ -x $build/log-analyser ]] || { echo "no $build/log-analyser" >&2; exit 1; }
done
source "$(dirname "$0")/common.sh" "$log" "$after"

# The search and the report write into the current directory, the clean its
# copy: a scratch directory beside the log, on the same file system.
scratch=$(mktemp -d "$(dirname "$log")/two-builds.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

keys=("zz-none" "report" "clean\nout.log")
commands=("wc -l '$log'" "grep -c -F robots '$log'")
for build in "$before" "$after"; do
  for key in "${keys[@]}"; do
    commands+=("printf 'file\n%s\n$key\n \nexit\n' '$log' | '$build/log-analyser' > /dev/null")
  done
done
if [[ -x $after/bench/scan_log ]]; then
  commands+=("'$after/bench/scan_log' --read '$log'"
             "'$after/bench/scan_log' --mapped '$log'")
fi

hyperfine --warmup 2 --runs "${RUNS:-10}" --output=pipe --ignore-failure \
  "${commands[@]}"

echo
echo "Peak memory (maximum resident set size):"
show_peak_memory "${commands[@]}"

if command -v perf > /dev/null; then
  echo
  echo "CPUs used (perf stat task-clock):"
  for command in "${commands[@]}"; do
    cpus=$(perf stat -x, -e task-clock bash -c "$command" 2>&1 > /dev/null |
           awk -F, '/task-clock/ { print $6 }')
    printf '%8s CPUs  %s\n' "$cpus" "$command"
  done
fi

echo
echo "Alternate pairs, best of ${PAIRS:-10} (seconds): before, after, after/before"
seconds() {
  local start end
  start=$(date +%s.%N)
  bash -c "$1" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
for key in "${keys[@]}"; do
  best_before=999
  best_after=999
  for ((i = 0; i < ${PAIRS:-10}; ++i)); do
    t=$(seconds "printf 'file\n%s\n$key\n \nexit\n' '$log' | '$before/log-analyser'")
    best_before=$(echo "if ($t < $best_before) $t else $best_before" | bc)
    t=$(seconds "printf 'file\n%s\n$key\n \nexit\n' '$log' | '$after/log-analyser'")
    best_after=$(echo "if ($t < $best_after) $t else $best_after" | bc)
  done
  printf '%-16s %6.3f %6.3f %5.2f\n' "$key" "$best_before" "$best_after" \
    "$(echo "$best_after / $best_before" | bc -l)"
done
