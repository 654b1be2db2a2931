#!/usr/bin/env bash
# The zazadive module as a user gets it, without any network: installed by
# pip --no-build-isolation --target from the source tree and from a prefix
# the build was installed under. Its cases (zazadive_test.py) run against
# qkcmd-server, and examples/python/run_command.py must print what
# qkcmd --json prints, line for line, for the same commands.
# Usage: python_test.sh SERVER_BINARY LIBRARY QKCMD_BINARY PYTHON BUILD_DIR VERSION
set -u
server_bin=$1
library=$2
qkcmd_bin=$3
python=$4
build=$5
version=$6
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
example=$root/examples/python/run_command.py

work=$(mktemp -d)
server_pid=
trap '[[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# pip builds the package with what the interpreter has: setuptools and wheel.
for candidate in "$python" python3 /usr/bin/python3; do
  if "$candidate" -c 'import setuptools, wheel, pip' 2>/dev/null; then
    python=$candidate
    break
  fi
  python=
done
if [[ -z $python ]]; then
  echo "FAIL: no Python with pip, setuptools and wheel (scripts/install-deps.sh installs them)"
  exit 1
fi

# pip_install FOLDER TARGET: from a copy, since setuptools builds in the tree.
pip_install() {
  cp -r "$1" "$work/src.$2"
  if ! PIP_NO_INDEX=1 PIP_CONFIG_FILE=/dev/null "$python" -m pip install --quiet --no-build-isolation \
    --no-deps --no-index --disable-pip-version-check --target "$work/$2" "$work/src.$2" \
    >"$work/pip.log" 2>&1; then
    cat "$work/pip.log"
    fail "pip install $1"
    return 1
  fi
}

pip_install "$root/python" site || exit 1
declared=$(sed -nE 's/^version = "(.*)"/\1/p' "$root/python/pyproject.toml")
[[ $declared == "$version" ]] || fail "python/pyproject.toml has version $declared, the project $version"

if ! cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install"
  exit 1
fi
pip_install "$work/prefix/share/ZAZadIve/python" site-installed || exit 1

# demo/clock never answers: for the run deadline.
exec 3< <(exec "$server_bin" --port 0 --fault demo/clock:stall 2>"$work/server.log")
server_pid=$!
if ! read -r -t 30 -u 3 line || [[ "$line" != listening* ]]; then
  echo "FAIL: the server did not start: $line"
  exit 1
fi
addr=${line##* }

if ! PYTHONPATH="$work/site" ZAZADIVE_LIBRARY="$library" ZAZ_TEST_SERVER="$addr" \
  ZAZ_TEST_VERSION="$version" timeout 300 "$python" "$here/zazadive_test.py" >"$work/unit.log" 2>&1; then
  cat "$work/unit.log"
  fail "zazadive_test.py"
else
  echo "ok: zazadive_test.py: $(grep -E '^Ran ' "$work/unit.log")"
fi

# compare NAME SITE EXIT_STATUS ARGS...: both programs with the same arguments.
compare() {
  local name=$1 site=$2 want=$3
  shift 3
  timeout 120 "$qkcmd_bin" -d "$(mktemp -d "$work/qk.XXXX")" --json -s "$addr" "$@" \
    >"$work/qk.out" 2>"$work/qk.err" </dev/null
  # The library of the installed prefix is found without being named.
  env -u ZAZADIVE_LIBRARY PYTHONPATH="$work/$site" timeout 120 "$python" "$example" \
    ${lib_arg:+--lib "$lib_arg"} -s "$addr" "$@" >"$work/py.out" 2>"$work/py.err" </dev/null
  local rc=$?
  if [[ $rc -ne $want ]]; then
    fail "$name: exit status $rc, expected $want; $(head -c 2000 "$work/py.err")"
  elif ! "$python" "$here/same_events.py" --same-lines "$work/qk.out" "$work/py.out"; then
    fail "$name: the events differ"
  else
    echo "ok: $name"
  fi
}

lib_arg=$library
compare "a multi-part answer" site 0 -b all demo quotes
compare "a status" site 1 -b boom demo fail
compare "a text beyond ASCII" site 1 -b "café ☕" demo fail
lib_arg=
compare "installed: a multi-part answer" site-installed 0 -b all demo quotes

[[ $failed -eq 0 ]]
