#!/usr/bin/env bash
# The thread sanitizer build of the tsan scripts, quietly: into BUILD_DIR (default build-tsan) with
# -DVX_SANITIZE=thread, without the benchmarks; the build's last lines only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
log="${TMPDIR:-/tmp}/tsan-build.$$.log"
BUILD_DIR=${BUILD_DIR:-build-tsan} VX_CMAKE_ARGS="-DVX_SANITIZE=thread -DVX_BUILD_BENCHMARKS=OFF ${VX_CMAKE_ARGS:-}" \
    bash scripts/build.sh >"$log" 2>&1 \
    || { tail -n 40 "$log" >&2; exit 1; }
rm -f "$log"
echo "build: $((SECONDS - started)) s"
