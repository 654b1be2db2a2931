#!/usr/bin/env bash
# Installs what is missing, builds the Linux library and tools, and runs the
# demo: qkcmd against the reference server embedded in the same process.
# JOBS: parallel build jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --no-windows
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native --target qkcmd -j"${JOBS:-$(nproc)}"
exec build/native/tools/qkcmd/qkcmd demo "$@"
