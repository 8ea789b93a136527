#!/usr/bin/env bash
# Configures and builds everything (benchmarks included) in one build directory,
# which test.sh and demo.sh share: BUILD_DIR (default build), extra CMake
# arguments in VX_CMAKE_ARGS (e.g. -DVX_SANITIZE=address,undefined), parallel
# jobs in VX_JOBS (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VX_CMAKE_ARGS:-}
cmake --build "$build" --parallel "${VX_JOBS:-$(nproc)}"
