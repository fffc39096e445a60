#!/usr/bin/env bash
# The bash completion of log-analyser: what it offers after each start of a
# command line, in a folder with two logs. Usage: completion_test.sh SCRIPT
set -euo pipefail
source "$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
touch -- a.log b.log -dash.log

failures=0
# Completes the line "$1" (the last word is the one being typed) and checks
# that the sorted offers are "$2".
expect() {
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _log_analyser
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
  if [[ "$got" != "$2" ]]; then
    echo "'$1': offered '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

expect 'log-analyser -' '-- --exclude --follow --follow= --help --host --html --json --log-format --log-format-from --no-bots --since --until --version -h'
expect 'log-analyser --s' '--since'
expect 'log-analyser --since ' ''
expect 'log-analyser --exclude -' ''
expect 'log-analyser --host www.example.com ' '-dash.log a.log b.log'
expect 'log-analyser --since 7d --no-bots a' 'a.log'
expect 'log-analyser --f' '--follow --follow='
expect 'log-analyser --j' '--json'
expect 'log-analyser --json -' '-dash.log'
expect 'log-analyser --json f.json --html ' '-dash.log a.log b.log'
expect 'log-analyser --json f.json --html p.html a.log ' '-dash.log a.log b.log'
expect 'log-analyser --html ' '-dash.log a.log b.log'
expect 'log-analyser --html -' '-dash.log'
expect 'log-analyser --html page.html ' '-dash.log a.log b.log'
expect 'log-analyser --html page.html a.log ' '-dash.log a.log b.log'
expect 'log-analyser --v' '--version'
expect 'log-analyser ' '-dash.log a.log b.log'
expect 'log-analyser a' 'a.log'
expect 'log-analyser -- -d' '-dash.log'
expect 'log-analyser -- ' '-dash.log a.log b.log'
expect 'log-analyser a.log ' '-dash.log a.log b.log'
expect 'log-analyser a.log --v' '--version'
expect 'log-analyser --help ' ''
expect 'log-analyser -- a.log ' '-dash.log a.log b.log'
expect 'log-analyser -- a.log -' '-dash.log'
expect 'log-analyser --log-format ' 'alb caddy cloudstorage combined common elb nginx-iso8601 s3 squid syslog vhost_combined w3c'
expect 'log-analyser --log-format c' 'caddy cloudstorage combined common'
expect 'log-analyser --log-format w3c ' '-dash.log a.log b.log'
expect 'log-analyser --log-format-from a' 'a.log'
expect 'log-analyser --log-format-from a.log -' '-- --exclude --follow --follow= --help --host --html --json --log-format --log-format-from --no-bots --since --until --version -h'
((failures == 0))
