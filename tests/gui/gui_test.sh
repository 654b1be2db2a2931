#!/usr/bin/env bash
# Runs the sample window host (gui-host.exe) under Wine on a virtual X
# display against qkcmd-server with the sample's fixtures, driven by its
# command line. The rows that the host reads back from its own list view
# and status bar must be the fixtures' answers, its screenshot must show a
# window with its frame, and its settings must hold the server but never
# the cookie.
# Usage: gui_test.sh SERVER_BINARY GUI_HOST_EXE FIXTURES_DIR SCREENSHOT_PNG
set -u
server_bin=$1
host_exe=$2
fixtures=$3
screenshot=$4
limit=240  # seconds for the whole run, inside ctest's timeout

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  if [[ -n "${current:-}" ]]; then
    [[ -s "$work/$current/rows" ]] && sed 's/^/  rows: /' "$work/$current/rows"
    [[ -s "$work/$current/err" ]] && head -c 2000 "$work/$current/err" | sed 's/^/  host stderr: /'
  fi
  exit 1
}

for tool in Xvfb python3 bmptopnm pnmtopng pnmfile ppmhist wine winepath; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
[[ -x "$server_bin" ]] || fail "no server at $server_bin (build the native qkcmd-server first)"

# The program is a GUI one: no console, and its subsystem says so.
if command -v i686-w64-mingw32-objdump >/dev/null; then
  i686-w64-mingw32-objdump -p "$host_exe" | grep -q 'Subsystem.*(Windows GUI)' ||
    fail "gui-host.exe is not a Windows GUI program"
fi

# Xvfb chooses a free display and writes its number once it takes clients.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x600x24 -nolisten tcp 2>"$work/xvfb.log")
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

# run_host NAME ARGS...: runs the host once with its own data folder under
# $work/NAME (or $data_dir), its rows in $work/NAME/rows and its screenshot in
# $work/NAME/shot.bmp, and leaves the exit code it reports in $rc. A Wine
# desktop of its own draws the window's frame, with no window manager on
# the display, and keeps it apart from other Wine desktops. The host ends
# by itself once every task has shown its end: its end is the test's event.
run_host() {
  local name=$1 dir=$work/$1 data rows shot
  shift
  current=$name
  mkdir -p "$dir/data"
  data=$(win "${data_dir:-$dir/data}") && rows=$(win "$dir/rows") &&
    shot=$(win "$dir/shot.bmp") || fail "winepath failed"
  local left=$((limit - SECONDS))
  [[ $left -gt 0 ]] || fail "$name: no time left of the ${limit}s"
  DISPLAY=":$display" HOST_COOKIE="$secret" timeout "$left" \
    wine explorer "/desktop=zaz-gui-$name,800x360" "$host_exe" --data "$data" \
    --rows "$rows" --screenshot "$shot" --quit-after-complete --deadline 60 "$@" \
    </dev/null >"$dir/out" 2>"$dir/err"
  rc=$?
  [[ $rc -eq 124 ]] && fail "$name: the host did not end within ${left}s"
  [[ -s "$dir/rows" ]] || fail "$name: the host wrote no rows (exit code $rc)"
  # The cookie reaches neither the settings, nor the data folder, nor any output.
  grep -rqF -- "$secret" "$dir" && fail "$name: the cookie reached the host's files or output"
  # The host's own exit code: the desktop that runs it does not pass it on.
  rc=$(sed -n 's/^exit\t\([0-9]*\)\r*$/\1/p' "$dir/rows")
  [[ -n "$rc" ]] || fail "$name: the rows lack the exit code"
}
win() { timeout 60 winepath -w "$1" 2>/dev/null; }
current=""
tab=$'\t'
# The rows as the list view holds them, the time column dropped.
rows_of() { grep '^row' "$work/$1/rows" | tr -d '\r' | cut -f3-; }
status_of() { grep '^status' "$work/$1/rows" | tr -d '\r'; }

# A once, a periodic and a refused task against the fixtures.
run_host tasks --server "$addr" --once sample/report:all --interval 500 \
  --periodic sample/ticker:now --once sample/audit:today
grep -q '^failure' "$work/tasks/rows" && fail "the host reports a failure"
rows=$(rows_of tasks)
expected=(
  "sample/report${tab}part 1/3${tab}16${tab}north: 12 orders"
  "sample/report${tab}part 2/3${tab}15${tab}south: 7 orders"
  "sample/report${tab}part 3/3 complete${tab}14${tab}west: 3 orders"
  "sample/audit${tab}status 500${tab}36${tab}the audit log needs an administrator"
)
for row in "${expected[@]}"; do
  grep -qxF -- "$row" <<<"$rows" || fail "no row: $row"
