#!/usr/bin/env bash
# Runs the sample window host (gui-host.exe) under Wine on a virtual X
# display against qkcmd-server with the sample's fixtures. The rows that the
# host reads back from its own list view must be the fixtures' answers, and
# a screenshot of its window is written.
# Usage: gui_test.sh SERVER_BINARY GUI_HOST_EXE FIXTURES_DIR SCREENSHOT_PNG
set -u
server_bin=$1
host_exe=$2
fixtures=$3
screenshot=$4
limit=150  # seconds for the whole run, well inside ctest's timeout

work=$(mktemp -d)
pids=()
cleanup() {
  exec 5>&- 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [[ -s "$work/out" ]] && sed 's/^/  host stdout: /' "$work/out"
  [[ -s "$work/err" ]] && head -c 2000 "$work/err" | sed 's/^/  host stderr: /'
  exit 1
}
# Seconds left of the run, at least 1.
left() { local n=$((limit - SECONDS)); echo $((n > 0 ? n : 1)); }

for tool in Xvfb xwd xwdtopnm pnmcut pnmtopng ppmhist wine winepath; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
[[ -x "$server_bin" ]] || fail "no server at $server_bin (build the native qkcmd-server first)"

# Xvfb chooses a free display and writes its number once it takes clients.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 800x480x24 -nolisten tcp 2>"$work/xvfb.log")
pids+=($!)
if ! read -r -t 30 -u 3 display || [[ -z "$display" ]]; then
  fail "Xvfb did not start: $(head -c 1000 "$work/xvfb.log")"
fi

# The server wants a cookie, so that rows prove the host sent it.
secret="gui-cookie-$$"
exec 4< <(QKCMD_SERVER_COOKIE="$secret" exec "$server_bin" --port 0 --fixtures "$fixtures" \
  2>"$work/server.log")
pids+=($!)
if ! read -r -t 30 -u 4 line || [[ "$line" != listening* ]]; then
  fail "the server did not start: $line $(head -c 1000 "$work/server.log")"
fi
addr=${line##* }

# A desktop of its own keeps the window apart from any other Wine desktop
# and gives it a frame without a window manager.
mkdir -p "$work/data"
data=$(timeout 60 winepath -w "$work/data" 2>/dev/null) || fail "winepath failed"
# The host's input: opened both ways here, so that no open waits for the
# other end; the host ends once this closes.
mkfifo "$work/in"
exec 5<>"$work/in"
exec 6< <(DISPLAY=":$display" QKCMD_COOKIE="$secret" exec timeout "$limit" \
  wine explorer /desktop=zaz-gui-host,640x280 "$host_exe" --check --data "$data" "$addr" \
  <"$work/in" 2>"$work/err" 5>&-)
pids+=($!)

# next_line: the host's next line of output into $line (its CR dropped)
# and the host's log; the status of read: >128 when the run's time is up.
next_line() {
  IFS= read -r -t "$(left)" -u 6 line
  local rc=$?
  line=${line%$'\r'}
  [[ $rc -eq 0 ]] && echo "$line" >>"$work/out"
  return $rc
}

ready=""
until [[ -n "$ready" ]]; do
  next_line
  rc=$?
  [[ $rc -gt 128 ]] && fail "the host did not show its rows within ${limit}s"
  [[ $rc -ne 0 ]] && fail "the host ended without showing its rows"
  [[ "$line" == ready* ]] && ready=$line
done

# The window is on screen with its rows now: cut the screenshot to it.
read -r _ x y w h <<<"$ready"
DISPLAY=":$display" xwd -root -silent >"$work/screen.xwd" || fail "xwd failed"
xwdtopnm "$work/screen.xwd" 2>/dev/null | pnmcut -left "$x" -top "$y" -width "$w" -height "$h" |
  pnmtopng >"$screenshot" 2>/dev/null || fail "cannot convert the screenshot"
# Text on a window has many shades; a window that was not drawn has one or two.
colours=$(xwdtopnm "$work/screen.xwd" 2>/dev/null |
  pnmcut -left "$x" -top "$y" -width "$w" -height "$h" | ppmhist -noheader | wc -l)
[[ $colours -gt 8 ]] || fail "the screenshot of the window holds $colours colours: nothing drawn"

# The rows as the list view holds them, in whatever order they came.
rows=$(grep '^rows: ' "$work/out" | sed 's/^rows: //')
expected=(
  "report | part 1/3 | north: 12 orders | 1 |"
  "report | part 2/3 | south: 7 orders | 1 |"
  "report | part 3/3 complete | west: 3 orders | 1 |"
  "audit | status 500 | the audit log needs an administrator | 1 |"
)
for row in "${expected[@]}"; do
  grep -qxF -- "$row" <<<"$rows" || fail "no row: $row"
done
# The periodic task keeps one row and counts its answers.
ticks=$(sed -n 's/^ticker | part 1\/1 complete | all systems normal | \([0-9]*\) |$/\1/p' <<<"$rows")
[[ -n "$ticks" && $ticks -ge 2 ]] || fail "no ticker row with two answers or more"
[[ $(wc -l <<<"$rows") -eq 5 ]] || fail "expected five rows"
grep -qF -- "$secret" "$work/out" "$work/err" && fail "the cookie reached the host's output"

# Closing its input closes the window; the host then ends by itself.
exec 5>&-
rc=0
while [[ $rc -eq 0 ]]; do
  next_line
  rc=$?
done
[[ $rc -le 128 ]] || fail "the host did not end after its input closed"
echo "ok: gui-host shows its rows; screenshot $screenshot"
