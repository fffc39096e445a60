#!/usr/bin/env bash
# Times the options that choose the records side by side with hyperfine: an
# address search and the report on LOG without options, with --since and
# --until around the middle half of its dates, and with --exclude of a file
# of 1,000 of its addresses. The range is given as SINCE and UNTIL in the
# environment (default 2024-03-08 and 2024-03-23, the middle of a log
# gen_log.py writes for March 2024).
#
# Usage: bench/record_choice.sh LOG [BUILD_DIR]
set -euo pipefail

source "$(dirname "$0")/common.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# 1,000 distinct addresses of the log's first lines that are IPv4 addresses.
head -c 100000000 "$log" | awk '$1 ~ /^[0-9.]+$/ { print $1 }' | sort -u |
  sed -n '1,1000p' > clients.txt

range="--since ${SINCE:-2024-03-08} --until ${UNTIL:-2024-03-23}"
commands=()
for command in "zz-none" "report"; do
  for options in "" "$range" "--exclude @clients.txt"; do
    commands+=("printf '%s\n \nexit\n' '$command' | '$program' $options '$log' > /dev/null")
  done
done
hyperfine --warmup 2 --runs "${RUNS:-10}" "${commands[@]}"
