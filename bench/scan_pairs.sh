#!/usr/bin/env bash
# Compares two builds of the scan benchmark on one log, run alternately in
# pairs, each pinned to one core: on a shared machine whose speed drifts,
# only the two runs of a pair are comparable. Prints each run's best time of
# REPS repetitions (5 unless set) and the ratio of the pair.
#
# Usage: bench/scan_pairs.sh LOG OLD_SCAN_BENCH NEW_SCAN_BENCH [PAIRS]
#   PAIRS defaults to 5; FILTER (FastFeeder/1024000 unless set) picks the
#   benchmark, CPU (1 unless set) the core.
set -euo pipefail

if (($# < 3 || $# > 4)); then
  echo "usage: $0 LOG OLD_SCAN_BENCH NEW_SCAN_BENCH [PAIRS]" >&2
  exit 2
fi
log=$(realpath "$1")
old=$2
new=$3
pairs=${4:-5}

# The best time in milliseconds of one benchmark run.
best_ms() {
  LA_BENCH_LOG=$log taskset -c "${CPU:-1}" "$1" \
    --benchmark_filter="${FILTER:-FastFeeder/1024000}" \
    --benchmark_repetitions="${REPS:-5}" --benchmark_time_unit=ms \
    --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 && $1 !~ /_(mean|median|stddev|cv)"$/ {
               if (best == "" || $3 < best) best = $3
             }
             END { printf "%.1f", best }'
}

for ((i = 1; i <= pairs; i++)); do
  t_old=$(best_ms "$old")
  t_new=$(best_ms "$new")
  printf 'pair %d: old %7s ms  new %7s ms  new/old %s\n' "$i" "$t_old" \
    "$t_new" "$(awk -v a="$t_old" -v b="$t_new" 'BEGIN { printf "%.3f", b / a }')"
done
