#!/usr/bin/env bash
# Times the clean command beside what it is measured against, side by side
# with hyperfine on one log: counting its lines (wc -l), copying it (cat),
# leaving out the lines of its robots requesters with grep, and the program's
# clean typed through a pipe. Then checks that the clean's copy is grep's (so
# that every line of every crawler is gone) and shows the peak memory of each
# run.
#
# Usage: bench/clean.sh LOG [BUILD_DIR]
#   RUNS (default 5) sets the number of timed runs of each command; SKIP_GREP=1
#   leaves grep out (it is slow with very many identities).
#
# The identities given to grep are the first tokens of the lines that ask for
# a path with "robots": in a log whose visitors are all plain (not anonymised)
# these are the crawlers' identities. grep -w also counts "_" as a word byte,
# which host names do not hold.
set -euo pipefail

source "$(dirname "$0")/common.sh"

# The copies are written beside the log: the same file system, real files.
scratch=$(mktemp -d "$(dirname "$log")/clean-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

awk '$7 ~ /robots/ { print $1 }' "$log" | sort -u > ids
echo "$(wc -l < ids) distinct robots requesters in $log"

clean="printf 'file\n%s\nclean\nout.log\nexit\n' '$log' | '$program' > /dev/null"
commands=("wc -l '$log'" "cat '$log' > copy.log")
if [[ ${SKIP_GREP:-0} != 1 ]]; then
  commands+=("grep -v -w -F -f ids '$log' > grep.log")
fi
commands+=("$clean")

hyperfine --warmup 1 --runs "${RUNS:-5}" "${commands[@]}"

echo
printf 'file\n%s\nclean\nout.log\nexit\n' "$log" | "$program" |
  grep -a -o '[0-9 ]*Crawlers found' || true
echo "lines: log $(wc -l < "$log"), copy $(wc -l < out.log)"
echo "lines of a robots requester left in the copy:" \
  "$(grep -c -w -F -f ids out.log || true)"
if [[ -f grep.log ]]; then
  if cmp -s out.log grep.log; then
    echo "the copy is the same as grep's"
  else
    echo "the copy DIFFERS from grep's"
  fi
fi

echo
echo "Peak memory (maximum resident set size):"
show_peak_memory "${commands[@]}"
