#!/usr/bin/env bash
# Drives qkcmd --json (and its readable output) against qkcmd-server.
# Usage: cli_test.sh SERVER_BINARY QKCMD_BINARY [EMULATOR]
set -u
server_bin=$1
qkcmd_bin=$2
emulator=${3:-}

work=$(mktemp -d)
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
passed=0
failed=0

# A path as the program under test sees it.
native_path() {
  if [[ -n "$emulator" ]]; then winepath -w "$1" 2>/dev/null; else echo "$1"; fi
}

fail() {
  echo "FAIL: $case_name: $*"
  echo "  stdout: $(head -c 2000 "$work/out")"
  echo "  stderr: $(head -c 2000 "$work/err")"
  failed=$((failed + 1))
  case_ok=0
}
begin() {
  case_name=$1
  case_ok=1
}
end() {
  if [[ $case_ok -eq 1 ]]; then
    echo "ok: $case_name"
    passed=$((passed + 1))
  fi
}

# qk ARGS...: runs qkcmd with a fresh data directory; sets $rc.
qk() {
  local data
  data=$(mktemp -d "$work/data.XXXX")
  last_data=$data
  timeout 120 $emulator "$qkcmd_bin" -d "$(native_path "$data")" "$@" >"$work/out.raw" 2>"$work/err" </dev/null
  rc=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"  # Windows consoles end lines with CR LF
}
expect_rc() { [[ $rc -eq $1 ]] || fail "exit status $rc, expected $1"; }
expect_out() { grep -q -- "$1" "$work/out" || fail "stdout lacks: $1"; }
expect_err() { grep -q -i -- "$1" "$work/err" || fail "stderr lacks: $1"; }
json_lines() { grep -c '^{' "$work/out"; }
# The value of a string field in JSON line N.
field() { sed -n "${1}p" "$work/out" | sed -E "s/.*\"$2\":\"([^\"]*)\".*/\1/"; }

# The server, with a fixture that answers 304 and a cookie it requires.
mkdir -p "$work/fixtures/mock"
echo '{"code": 304}' >"$work/fixtures/mock/unchanged.json"
echo '{"parts": [{"text": "from a fixture"}], "expire": 60}' >"$work/fixtures/mock/hello.json"
# Four parts of 300 bytes on a connection that the server closes in the
# middle, and one that it closes before the first byte.
long_part=$(printf 'p%.0s' $(seq 300))
echo "{\"parts\": [\"$long_part\", \"$long_part\", \"$long_part\", \"$long_part\"], \"gzip\": false, \"faults\": \"close-after=700\"}" >"$work/fixtures/mock/cut.json"
echo '{"parts": ["a", "b"], "faults": "close-after=0"}' >"$work/fixtures/mock/closed.json"
secret="s3cr3t-cookie-$$"
exec 3< <(QKCMD_SERVER_COOKIE="$secret" exec "$server_bin" --port 0 --fixtures "$work/fixtures" 2>"$work/server.log")
server_pid=$!
if ! read -r -t 30 -u 3 line || [[ "$line" != listening* ]]; then
  echo "FAIL: the server did not start: $line"
  exit 1
