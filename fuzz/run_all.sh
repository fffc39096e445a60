#!/usr/bin/env bash
# Builds every fuzz target listed in fuzz/targets.txt and runs them all at
# once for DURATION seconds, at the lowest priority (FUZZ_NICE, 19 unless
# set), sharing the machine's cores. Prints executions and coverage per
# target; exits 1 if any target found a fault (its log's end is shown, the
# input that shows it is in BUILD_DIR/artifacts/).
#
#   fuzz/run_all.sh DURATION [BUILD_DIR]     (BUILD_DIR: build-fuzz)
#
# The corpus each target grows is kept in BUILD_DIR/corpus/NAME, so a second
# run goes on from the first. Needs clang and libFuzzer (libclang-rt-*-dev).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1 || $# > 2)); then
  echo "usage: fuzz/run_all.sh DURATION [BUILD_DIR]" >&2
  exit 2
fi
duration=$1
build=${2:-build-fuzz}
nice_level=${FUZZ_NICE:-19}

targets=()
max_lens=()
while read -r name max_len _; do
  [[ -z $name || $name == \#* ]] && continue
  targets+=("$name")
  max_lens+=("$max_len")
done < fuzz/targets.txt

# The "fuzz" preset of CMakePresets.json, in BUILD_DIR.
cmake --preset fuzz -B "$build" >/dev/null
nice -n "$nice_level" cmake --build "$build" -j2 --target "${targets[@]}"

mkdir -p "$build/logs" "$build/artifacts"
pids=()
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  mkdir -p "$build/corpus/$name"
  # At the lowest priority a target can wait many seconds for a core while
  # the machine builds: an input is only a hang when it takes a minute.
  options=(-max_total_time="$duration" -max_len="${max_lens[$i]}"
           -timeout=60 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$name-")
  [[ -f fuzz/$name.dict ]] && options+=(-dict="fuzz/$name.dict")
  UBSAN_OPTIONS=print_stacktrace=1 nice -n "$nice_level" \
    "$build/fuzz/$name" "${options[@]}" "$build/corpus/$name" \
    "fuzz/seeds/$name" >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed+=("${targets[$i]}")
done

printf '%-24s %12s %8s %8s %8s  %s\n' target executions exec/s cov ft result
for name in "${targets[@]}"; do
  log=$build/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  [[ " ${failed[*]} " == *" $name "* ]] && result=FAULT
  printf '%-24s %12s %8s %8s %8s  %s\n' "$name" "${runs:-?}" "${speed:-?}" \
    "${cov:-?}" "${ft:-?}" "$result"
done

if ((${#failed[@]})); then
  for name in "${failed[@]}"; do
    echo "== $name: $build/logs/$name.log"
    tail -n 40 "$build/logs/$name.log"
  done
  exit 1
fi
