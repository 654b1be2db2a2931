#!/usr/bin/env bash
# Drives qkcmd --json (and its readable output) against qkcmd-server.
# Usage: cli_test.sh SERVER_BINARY QKCMD_BINARY [EMULATOR]
set -u
server_bin=$1
qkcmd_bin=$2
emulator=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'kill "$server_pid" ${recorder_pid:+"$recorder_pid"} 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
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

# qk_in DIR ARGS...: runs qkcmd with the data directory DIR; sets $rc.
qk_in() {
  local data=$1
  shift
  # shellcheck disable=SC2086  # no emulator is no word
  timeout 120 $emulator "$qkcmd_bin" -d "$(native_path "$data")" "$@" >"$work/out.raw" 2>"$work/err.raw" </dev/null
  rc=$?
  # Windows consoles end lines with CR LF.
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
}
# qk ARGS...: runs qkcmd with a fresh data directory.
qk() {
  last_data=$(mktemp -d "$work/data.XXXX")
  qk_in "$last_data" "$@"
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
# One fixture for each way an answer can fail.
echo '{"parts": ["a"], "faults": "stall"}' >"$work/fixtures/mock/stalled.json"
echo '{"parts": ["a"], "http_status": 503, "qk_error": "try later"}' >"$work/fixtures/mock/busy.json"
echo '{"parts": ["a", "b"], "faults": "bad-checksum=2"}' >"$work/fixtures/mock/damaged.json"
echo '{"code": 500, "desc": "no such shop"}' >"$work/fixtures/mock/refused.json"
# A crashed server: HTTP 500, with and without a text of its own.
echo '{"parts": ["a"], "faults": "status=500:boom"}' >"$work/fixtures/mock/crashed.json"
echo '{"parts": ["a"], "faults": "status=500"}' >"$work/fixtures/mock/mute.json"
# A text whose first 4,096 bytes end with a line break, and one that drips
# in for well over a second.
preview_head=$(printf '%.0s123456789\\n' $(seq 409))
printf '{"parts": ["%s12345\\ntail of the text\\n"], "gzip": false}\n' "$preview_head" >"$work/fixtures/mock/long.json"
drip_text=$(printf 'd%.0s' $(seq 3000))
# Eight parts that flow for about three seconds, never silent for long:
# far longer than --timeout in all, and each piece well within it.
flow_part=$(printf 'f%.0s' $(seq 200))
flow_parts=$(printf '"%s",' $(for _ in 1 2 3 4 5 6 7 8; do echo "$flow_part"; done))
echo "{\"parts\": [${flow_parts%,}], \"gzip\": false, \"faults\": \"drip=50:100\"}" >"$work/fixtures/mock/flowing.json"
echo "{\"parts\": [\"$drip_text\"], \"gzip\": false, \"faults\": \"drip=100:50\"}" >"$work/fixtures/mock/drip.json"
# One part that flows for about three seconds in pieces 50 ms apart.
slow_text=$(printf 's%.0s' $(seq 6000))
echo "{\"parts\": [\"$slow_text\"], \"gzip\": false, \"faults\": \"drip=100:50\"}" >"$work/fixtures/mock/slowpart.json"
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
qk -s "$addr" --json -b all --output-dir "$(native_path "$work/parts")" demo quotes
expect_rc 0
[[ $(json_lines) -eq 4 ]] || fail "expected four result lines"
[[ $(grep -c '"complete":true' "$work/out") -eq 1 ]] || fail "expected one complete part"
sed -n 4p "$work/out" | grep -q '"complete":true' || fail "the last part is not the complete one"
for s in 1 2 3 4; do
  [[ -s "$work/parts/$s.bin" ]] || fail "no $s.bin"
  [[ "$(base64 -w0 <"$work/parts/$s.bin")" == "$(field "$s" data)" ]] || fail "$s.bin differs from its event"
done
end

begin "-o FILE holds the parts joined, -o - puts only them on standard output"
cat "$work/parts/1.bin" "$work/parts/2.bin" "$work/parts/3.bin" "$work/parts/4.bin" >"$work/expected.bin"
# Each way of writing the answer: where the bytes must be, and what else
# standard output and standard error may hold.
output_cases=(
  "file|-o $(native_path "$work/joined.bin")"
  "file|-q -o $(native_path "$work/joined.bin")"
  "stdout|-o -"
  "stdout|-q -o -"
)
for entry in "${output_cases[@]}"; do
  IFS='|' read -r where args <<<"$entry"
  rm -f "$work/joined.bin"
  # shellcheck disable=SC2086
  qk -s "$addr" -b all $args demo quotes
  expect_rc 0
  if [[ $where == file ]]; then
    cmp -s "$work/joined.bin" "$work/expected.bin" || fail "$args: the file is not the four parts joined"
    [[ -s "$work/out.raw" ]] && fail "$args: standard output is not empty"
  else
    cmp -s "$work/out.raw" "$work/expected.bin" || fail "$args: standard output is not just the four parts joined"
  fi
  [[ -s "$work/err" ]] && fail "$args: standard error is not empty"
done
# A status with -o: its line on standard error, nothing on standard output.
qk -s "$addr" -b x -o "$(native_path "$work/joined.bin")" mock unchanged
expect_rc 0
[[ -s "$work/out.raw" ]] && fail "-o: the status went to standard output"
expect_err '^unchanged (304)$'
qk -s "$addr" -b x -q -o - mock unchanged
expect_rc 0
[[ -s "$work/out.raw" || -s "$work/err" ]] && fail "-q -o -: a status line was printed"
end

begin "-q: nothing but the reason of a failure"
qk -s "$addr" -q -b hello demo echo
expect_rc 0
[[ -s "$work/out.raw" || -s "$work/err" ]] && fail "-q printed something"
qk -s "$addr" -q -v -b boom demo fail
expect_rc 1
[[ -s "$work/out.raw" ]] && fail "-q printed on standard output"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "expected the reason alone on standard error"
expect_err 'status 500: boom'
end

begin "a once run waits while its answer flows, past --timeout in all"
qk -s "$addr" --json -b x --timeout 800 mock flowing
expect_rc 0
[[ $(json_lines) -eq 8 ]] || fail "expected all eight parts"
expect_out '"seq":8,"total":8,"complete":true'
end

begin "a failing command: status 500 and exit 1"
qk -s "$addr" --json -b "boom" demo fail
expect_rc 1
expect_err 'status 500: boom'
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "expected one line on stderr"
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

begin "an answer cut after some of its parts: exit 6, and how far it got"
qk -s "$addr" --json -b x --timeout 20000 mock cut
expect_rc 6
parts=$(grep -c '"event":"result"' "$work/out")
[[ $parts -ge 1 && $parts -le 3 ]] || fail "expected one to three parts before the cut, got $parts"
expect_out '"code":500'
expect_err "answer ended after part $parts of 4"
[[ $(grep -c 'answer ended' "$work/err") -eq 1 ]] || fail "expected the line once"
qk -s "$addr" -b x --timeout 20000 mock cut
expect_rc 6
expect_out '^error 500: '
expect_err 'answer ended after part [123] of 4'
end

# The library reports such a run as a 500, or (with some WinInets) not at
# all; either way qkcmd ends, by the --timeout at the latest.
begin "an answer closed before its first part: the error line, or the timeout"
qk -s "$addr" -b x --timeout 3000 mock closed
case $rc in
  6) expect_out '^error 500: ' ;;
  3) expect_err 'no answer within the timeout of 3000 ms' ;;
  *) fail "exit status $rc, expected 6 or 3" ;;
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
expect_rc 4
expect_out '"code":500'
expect_err 'cannot reach'
end

