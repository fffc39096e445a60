#!/usr/bin/env bash
# Times the HTML page of a log against the piped report of the same log,
# side by side with hyperfine, and an HTML report of another log analyser
# (goaccess, when installed) for comparison; then shows the peak memory of
# each run.
#
# Usage: bench/html_page.sh LOG [BUILD_DIR]
set -euo pipefail

source "$(dirname "$0")/common.sh"

# The report writes report.txt and the runs their pages into the current
# directory: run in a scratch one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

report="printf 'file\n%s\nreport\n \nexit\n' '$log' | '$program' > /dev/null"
page="'$program' --html page.html '$log'"
commands=("$report" "$page")
hyperfine --warmup 1 --runs "${RUNS:-10}" "${commands[@]}"

# Far slower: once, without a warm-up.
if command -v goaccess > /dev/null; then
  other="goaccess '$log' --log-format=COMBINED -o goaccess.html"
  hyperfine --runs 1 "$other"
  commands+=("$other")
fi

echo
echo "Peak memory (maximum resident set size):"
show_peak_memory "${commands[@]}"
