#!/usr/bin/env bash
# Runs every fuzzer for SECONDS (default 60), two at a time, keeping the
# corpora in build/fuzz-long between runs; prints executions and coverage
# per fuzzer. A crash leaves its input in the build folder and fails the run.
#
# Usage: scripts/fuzz.sh [SECONDS]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build/fuzz-long
jobs=${ZAZ_FUZZ_JOBS:-2}

cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAZ_BUILD_FUZZ=ON -DZAZ_BUILD_TESTS=OFF \
  -DZAZ_BUILD_TOOLS=OFF -DZAZ_BUILD_BENCH=OFF -DZAZ_FUZZ_SECONDS="$seconds" >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 || { tail -40 "$dir.build.log"; exit 1; }

log=$dir.fuzz.log
(cd "$dir" && ctest -R '^fuzz_' -j"$jobs" -V) >"$log" 2>&1
rc=$?
# ctest -V prefixes each line of a test with its number.
awk '
  /Test command:/ { split($0, a, ":"); n = a[1]; sub(/.*\//, "", $0); split($0, b, " "); gsub(/"/, "", b[1]); name[n] = b[1] }
  /DONE/ { split($0, a, ":"); n = a[1]; match($0, /cov: [0-9]+ ft: [0-9]+/); cov[n] = substr($0, RSTART, RLENGTH) }
  /stat::number_of_executed_units/ { split($0, a, ":"); n = a[1]; execs[n] = $NF }
  END { for (n in name) printf "%-24s %12s runs  %s\n", name[n], execs[n], cov[n] }
' "$log" | sort
grep -E "tests passed|tests failed" "$log"
[[ $rc -eq 0 ]] || echo "failures: see $log"
exit $rc
