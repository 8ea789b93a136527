#!/usr/bin/env bash
# Builds everything (benchmarks included, unless VX_CMAKE_ARGS turns them off) and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --no-tests=error --parallel "${VX_JOBS:-$(nproc)}" ${CTEST_ARGS:-}
