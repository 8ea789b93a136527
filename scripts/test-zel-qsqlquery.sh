#!/usr/bin/env bash
# Builds the data-connector tests with the store forced to read through QSqlQuery, as it reads
# where Qt's SQLite driver does not share the program's SQLite, and runs them: BUILD_DIR (default
# build-qsqlquery), VX_CMAKE_ARGS and VX_JOBS as for build.sh. Only those tests are built.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-qsqlquery}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BUILD_BENCHMARKS=OFF ${VX_CMAKE_ARGS:-} \
    -DVX_FORCE_QSQLQUERY=ON
tests=$(sed -n 's/^ *vx_add_test(\(tst_zel[a-z]*\) .*/\1/p' tests/config/zel/CMakeLists.txt)
# shellcheck disable=SC2086 # one target per word
cmake --build "$build" --parallel "${VX_JOBS:-$(nproc)}" --target $tests
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "${VX_JOBS:-$(nproc)}" -R '^tst_zel'