fi
addr=${line##* }
export QKCMD_COOKIE="$secret"

begin "a text answer as JSON"
qk -s "$addr" --json -b "hello qkcmd" demo echo
expect_rc 0
[[ $(json_lines) -eq 1 ]] || fail "expected one JSON line"
expect_out '"event":"result"'
expect_out '"complete":true'
expect_out '"bytes":11'
[[ $(field 1 data | base64 -d) == "hello qkcmd" ]] || fail "data does not decode to the body"
end

begin "a readable answer"
qk -s "$addr" -b "hello" demo echo
expect_rc 0
expect_out 'part 1/1, 5 bytes'
expect_out '^hello$'
end

begin "a multi-part gzip answer, each part written to the output folder"
qk -s "$addr" --json -b all -o "$(native_path "$work/parts")" demo quotes
expect_rc 0
[[ $(json_lines) -eq 4 ]] || fail "expected four result lines"
[[ $(grep -c '"complete":true' "$work/out") -eq 1 ]] || fail "expected one complete part"
sed -n 4p "$work/out" | grep -q '"complete":true' || fail "the last part is not the complete one"
for s in 1 2 3 4; do
  [[ -s "$work/parts/$s.bin" ]] || fail "no $s.bin"
  [[ "$(base64 -w0 <"$work/parts/$s.bin")" == "$(field "$s" data)" ]] || fail "$s.bin differs from its event"
done
end

begin "a failing command: status 500 and exit 1"
qk -s "$addr" --json -b "boom" demo fail
expect_rc 1
expect_out '"event":"status"'
expect_out '"code":500'
expect_out '"text":"boom"'
qk -s "$addr" -b "boom" demo fail
expect_out '^error 500: boom$'
end

begin "unchanged (304): exit 0"
qk -s "$addr" --json -b x mock unchanged
expect_rc 0
expect_out '"code":304'
qk -s "$addr" -b x mock unchanged
expect_out '^unchanged (304)$'
expect_rc 0
end

begin "a fixture command"
qk -s "$addr" -b x mock hello
expect_rc 0
expect_out 'from a fixture'
end

begin "--duration ends before --count answers: exit 3"
qk -s "$addr" --json -b now -m periodic -i 600000 -n 5 --duration 2 demo clock
expect_rc 3
[[ $(json_lines) -ge 1 ]] || fail "expected the first answer"
end

begin "an answer cut after some of its parts: exit 1, and how far it got"
qk -s "$addr" --json -b x --timeout 20000 mock cut
expect_rc 1
parts=$(grep -c '"event":"result"' "$work/out")
[[ $parts -ge 1 && $parts -le 3 ]] || fail "expected one to three parts before the cut, got $parts"
expect_out '"code":500'
expect_err "answer ended after part $parts of 4"
[[ $(grep -c 'answer ended' "$work/err") -eq 1 ]] || fail "expected the line once"
qk -s "$addr" -b x --timeout 20000 mock cut
expect_rc 1
expect_out '^error 500: '
expect_err 'answer ended after part [123] of 4'
end

# The library reports such a run as a 500, or (with some WinInets) not at
# all; either way qkcmd ends, by the --timeout at the latest.
begin "an answer closed before its first part: the error line, or the timeout"
qk -s "$addr" -b x --timeout 3000 mock closed
case $rc in
  1) expect_out '^error 500: ' ;;
  3) expect_err 'no answer within the timeout of 3000 ms' ;;
  *) fail "exit status $rc, expected 1 or 3" ;;
esac
if grep -q 'answer ended' "$work/err"; then fail "no part came, yet it says how far"; fi
end

begin "a once run ends with its answer, whatever --count asks for"
qk -s "$addr" --json -b x -n 3 --timeout 20000 mock hello
expect_rc 0
[[ $(json_lines) -eq 1 ]] || fail "expected one answer"
end

begin "usage errors: exit 2 with one line"
qk -b x demo echo
expect_rc 2
expect_err 'server'
qk -s "$addr" demo echo
expect_rc 2
expect_err 'body'
qk -s "$addr" -b x -m sometimes demo echo
expect_rc 2
qk -s "$addr" -b x -m periodic demo clock
expect_rc 2
expect_err 'interval'
end

begin "a server that cannot be reached"
qk -s 127.0.0.1:1 --json -b x --timeout 20000 demo echo
expect_rc 1
expect_out '"code":500'
expect_err 'cannot reach'
end

begin "the cookie never appears in any output or log file"
qk -s "$addr" -v --json -b all -k quotes demo quotes
expect_rc 0
if grep -q -- "$secret" "$work/out" "$work/err"; then fail "the cookie is in the output"; fi
if grep -r -q -- "$secret" "$last_data"; then fail "the cookie is in the data directory"; fi
if grep -q -- "$secret" "$work/server.log"; then fail "the cookie is in the server's log"; fi
[[ -s "$work/err" ]] || fail "-v wrote no log line"
QKCMD_COOKIE="wrong-$secret" qk -s "$addr" --json -b x demo echo
expect_rc 1
if grep -q -- "$secret" "$work/out" "$work/err"; then fail "the cookie is in the output"; fi
end

begin "window and worker delivery give the same events"
qk -s "$addr" --json -b all --delivery window demo quotes
sed -E 's/"task":[0-9-]+/"task":0/' "$work/out" >"$work/window.json"
qk -s "$addr" --json -b all --delivery worker demo quotes
sed -E 's/"task":[0-9-]+/"task":0/' "$work/out" >"$work/worker.json"
expect_rc 0
cmp -s "$work/window.json" "$work/worker.json" || fail "the two deliveries differ"
[[ -s "$work/worker.json" ]] || fail "no events"
end

begin "the demo"
qk demo
if grep -q 'no built-in server' "$work/err"; then
  echo "skip: this build has no built-in server"
  case_ok=2
else
  expect_rc 0
  expect_out 'qkcmd demo: done'
  expect_out 'unchanged (304)'
  expect_out '(no new request)'
fi
[[ $case_ok -eq 1 ]] && end

echo "qkcmd: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
