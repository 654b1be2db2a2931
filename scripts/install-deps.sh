#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test both targets.
# Usage: scripts/install-deps.sh [--no-windows] [--bench]
# --bench adds what only bench/report uses (python3 for its tables, gnuplot for
# its plot).
set -euo pipefail

want_windows=1 want_bench=0
for arg in "$@"; do
  [[ "$arg" == "--no-windows" ]] && want_windows=0
  [[ "$arg" == "--bench" ]] && want_bench=1
done

native=(build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  libcurl4-openssl-dev zlib1g-dev libdeflate-dev uuid-dev libspdlog-dev libfmt-dev
  libcpp-httplib-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev python3
  openssl curl nginx-light squid
  python3-pip python3-setuptools python3-wheel)
bench=(python3 gnuplot-nox)
windows=(g++-mingw-w64-i686-posix mingw-w64-i686-dev libz-mingw-w64-dev wine wine32:i386
  lld llvm xvfb netpbm)

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

missing=()
for p in "${native[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [[ $want_bench -eq 1 ]]; then
  for p in "${bench[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
fi
if [[ $want_windows -eq 1 ]]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    need_update=1
  fi
  for p in "${windows[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
fi

if [[ ${#missing[@]} -gt 0 || -n "${need_update:-}" ]]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