# Each kind of failure: its exit status and the reason on stderr, one line.
failure_cases=(
  "4|connection refused|-s 127.0.0.1:1 demo echo"
  "4|cannot reach the server|-s [::1]:1 demo echo"
  "4|unknown host|-s no-such-host.invalid demo echo"
  "3|no answer within the timeout of 1500 ms|-s $addr --timeout 1500 mock stalled"
  "5|HTTP status 503: try later|-s $addr mock busy"
  "6|answer ended after part [123] of 4|-s $addr mock cut"
  "6|damaged|-s $addr mock damaged"
  "1|status 500: no such shop|-s $addr mock refused"
  "5|HTTP status 500: boom|-s $addr mock crashed"
  "5|HTTP status 500$|-s $addr mock mute"
  "2|interval|-s $addr -m periodic mock hello"
)
for entry in "${failure_cases[@]}"; do
  IFS='|' read -r code reason args <<<"$entry"
  begin "failure: ${args}"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  qk -b x $args
  expect_rc "$code"
  expect_err "$reason"
  [[ $(grep -c '^qkcmd: ' "$work/err") -eq 1 ]] || fail "expected one qkcmd line on stderr"
  end
done

# Both builds send one request: the bytes a recording server gets, in a
# form that leaves out only what may differ (the port, the order of the
# headers WinInet adds itself, the token and the ETag time).
begin "the request on the wire is the one expected"
mkdir -p "$work/wire"
exec 4< <(exec python3 "$here/record_request.py" serve "$work/wire")
recorder_pid=$!
if read -r -t 30 -u 4 line && [[ "$line" == listening* ]]; then
  QKCMD_COOKIE=wire-cookie qk -s "${line##* }" -b 'the body' -k key1 -u uid1 --app wire \
    --lang EN 'my mod+x' 'c=d;e,f'
  expect_rc 5
  if [[ -s "$work/wire/1.bin" ]]; then
    python3 "$here/record_request.py" show "$work/wire/1.bin" >"$work/wire.txt"
    diff -u "$here/expected_request.txt" "$work/wire.txt" >"$work/wire.diff" ||
      fail "the request differs: $(cat "$work/wire.diff")"
  else
    fail "no request was recorded"
  fi
  [[ -e "$work/wire/2.bin" ]] && fail "more than one request"