done
# The periodic task ran again: a row for each of its answers.
ticks=$(grep -cxF -- "sample/ticker${tab}part 1/1 complete${tab}18${tab}all systems normal" \
  <<<"$rows")
[[ $ticks -ge 2 ]] || fail "the periodic task shows $ticks answers, not two or more"
[[ $(wc -l <<<"$rows") -eq $((4 + ticks)) ]] || fail "rows other than the tasks' events"
# Every row has its time, as the list shows it.
grep '^row' "$work/tasks/rows" | cut -f2 | grep -vqE '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}$' &&
  fail "a row without its time"
# The status bar counts what the list shows.
want="status${tab}Connected to $addr${tab}Tasks: 3${tab}Parts: $((3 + ticks))${tab}Statuses: 1"
[[ "$(status_of tasks)" == "$want" ]] || fail "status bar: '$(status_of tasks)', not '$want'"
[[ $rc -eq 0 ]] || fail "exit code $rc"

# The screenshot: the window with its frame, drawn with many shades.
[[ -s "$work/tasks/shot.bmp" ]] || fail "no screenshot"
bmptopnm "$work/tasks/shot.bmp" 2>/dev/null >"$work/shot.ppm" || fail "the screenshot is not a BMP"
read -r width height < <(pnmfile "$work/shot.ppm" | sed -E 's/.* ([0-9]+) by ([0-9]+).*/\1 \2/')
[[ $width -ge 400 && $width -le 1024 && $height -ge 200 && $height -le 600 ]] ||
  fail "the screenshot is ${width}x${height}"
colours=$(ppmhist -noheader "$work/shot.ppm" | wc -l)
[[ $colours -gt 8 ]] || fail "the screenshot holds $colours colours: nothing drawn"
pnmtopng "$work/shot.ppm" >"$screenshot" 2>/dev/null || fail "cannot convert the screenshot"
# The settings remember the server.
grep -qF "Address=$addr" "$work/tasks/data/gui-host.ini" || fail "the settings lack the server"

# A port where nothing listens: the task ends with a status, shown as a row.
exec 7< <(exec python3 -c 'import signal, socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
signal.pause()')
pids+=($!)
read -r -t 30 -u 7 closed_port || fail "no closed port"
run_host refused --server "127.0.0.1:$closed_port" --once sample/report:all
[[ $rc -eq 0 ]] || fail "refused: exit code $rc"
grep -qE "^sample/report${tab}status [0-9]+${tab}[0-9]+${tab}." <<<"$(rows_of refused)" ||
  fail "refused: no status row"
[[ $(rows_of refused | wc -l) -eq 1 ]] || fail "refused: more than its status row"
[[ "$(status_of refused)" == *"${tab}Parts: 0${tab}Statuses: 1" ]] ||
  fail "refused: status bar '$(status_of refused)'"

# A server the library does not take: the host says so and ends with 1.
run_host bad-address --server "127.0.0.1:8080/a b" --once sample/report:all
[[ $rc -eq 1 ]] || fail "bad address: exit code $rc, not 1"
grep -q "^failure${tab}Not a server address" "$work/bad-address/rows" ||
  fail "bad address: no failure line"
[[ "$(status_of bad-address)" == "status${tab}Not connected${tab}Tasks: 0"* ]] ||
  fail "bad address: status bar '$(status_of bad-address)'"

# A data folder that cannot be made: the library says so in a row of its
# own and runs on; the task still answers.
touch "$work/not-a-folder"
data_dir=$work/not-a-folder/data run_host no-folder --server "$addr" --once sample/report:all
[[ $rc -eq 0 ]] || fail "no folder: exit code $rc"
grep -qE "^\(library\)${tab}status 500${tab}[0-9]+${tab}." <<<"$(rows_of no-folder)" ||
  fail "no folder: no row of the library's status"
grep -qxF "sample/report${tab}part 3/3 complete${tab}14${tab}west: 3 orders" \
  <<<"$(rows_of no-folder)" || fail "no folder: the task did not answer"
# A bad command line of an unattended run: the reason on standard error,
# no box to wait on.
mkdir -p "$work/bad-option"
DISPLAY=":$display" timeout "$((limit - SECONDS > 1 ? limit - SECONDS : 1))" \
  wine explorer /desktop=zaz-gui-bad-option,800x360 "$host_exe" --quit-after-complete \
  --server "$addr" --once nocommand </dev/null >"$work/bad-option/out" 2>"$work/bad-option/err"
[[ $? -eq 124 ]] && fail "bad option: the host did not end"
grep -qF "gui-host: not MODULE/COMMAND[:BODY]: nocommand" "$work/bad-option/err" ||
  fail "bad option: no reason on standard error: $(head -c 500 "$work/bad-option/err")"
echo "ok: gui-host shows its rows; screenshot $screenshot"
