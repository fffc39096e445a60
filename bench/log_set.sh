#!/usr/bin/env bash
# Times the program on a log set beside the same commands on the one log the
# set was cut from, in alternating rounds (one hyperfine run of each command
# per round, so that a machine whose speed drifts slows both alike), and
# prints each command's median and the ratio set/one, of the wall-clock time
# and of the processor time (user and system). Then shows the peak memory of
# each run.
#
# The sets, made once in SCRATCH from LOG and kept there for later runs:
#   plain/  LOG cut at line ends into 8 parts of equal size (split -n l/8),
#           named as logrotate names them: the first part access.log.7, ...,
#           the last access.log;
#   gz/     the same, with access.log.2 to access.log.7 compressed (gzip -6),
#           compared with LOG.gz, the whole log compressed (gzip -6);
#   many/   LOG cut at line ends into parts of 1 MB (split -C 1000000), the
#           first part with the largest rotation number; compared with LOG,
#           their concatenation. The selection of the set is timed with it.
#
# Usage: bench/log_set.sh LOG [BUILD_DIR]
#   SCRATCH (default /tmp/log-set-bench) holds the sets; ROUNDS (default 10)
#   sets the number of timed rounds, after one round of warm-up; ONLY picks
#   the groups to time, from "plain gz many" (all unless set).
set -euo pipefail

source "$(dirname "$0")/common.sh"
scratch=${SCRATCH:-/tmp/log-set-bench}
rounds=${ROUNDS:-10}
only=${ONLY:-plain gz many}
mkdir -p "$scratch"
cd "$scratch"

# --- The sets ---------------------------------------------------------------
if [[ ! -f plain/.done ]]; then
  rm -rf plain && mkdir plain
  (cd plain && split -n l/8 -d -a 1 "$log" part.)
  for i in 0 1 2 3 4 5 6 7; do
    rotation=$((7 - i))
    if ((rotation == 0)); then name=access.log; else name=access.log.$rotation; fi
    mv "plain/part.$i" "plain/$name"
  done
  touch plain/.done
fi
if [[ ! -f gz/.done ]]; then
  rm -rf gz && mkdir gz
  ln plain/access.log plain/access.log.1 gz/
  for rotation in 2 3 4 5 6 7; do
    gzip -6 -c "plain/access.log.$rotation" > "gz/access.log.$rotation.gz"
  done
  gzip -6 -c "$log" > gz/whole.log.gz
  touch gz/.done
fi
if [[ ! -f many/.done ]]; then
  rm -rf many && mkdir many
  (cd many && split -C 1000000 -d -a 5 "$log" part.)
  parts=(many/part.*)
  count=${#parts[@]}
  for ((i = 0; i < count; i++)); do
    mv "${parts[i]}" "many/access.log.$((count - i))"
  done
  touch many/.done
fi

# --- Timing -----------------------------------------------------------------
work=$(mktemp -d "$scratch/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The program started on the logs `$1` (a shell word list) with `$2` typed.
run() { printf "printf '%s' | '%s' %s > /dev/null" "$2" "$program" "$1"; }

search_keys='zz-none\n \nexit\n'
report_keys='report\n \nexit\n'
clean_keys='clean\ncopy.log\nexit\n'

# Times the commands `$2` (one log) and `$3` (the set) in alternating
# rounds, labelled `$1`; prints their medians and the ratio.
compare() {
  local label=$1 one=$2 set=$3 i
  hyperfine --runs 1 --output=pipe "$one" "$set" > /dev/null  # warm-up
  for ((i = 1; i <= rounds; i++)); do
    hyperfine --runs 1 --output=pipe --export-json "round.$i.json" \
      "$one" "$set" > /dev/null
  done
  python3 - "$label" "$rounds" <<'EOF'
import json, statistics, sys
label, rounds = sys.argv[1], int(sys.argv[2])
times = [[], []]
cpu = [[], []]
for i in range(1, rounds + 1):
    with open(f"round.{i}.json") as f:
        results = json.load(f)["results"]
    for k in range(2):
        times[k].append(results[k]["times"][0])
        cpu[k].append(results[k]["user"] + results[k]["system"])
one, the_set = (statistics.median(t) for t in times)
cpu_one, cpu_set = (statistics.median(t) for t in cpu)
print(f"{label:28s} one {one:7.3f} s  set {the_set:7.3f} s  set/one {the_set / one:.3f}"
      f"   (cpu: one {cpu_one:6.3f} s  set {cpu_set:6.3f} s  set/one {cpu_set / cpu_one:.3f})")
EOF
  rm -f round.*.json
}

plain_set="$scratch/plain/access.log*"
gz_set="$scratch/gz/access.log*"
many_set="$scratch/many/access.log.*"
for group in $only; do
  case $group in
    plain)
      compare "plain: search, nothing found" "$(run "'$log'" "$search_keys")" \
        "$(run "$plain_set" "$search_keys")"
      compare "plain: report" "$(run "'$log'" "$report_keys")" \
        "$(run "$plain_set" "$report_keys")"
      compare "plain: clean" "$(run "'$log'" "$clean_keys")" \
        "$(run "$plain_set" "$clean_keys")"
      ;;
    gz)
      whole="'$scratch/gz/whole.log.gz'"
      compare "gzip: search, nothing found" "$(run "$whole" "$search_keys")" \
        "$(run "$gz_set" "$search_keys")"
      compare "gzip: report" "$(run "$whole" "$report_keys")" \
        "$(run "$gz_set" "$report_keys")"
      compare "gzip: clean" "$(run "$whole" "$clean_keys")" \
        "$(run "$gz_set" "$clean_keys")"
      ;;
    many)
      echo "many: $(ls "$scratch"/many/access.log.* | wc -l) files"
      compare "many: search, nothing found" "$(run "'$log'" "$search_keys")" \
        "$(run "$many_set" "$search_keys")"
      echo
      echo "Peak memory (maximum resident set size):"
      show_peak_memory "$(run "'$log'" "$search_keys")" \
        "$(run "$many_set" "$search_keys")"
      ;;
  esac
done
