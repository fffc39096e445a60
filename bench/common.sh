# Shared by the benchmark scripts: reads their arguments, LOG and an optional
# BUILD_DIR (build unless given), and sets log, build and program, the
# log-analyser to time. Stops with the usage when the arguments are wrong or
# the program is not built.
if (($# < 1 || $# > 2)); then
  echo "usage: $0 LOG [BUILD_DIR]" >&2
  exit 2
fi
log=$(realpath "$1")
build=$(realpath "${2:-build}")
program="$build/log-analyser"
[[ -x $program ]] || { echo "no $program: build it first" >&2; exit 1; }

# Prints the peak memory (maximum resident set size) of one run of each
# command given, with the command.
show_peak_memory() {
  local command rss
  for command in "$@"; do
    rss=$( { /usr/bin/time -v bash -c "$command" > /dev/null || true; } 2>&1 |
          sed -n 's/.*Maximum resident set size (kbytes): //p')
    printf '%8s KiB  %s\n' "$rss" "$command"
  done
}