else
  fail "the recording server did not start: $line"
fi
kill "$recorder_pid" 2>/dev/null
wait "$recorder_pid" 2>/dev/null
end

# The request goes out and no head ever comes back: the time-out, as the
# stalled body is, on every build.
begin "a server that holds its head back: the time-out"
mkdir -p "$work/held"
exec 4< <(exec python3 "$here/record_request.py" hold "$work/held")
recorder_pid=$!
if read -r -t 30 -u 4 line && [[ "$line" == listening* ]]; then
  qk -s "${line##* }" -b x --timeout 1500 mock held
  expect_rc 3
  expect_err 'no answer within the timeout of 1500 ms'
  [[ -s "$work/held/1.bin" ]] || fail "no request reached the server"
else
  fail "the holding server did not start: $line"
fi
kill "$recorder_pid" 2>/dev/null
wait "$recorder_pid" 2>/dev/null
end

begin "the cookie never appears in any output or log file"
qk -s "$addr" -v --json -b all -k quotes demo quotes
expect_rc 0
if grep -q -- "$secret" "$work/out" "$work/err"; then fail "the cookie is in the output"; fi
if grep -r -q -- "$secret" "$last_data"; then fail "the cookie is in the data directory"; fi
if grep -q -- "$secret" "$work/server.log"; then fail "the cookie is in the server's log"; fi
[[ -s "$work/err" ]] || fail "-v wrote no log line"
QKCMD_COOKIE="wrong-$secret" qk -s "$addr" --json -b x demo echo
expect_rc 5
expect_err 'HTTP status 403'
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

begin "JSON lines keep their keys in the documented order, the task numbered from 1"
qk -s "$addr" --json -b "hello" demo echo
grep -qE '^\{"event":"result","task":1,"seq":1,"total":1,"complete":true,"fetched":true,"bytes":5,"data":"aGVsbG8="\}$' "$work/out" ||
  fail "the result line's keys are out of order"
qk -s "$addr" --json -b "boom" demo fail
grep -qE '^\{"event":"status","task":1,"code":500,"text":"boom"\}$' "$work/out" ||
  fail "the status line's keys are out of order"
end

begin "a long text: a preview whose note has its own line, or all of it with --full"
qk -s "$addr" -b x mock long
expect_rc 0
expect_out '^12345$'
expect_out '^\.\.\. (17 more bytes'
if grep -q 'tail of the text' "$work/out"; then fail "the preview is not cut"; fi
qk -s "$addr" -b x --full mock long
expect_out '^tail of the text$'
if grep -q 'more bytes' "$work/out"; then fail "--full still cuts"; fi
end

begin "no progress line when standard error is not a terminal"
qk -s "$addr" -b x mock drip
expect_rc 0
if grep -q '\[answer' "$work/err"; then fail "a progress line went to a file"; fi
end

