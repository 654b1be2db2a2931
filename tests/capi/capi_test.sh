#!/usr/bin/env bash
# Runs the C host and qkcmd --json against qkcmd-server for the same
# commands and compares their events: a multi-part answer, a status, and a
# cache hit with the server out of reach.
# Usage: capi_test.sh SERVER_BINARY HOST_BINARY QKCMD_BINARY PYTHON [EMULATOR]
set -u
server_bin=$1
host_bin=$2
qkcmd_bin=$3
python=$4
emulator=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
failed=0

native_path() {
  if [[ -n "$emulator" ]]; then winepath -w "$1" 2>/dev/null; else echo "$1"; fi
}
fail() {
  echo "FAIL: $case_name: $*"
  for f in "$work"/*.err; do [[ -s "$f" ]] && echo "  $(basename "$f"): $(head -c 2000 "$f")"; done
  failed=1
}
# run NAME PROGRAM ARGS...: standard output to $work/NAME.out; sets $rc.
run() {
  local name=$1
  shift
  timeout 120 $emulator "$@" >"$work/$name.raw" 2>"$work/$name.err" </dev/null
  rc=$?
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"  # Windows consoles end lines with CR LF
}
qk() {
  local name=$1
  shift
  run "$name" "$qkcmd_bin" -d "$(native_path "$(mktemp -d "$work/qk.XXXX")")" --json "$@"
}
host() {
  local name=$1 dir=$2
  shift 2
  run "$name" "$host_bin" "$server_addr" "$(native_path "$dir")" "$@"
}
same() { "$python" "$here/same_events.py" "$work/$1.out" "$work/$2.out" || fail "$1 and $2 differ"; }

mkdir -p "$work/fixtures/mock"
# Three parts: text, bytes with a zero among them, and gzip.
echo '{"parts": ["first part", {"base64": "AAECAwQ="}, {"text": "third", "gzip": true}]}' \
  >"$work/fixtures/mock/parts.json"
echo '{"code": 404, "desc": "no such thing"}' >"$work/fixtures/mock/missing.json"
echo '{"parts": ["cached one", "cached two"], "expire": 600}' >"$work/fixtures/mock/kept.json"
exec 3< <(exec "$server_bin" --port 0 --fixtures "$work/fixtures" 2>"$work/server.log")
server_pid=$!
if ! read -r -t 30 -u 3 line || [[ "$line" != listening* ]]; then
  echo "FAIL: the server did not start: $line"
  exit 1
fi
addr=${line##* }

case_name="a multi-part answer"
server_addr=$addr
qk qk_parts -s "$addr" -b x mock parts
host host_parts "$(mktemp -d "$work/host.XXXX")" mock parts x
[[ $rc -eq 0 ]] || fail "the host's exit status $rc"
[[ $(grep -c '"event":"result"' "$work/host_parts.out") -eq 3 ]] || fail "not three results"
same qk_parts host_parts

case_name="a status"
qk qk_missing -s "$addr" -b x mock missing
host host_missing "$(mktemp -d "$work/host.XXXX")" mock missing x
[[ $rc -eq 0 ]] || fail "the host's exit status $rc"
grep -q '"event":"status".*"text":"no such thing"' "$work/host_missing.out" || fail "no status with the server's text"
same qk_missing host_missing

case_name="a cache hit with the server out of reach"
qk qk_kept -s "$addr" -b x -k key1 mock kept
data=$(mktemp -d "$work/host.XXXX")
host host_kept "$data" mock kept x key1
[[ $rc -eq 0 ]] || fail "the host's exit status $rc"
same qk_kept host_kept
server_addr=127.0.0.1:1
host host_cached "$data" mock kept x key1
[[ $rc -eq 0 ]] || fail "the host's exit status $rc, from the cache"
same qk_kept host_cached

if [[ $failed -ne 0 ]]; then exit 1; fi
echo "the C host's events match qkcmd's"
