#!/usr/bin/env bash
# Times whole runs side by side on one log with hyperfine: counting its lines
# (wc -l), counting the lines with "robots" (grep), and the program's address
# search for a term that is in no line and its report, both typed through a
# pipe. Then shows the peak memory of each run.
#
# Usage: bench/whole_program.sh LOG [BUILD_DIR]
#   BUILD_DIR defaults to build; when it holds bench/scan_log (configured with
#   -DLA_BENCH=ON), the scan alone is timed as well.
set -euo pipefail

source "$(dirname "$0")/common.sh"

# The search writes stout.txt and the report report.txt into the current
# directory: run in a scratch one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

search="printf 'file\n%s\nzz-none\n \nexit\n' '$log' | '$program' > /dev/null"
report="printf 'file\n%s\nreport\n \nexit\n' '$log' | '$program' > /dev/null"
commands=("wc -l '$log'" "grep -c -F robots '$log'" "$search" "$report")
if [[ -x $build/bench/scan_log ]]; then
  commands+=("'$build/bench/scan_log' '$log'")
fi

# --output=pipe: grep stops at its first match when its output is /dev/null.
# --ignore-failure: grep exits with 1 when no line matches.
hyperfine --warmup 2 --runs "${RUNS:-10}" --output=pipe --ignore-failure "${commands[@]}"

echo
echo "Peak memory (maximum resident set size):"
show_peak_memory "${commands[@]}"