# The same drip (2,000 bytes a second for 1.5 s), cut by each bound the
# library has beside the time-out: one status 500 and no complete answer.
bound_cases=(
  "the whole-run deadline|--max-time 500"
  "the progress bound|--speed-limit 100000 --speed-time 1"
)
for entry in "${bound_cases[@]}"; do
  IFS='|' read -r name args <<<"$entry"
  begin "$name ends a run that keeps coming: $args"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  qk -s "$addr" -b x --json $args mock drip
  [[ $rc -ne 0 ]] || fail "exit status 0"
  expect_out '"code":500'
  if grep -q '"complete":true' "$work/out"; then fail "the answer came whole"; fi
  end
done

# A run cut off by a bound while WinInet still waits on the server: the
# library's end then waits for WinInet to let go of it (under Wine until
# WinInet's receive time-out), which qkcmd does not wait out. The deadline
# is far above qkcmd's own bound and far below the library's.
begin "qkcmd ends soon after its answer when a bound cut the run off"
data=$(mktemp -d "$work/data.XXXX")
# shellcheck disable=SC2086  # no emulator is no word
{
  timeout 120 $emulator "$qkcmd_bin" -d "$(native_path "$data")" -s "$addr" -b x --json \
    --max-time 300 mock stalled 2>"$work/err.raw" </dev/null
  echo "exit $?"
} | while IFS= read -r line; do echo "$(date +%s%3N) $line"; done >"$work/stamped"
tr -d '\r' <"$work/err.raw" >"$work/err"
tr -d '\r' <"$work/stamped" >"$work/out"
answer_at=$(grep -m1 '"code":500' "$work/out" | cut -d' ' -f1)
exit_at=$(grep -m1 ' exit ' "$work/out" | cut -d' ' -f1)
grep -q ' exit 3$' "$work/out" || fail "not the exit status of a time-out"
expect_err "the run's deadline passed"
if [[ -z "$answer_at" || -z "$exit_at" ]]; then
  fail "no answer or no exit"
elif ((exit_at - answer_at > 2500)); then
  fail "ended $((exit_at - answer_at)) ms after its answer"
fi
end

begin "qkcmd's own wait outlasts --max-time: one part flowing for longer than four time-outs"
qk -s "$addr" -b x --json --timeout 500 --max-time 20000 mock slowpart
expect_rc 0
expect_out '"complete":true'
expect_out '"bytes":6000'
end

# script(1) gives qkcmd a terminal; Wine's console is not one.
if [[ -z "$emulator" ]] && script --version >/dev/null 2>&1; then
  begin "a progress line on a terminal, for an answer that takes a while, never with --json"
  data=$(mktemp -d "$work/data.XXXX")
  script -qec "$qkcmd_bin -d $data -s $addr -b x mock drip 2>&1" /dev/null >"$work/tty" </dev/null
  grep -q '\[answer: ' "$work/tty" || fail "no progress line on the terminal: $(head -c 300 "$work/tty")"
  script -qec "$qkcmd_bin -d $data -s $addr -b x --json mock drip 2>&1" /dev/null >"$work/tty" </dev/null
  if grep -q '\[answer' "$work/tty"; then fail "a progress line with --json"; fi
  end
fi

begin "-v: the heads, the HTTP status, server or cache, the timings and the log file"
qk -s "$addr" -v -b all -k vq demo quotes
expect_rc 0
expect_err '^> POST /DORevEdo/demo/quotes.qksvr HTTP/1.1$'
expect_err "^> Host: $addr$"
expect_err '^> QK-COOKIE: \*\*\*$'
expect_err '^> Content-Length: [0-9][0-9]*$'
expect_err '^< HTTP/1.1 200 OK$'
expect_err '^< Content-Type: '
grep -n '' "$work/err" | grep -E '^[0-9]+:(> POST|< HTTP/1.1 200|qkcmd: answer 1)' | cut -d: -f2- | cut -c1-6 |
  tr '\n' '|' | grep -q '^> POST|< HTTP|qkcmd:|$' || fail "the request, the answer and the summary are out of order"
