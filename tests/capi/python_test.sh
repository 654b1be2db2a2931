#!/usr/bin/env bash
# Runs examples/python/run_command.py and qkcmd --json against qkcmd-server
# for the same commands and compares their events.
# Usage: python_test.sh SERVER_BINARY LIBRARY QKCMD_BINARY PYTHON
set -u
server_bin=$1
library=$2
qkcmd_bin=$3
python=$4
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/python/run_command.py

work=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
failed=0

exec 3< <(exec "$server_bin" --port 0 2>"$work/server.log")
server_pid=$!
if ! read -r -t 30 -u 3 line || [[ "$line" != listening* ]]; then
  echo "FAIL: the server did not start: $line"
  exit 1
fi
addr=${line##* }

# compare NAME EXIT_STATUS ARGS...: both programs with the same arguments.
compare() {
  local name=$1 want=$2
  shift 2
  timeout 120 "$qkcmd_bin" -d "$(mktemp -d "$work/qk.XXXX")" --json -s "$addr" "$@" \
    >"$work/qk.out" 2>"$work/qk.err" </dev/null
  timeout 120 "$python" "$example" --lib "$library" -s "$addr" "$@" \
    >"$work/py.out" 2>"$work/py.err" </dev/null
  local rc=$?
  if [[ $rc -ne $want ]]; then
    echo "FAIL: $name: exit status $rc, expected $want; $(head -c 2000 "$work/py.err")"
    failed=1
  elif ! "$python" "$here/same_events.py" "$work/qk.out" "$work/py.out"; then
    echo "FAIL: $name: the events differ"
    failed=1
  else
    echo "ok: $name"
  fi
}

compare "a multi-part answer" 0 -b all demo quotes
compare "a status" 1 -b boom demo fail

[[ $failed -eq 0 ]]
