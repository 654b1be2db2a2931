#!/usr/bin/env bash
# The MSVC-ABI host as a user of the package builds it: the build installed
# under a fresh prefix, the host's objects linked by lld-link against the
# installed MSVC import library (lib/ZAZadIve.lib, beside lib/ZAZadIve.def)
# with the installed DLL beside it, then run through capi_test.sh.
# Usage: installed_host_test.sh BUILD_DIR LLD_LINK SERVER QKCMD PYTHON OBJECT_OR_LIB...
set -u
build=$1
lld_link=$2
server_bin=$3
qkcmd_bin=$4
python=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  echo "FAIL: cmake --install"
  cat "$work/install.log"
  exit 1
fi
for f in lib/ZAZadIve.lib lib/ZAZadIve.def bin/ZAZadIve.dll; do
  if [[ ! -s $prefix/$f ]]; then
    echo "FAIL: the package has no $f"
    exit 1
  fi
done
# The definition installed is the one the DLL was linked with.
if ! cmp -s "$prefix/lib/ZAZadIve.def" "$here/../../../svc/ZAZadIve.def"; then
  echo "FAIL: lib/ZAZadIve.def differs from the module definition"
  exit 1
fi

mkdir "$work/host"
exe=$work/host/capi_host_msvc.exe
if ! "$lld_link" /nologo /nodefaultlib /subsystem:console /entry:mainCRTStartup /out:"$exe" \
  "$@" "$prefix/lib/ZAZadIve.lib" >"$work/link.log" 2>&1; then
  echo "FAIL: lld-link against the installed import library"
  cat "$work/link.log"
  exit 1
fi
cp "$prefix/bin/ZAZadIve.dll" "$work/host/"
bash "$here/../capi_test.sh" "$server_bin" "$exe" "$qkcmd_bin" "$python" wine
