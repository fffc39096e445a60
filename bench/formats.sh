#!/usr/bin/env bash
# Times the search that finds nothing on one log written in each format the
# program reads, side by side with hyperfine: the common-format reference of
# LOG (its well-formed lines in UTC), and the same records as vhost_combined,
# syslog-wrapped, W3C extended (IIS's default columns), Caddy JSON, an AWS
# Application Load Balancer's log and an AWS S3 server access log, which
# build/convert_log writes into SCRATCH; and with --log-format, the lines of
# an nginx and an Apache format string (nginx-string, apache-string), and the
# reference read with nginx's combined string (a string of the native layout,
# read by the native parser as the native log is).
# GoAccess, when installed, reads the vhost_combined, W3C, Caddy, ALB and S3
# files for comparison. Then shows the peak memory of each search.
#
# Usage: bench/formats.sh LOG SCRATCH [BUILD_DIR]
#   SCRATCH: a folder for the converted logs (about 11 times LOG's size);
#   they are kept for a second run and not rewritten while they are there.
#   SKIP_GOACCESS=1 leaves GoAccess out (on a 1 GB log it takes minutes a run).
set -euo pipefail

if (($# < 2 || $# > 3)); then
  echo "usage: $0 LOG SCRATCH [BUILD_DIR]" >&2
  exit 2
fi
scratch=$(realpath "$2")
set -- "$1" "${3:-build}"
source "$(dirname "$0")/common.sh"
convert="$build/convert_log"
[[ -x $convert ]] || { echo "no $convert: build it first" >&2; exit 1; }

mkdir -p "$scratch"
formats=(reference vhost syslog w3c caddy alb s3 nginx-string apache-string)
# The --log-format strings of the converter's string targets, and nginx's
# combined.
declare -A format_of=(
  [nginx-string]='$remote_addr - $remote_user [$time_iso8601] "$request_method $request_uri $server_protocol" $status $body_bytes_sent "$http_referer" "$http_user_agent" "$http_x_forwarded_for" $request_time'
  [apache-string]='%a %l %u [%{%d/%b/%Y %T}t.%{msec_frac}t %{%z}t] \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\" %D'
)
nginx_combined='$remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent"'
for format in "${formats[@]}"; do
  out="$scratch/$format.log"
  [[ -s $out ]] && continue
  if [[ $format == reference ]]; then
    "$convert" reference < "$log" > "$out"
  else
    "$convert" "$format" < "$scratch/reference.log" > "$out"
  fi
done

# The searches write stout.txt into the current directory: run in a scratch
# one.
run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
cd "$run_dir"
searches=()
for format in "${formats[@]}"; do
  option=""
  [[ -n ${format_of[$format]:-} ]] && option="--log-format '${format_of[$format]}'"
  searches+=("printf 'file\n%s\nzz-none\n \nexit\n' '$scratch/$format.log' | '$program' $option > /dev/null")
done
searches+=("printf 'file\n%s\nzz-none\n \nexit\n' '$scratch/reference.log' | '$program' --log-format '$nginx_combined' > /dev/null")
commands=("${searches[@]}")
if [[ -z ${SKIP_GOACCESS:-} ]] && command -v goaccess > /dev/null; then
  commands+=(
    "goaccess '$scratch/vhost.log' --log-format=VCOMBINED -o '$run_dir/ga.json' --no-progress"
    "goaccess '$scratch/w3c.log' --log-format=W3C -o '$run_dir/ga.json' --no-progress"
    "goaccess '$scratch/caddy.log' --log-format=CADDY -o '$run_dir/ga.json' --no-progress"
    "goaccess '$scratch/alb.log' --log-format=AWSALB -o '$run_dir/ga.json' --no-progress"
    "goaccess '$scratch/s3.log' --log-format=AWSS3 -o '$run_dir/ga.json' --no-progress")
fi

hyperfine --warmup 1 --runs "${RUNS:-5}" --output=pipe "${commands[@]}"

echo
echo "Peak memory (maximum resident set size):"
show_peak_memory "${searches[@]}"
