#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every suite: the
# native build, ThreadSanitizer, AddressSanitizer+UBSan, and the 32-bit
# Windows build under Wine. Fails if any suite fails.
# Usage: [JOBS=N] scripts/test.sh [native|tsan|asan|fuzz|windows]...   (default: all)
# JOBS: parallel build and test jobs (default: the number of processors).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}

suites=("$@")
[[ ${#suites[@]} -eq 0 ]] && suites=(native tsan asan fuzz windows)

if [[ " ${suites[*]} " == *" windows "* ]]; then
  scripts/install-deps.sh || exit 1
else
  scripts/install-deps.sh --no-windows || exit 1
fi

total_pass=0
total_fail=0
failed_suites=()

# run_suite NAME BUILD_DIR CMAKE_ARGS...
run_suite() {
  local name=$1 dir=$2
  shift 2
  echo "=== $name: configure and build"
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    failed_suites+=("$name (configure)")
    return
  fi
  if ! cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1; then
    grep -E -B2 -A12 'error|Error' "$dir.build.log" | head -80
    failed_suites+=("$name (build)")
    return
  fi
  echo "=== $name: test"
  local log="$dir.ctest.log"
  (cd "$dir" && ctest -j"${suite_jobs:-$jobs}" --timeout 600 ${suite_ctest_args:-}) >"$log" 2>&1
  local rc=$?
  tail -n 3 "$log"
  if [[ $rc -ne 0 ]]; then
    sed -n '/The following tests FAILED/,$p' "$log"
    echo "--- $name: the failed tests again, with their output"
    (cd "$dir" && ctest --rerun-failed --output-on-failure --timeout 600) 2>&1 | tail -n 150
  fi
  local line pass fail
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -n "$line" ]]; then
    fail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    pass=$(( $(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line") - fail ))
    total_pass=$((total_pass + pass))
    total_fail=$((total_fail + fail))
  fi
  if [[ $rc -ne 0 || -z "$line" ]]; then failed_suites+=("$name"); fi
}

# Each option only affects the binaries of its own sanitizer.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The sources keep the one style of .clang-format; a drift fails the run.
if [[ $# -eq 0 ]]; then
  echo "=== format: clang-format --dry-run"
  if ! git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror; then
    failed_suites+=("format")
  fi
fi

# run_consumer NAME BUILD_DIR [wine]: the README's host sample, built as a
# project of its own against the build installed under a fresh prefix.
run_consumer() {
  local name=$1 dir=$2
  shift 2
  [[ -f $dir/build.ninja ]] || return
  echo "=== $name: the installed package and the README's host sample"
  if ! tests/consumer/run.sh "$dir" "$root/build/native/tools/qkcmd-server/qkcmd-server" "$@"; then
    failed_suites+=("$name")
  fi
}

mkdir -p build
for s in "${suites[@]}"; do
  case $s in
    native)
      run_suite native build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
      # The native build's compile commands drive clang-tidy (.clang-tidy).
      if [[ -f build/native/compile_commands.json ]]; then
        echo "=== tidy: clang-tidy"
        if ! git ls-files 'support/*.cpp' 'transport/*.cpp' 'task/*.cpp' 'svc/*.cpp' \
          'outside/*.cpp' 'platform/*.cpp' 'tools/*.cpp' |
          xargs -P "$jobs" -n 4 clang-tidy -p build/native --quiet >build/tidy.log 2>&1; then
          grep -E 'warning|error' build/tidy.log | head -40
          failed_suites+=("tidy")
        fi
      fi
      run_consumer consumer build/native
      ;;
    tsan)
      run_suite tsan build/tsan -DZAZ_SANITIZE=thread -DZAZ_BUILD_BENCH=OFF ;;
    asan)
      run_suite asan build/asan -DZAZ_SANITIZE=address -DZAZ_BUILD_BENCH=OFF ;;
    fuzz)
      run_suite fuzz build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAZ_BUILD_FUZZ=ON -DZAZ_BUILD_TESTS=OFF \
        -DZAZ_BUILD_TOOLS=OFF -DZAZ_BUILD_BENCH=OFF ;;
    windows)
      # The Windows tests talk to the native reference server; build it first.
      cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null 2>&1 &&
        cmake --build build/native --target qkcmd-server zaz-e2e-server -j"$jobs" >/dev/null 2>&1
      export WINEPREFIX="$root/build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      mkdir -p "$WINEPREFIX"
      wineserver -p </dev/null >/dev/null 2>&1
      wine wineboot -i </dev/null >/dev/null 2>&1 || true  # make the prefix before tests race for it
      # One desktop for the whole run: when every test process starts and stops its own,
      # processes that exit while it comes or goes can crash.
      (wine explorer.exe /desktop=Default </dev/null >/dev/null 2>&1 &)
      # Wine itself now and then crashes a test process as it exits, after its
      # tests have passed; such a test gets one more run, and fewer run at once.
      suite_jobs=$((jobs < 8 ? jobs : 8)) suite_ctest_args="--repeat until-pass:2" \
        run_suite windows build/win -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAZ_BUILD_BENCH=OFF \
        -DZAZ_NATIVE_SERVER="$root/build/native/tools/qkcmd-server/qkcmd-server"
      run_consumer consumer-windows build/win wine
      wineserver -k >/dev/null 2>&1 || true
      ;;
    *) echo "unknown suite: $s"; exit 2 ;;
  esac
done

echo
if [[ ${#failed_suites[@]} -gt 0 ]]; then
  echo "failed suites: ${failed_suites[*]}"
fi
echo "total: $total_pass passed, $total_fail failed"
[[ ${#failed_suites[@]} -eq 0 ]]
