#!/usr/bin/env bash
# Installs a build under a fresh prefix, builds the README's host sample
# against it as a separate project (find_package) and with what pkg-config
# says, and runs both against the reference server: four parts, then exit 0.
# Usage: run.sh BUILD_DIR SERVER_BINARY [wine]
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
server_bin=$2
emulator=${3:-}

# The project's Wine prefix unless the caller chose one.
[[ -n $emulator ]] && export WINEPREFIX=${WINEPREFIX:-$root/build/wine} WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d)
server_pid=
trap '[[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi

toolchain=()
[[ -n $emulator ]] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake")
if ! cmake -S "$root/tests/consumer/project" -B "$work/host" -G Ninja "${toolchain[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DZAZ_README="$root/README.md" >"$work/host.log" 2>&1 ||
  ! cmake --build "$work/host" >>"$work/host.log" 2>&1; then
  cat "$work/host.log"
  exit 1
fi
exe=host
[[ -n $emulator ]] && exe=host.exe
hosts=("$work/host/$exe")

# The same sample with nothing but what pkg-config says.
cxx=g++
[[ -n $emulator ]] && cxx=i686-w64-mingw32-g++-posix
pc_host=$work/host-pc
[[ -n $emulator ]] && pc_host+=.exe
if ! $cxx -o "$pc_host" "$work/host/host.cpp" \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs ZAZadIve) 2>"$work/pc.log"; then
  cat "$work/pc.log"
  fail "the pkg-config build"
else
  [[ -n $emulator ]] && cp "$prefix/bin/ZAZadIve.dll" "$work/"
  hosts+=("$pc_host")
fi

exec 3< <(exec "$server_bin" --port 0 --quiet 2>"$work/server.log")
server_pid=$!
if ! read -r -t 30 -u 3 line || [[ $line != listening* ]]; then
  echo "FAIL: the server did not start: $line"
  exit 1
fi
addr=${line##* }
mkdir -p "$work/cache"

# Under Wine the sample keeps its data in the prefix's LOCALAPPDATA, never
# in a Linux folder.
wine_data=
if [[ -n $emulator ]]; then
  local_app_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)
  if [[ -z $local_app_data || $local_app_data == / ]]; then
    echo "FAIL: no LOCALAPPDATA under Wine"
    exit 1
  fi
  wine_data=$local_app_data/host-sample
  rm -rf "$wine_data"
fi

expected="part 1 of 4
part 2 of 4
part 3 of 4
part 4 of 4"
for host in "${hosts[@]}"; do
  # Twice: from the server, then from the disk cache.
  for run in server cache; do
    XDG_CACHE_HOME="$work/cache" timeout 120 $emulator "$host" "$addr" >"$work/out.raw" 2>"$work/err" </dev/null
    rc=$?
    got=$(tr -d '\r' <"$work/out.raw" | sed -E 's/, [0-9]+ bytes.*//')
    if [[ $rc -ne 0 || "$got" != "$expected" ]]; then
      fail "$(basename "$host") ($run): exit $rc, printed:"
      cat "$work/out.raw" "$work/err"
    fi
  done
done
if [[ -z $emulator ]]; then
  # A data folder that cannot be made is told, and the answer still comes.
  XDG_CACHE_HOME="$work/missing/cache" timeout 120 "${hosts[0]}" "$addr" >"$work/out" 2>&1 </dev/null
  rc=$?
  if [[ $rc -ne 0 || $(grep -c '^part [1-4] of 4' "$work/out") -ne 4 ]] ||
    ! grep -q "^status 500 of task 0: .*data folder \[$work/missing/cache/host-sample\]" "$work/out"; then
    fail "a missing data folder: exit $rc, printed:"
    cat "$work/out"
  fi
  [[ -e $work/missing ]] && fail "the library made the data folder's parents"
fi
if [[ -z $emulator && ! -d "$work/cache/host-sample/myapp" ]]; then
  fail "the sample's data folder is not under XDG_CACHE_HOME"
fi
if [[ -n $emulator && ! -d "$wine_data/myapp" ]]; then
  fail "the sample's data folder is not in %LOCALAPPDATA%: $wine_data"
fi
[[ $failed -eq 0 ]] && echo "consumer: ${#hosts[@]} host build(s) ran"
exit $failed
