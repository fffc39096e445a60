#!/usr/bin/env bash
# Times the program on a log and on its gzip and zstd forms with hyperfine,
# side by side with decompression alone and with decompression piped into
# grep: the address search that finds nothing, the report and the clean.
# Then shows the peak memory of each run of the program.
#
# Usage: bench/compressed_logs.sh LOG [BUILD_DIR]
#   LOG.gz and LOG.zst must lie beside LOG (gzip -6 and zstd -3 make them).
#   BUILD_DIR defaults to build. RUNS sets the number of timed runs (5).
set -euo pipefail

source "$(dirname "$0")/common.sh"
for form in "$log.gz" "$log.zst"; do
  [[ -f $form ]] || { echo "no $form" >&2; exit 1; }
done

# The commands write their files into the current directory: run in a
# scratch one beside the log, where there is room for a cleaned copy.
scratch=$(mktemp -d "$(dirname "$log")/bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# The program's run of `keys` after selecting `file`.
run() { printf "printf 'file\\\\n%s\\\\n%s' '%s' | '%s' > /dev/null" "$1" "$2" "$1" "$program"; }

search_keys='zz-none\n \nexit\n'
report_keys='report\n \nexit\n'
clean_keys='clean\ncopy.log\nexit\n'

runs=${RUNS:-5}
# --output=pipe: grep stops at its first match when its output is /dev/null.
# --ignore-failure: grep exits with 1 when no line matches.
options=(--warmup 1 --runs "$runs" --output=pipe --ignore-failure)

echo "== search that finds nothing"
hyperfine "${options[@]}" \
  "$(run "$log" "$search_keys")" \
  "$(run "$log.gz" "$search_keys")" \
  "$(run "$log.zst" "$search_keys")" \
  "zcat '$log.gz' | grep -c -F robots" \
  "zstd -dc '$log.zst' | grep -c -F robots" \
  "igzip -dc '$log.gz' > /dev/null" \
  "zstd -dc '$log.zst' > /dev/null"

echo "== report"
hyperfine "${options[@]}" \
  "$(run "$log" "$report_keys")" \
  "$(run "$log.gz" "$report_keys")" \
  "$(run "$log.zst" "$report_keys")"

echo "== clean (plain copy)"
hyperfine "${options[@]}" \
  "$(run "$log" "$clean_keys")" \
  "$(run "$log.gz" "$clean_keys")" \
  "$(run "$log.zst" "$clean_keys")"

echo
echo "Peak memory (maximum resident set size):"
for form in "$log" "$log.gz" "$log.zst"; do
  for keys in "$search_keys" "$report_keys" "$clean_keys"; do
    show_peak_memory "$(run "$form" "$keys")"
  done
done