expect_err 'answer 1: ok, HTTP status 200, from the server; after the send: headers [0-9]* ms;'
expect_err "connect to $addr: [0-9.]* ms"
expect_err 'first part [0-9]* ms, end [0-9]* ms'
expect_err 'ZAZadIve_CMD_[0-9]\{8\}\.log'
if grep -q -- "$secret" "$work/out" "$work/err"; then fail "the cookie is in the output"; fi
qk_in "$last_data" -s "$addr" -v -b all -k vq demo quotes
expect_err 'from the cache'
expect_err 'after the send: headers -;'
if grep -q '^[<>] ' "$work/err"; then fail "heads shown for an answer from the cache"; fi
qk -s "$addr" -v -b x mock busy
expect_err 'HTTP status 503'
qk -s "$addr" -v -b x mock mute
expect_err 'answer 1: .*HTTP status 500, from the server'
end

begin "a data folder that cannot be made: a warning, no folders made above it"
qk_in "$work/missing-parent/data" -s "$addr" -k key -b x demo echo
expect_rc 0
expect_err 'warning: the data folder .* cannot be made'
[[ -e "$work/missing-parent" ]] && fail "qkcmd made the missing parent"
end

if [[ -z "$emulator" ]]; then
  begin "a home that does not exist is not made"
  HOME=$work/no-home XDG_CACHE_HOME='' timeout 120 "$qkcmd_bin" -s "$addr" -b x demo echo \
    >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  expect_rc 0
  expect_err 'warning: the data folder'
  [[ -e "$work/no-home" ]] && fail "qkcmd made the home folder"
  end
fi

begin "--version on both tools"
qk --version
expect_rc 0
expect_out '^qkcmd [0-9]*\.[0-9]*\.[0-9]*$'
expect_out '^library [0-9]*\.[0-9]*\.[0-9]*$'
if [[ -n "$emulator" ]]; then
  expect_out '^target windows-i686$'
  expect_out '^inflater zlib$'
  expect_out '^TLS schannel (WinInet)$'
else
  expect_out '^target linux-'
  expect_out '^inflater libdeflate$'
  expect_out '^TLS [A-Za-z]'
fi
qk --help
expect_rc 0
expect_out '4 server unreachable, 5 HTTP status, 6 answer cut short'
"$server_bin" --version >"$work/out" 2>"$work/err"
rc=$?
expect_rc 0
expect_out '^qkcmd-server [0-9]*\.[0-9]*\.[0-9]*$'
end

# Usage errors: exit 2, and one line that says what to do.
usage_cases=(
  "COMMAND after MODULE demo is missing|-s $addr -b hi demo"
  "at least 1, not 0|-s $addr -b hi -n 0 demo echo"
  "has the scheme ftp|-s ftp://$addr -b hi demo echo"
  "cannot read the proxy password file|--proxy-user u --proxy-password-file $work/none -s $addr -b hi demo echo"
  "needs --proxy-user|--proxy-password-file $work/none -s $addr -b hi demo echo"
  "never taken from the command line|--cookie X -s $addr -b hi demo echo"
  "is a folder|--cookie-file $work -s $addr -b hi demo echo"
  "does not exist|--cookie-file $work/none -s $addr -b hi demo echo"
  "port of the server|-s host:0 -b hi demo echo"
  "takes MODULE and COMMAND|-s $addr -b hi demo echo extra"
  "unknown option --bogus|-s $addr -b hi --bogus demo echo"
  "unknown option -Z|-s $addr -b hi -Z demo echo"
  "both want standard output|-s $addr -b hi --json -o - demo echo"
  "at least 1, not 0|-s $addr -b hi --max-time 0 demo echo"
  "at least 1, not x|-s $addr -b hi --speed-limit x demo echo"
)
: >"$work/empty-cookie"
usage_cases+=("is empty|--cookie-file $work/empty-cookie -s $addr -b hi demo echo")
for entry in "${usage_cases[@]}"; do
  IFS='|' read -r message args <<<"$entry"
  begin "usage: $args"
  # shellcheck disable=SC2086
  qk $args
  expect_rc 2
  expect_err "$message"
  [[ $(wc -l <"$work/err") -eq 1 ]] || fail "expected one line"
  end
done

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
  # It cleans up after itself.
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp timeout 120 "$qkcmd_bin" demo >/dev/null 2>&1 </dev/null
  [[ -z "$(ls -A "$work/tmp")" ]] || fail "the demo left $(ls "$work/tmp")"
fi
[[ $case_ok -eq 1 ]] && end

echo "qkcmd: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
