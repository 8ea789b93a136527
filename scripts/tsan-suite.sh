#!/usr/bin/env bash
# The whole test suite under the thread sanitizer. Every process the tests start writes its reports
# to a file of its own; the script lists the tests that failed and every report, marks those with a
# frame in this repository's code (scripts/tsan-reports.py), and fails when there is one. Failed
# tests are listed, not counted: under the sanitizer's slowdown a test with a short real-time bound
# may miss it.
#
#   bash scripts/tsan-suite.sh
#
# Builds into BUILD_DIR (default build-tsan) with -DVX_SANITIZE=thread, without the benchmarks.
# VX_TSAN_BUILD=0 uses the build as it is; VX_TSAN_LOGS names a new folder that keeps the raw reports;
# CTEST_ARGS adds ctest arguments (e.g. -R to pick tests); VX_JOBS the tests run at once (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
build=${BUILD_DIR:-build-tsan}
started=$SECONDS

[ "${VX_TSAN_BUILD:-1}" = 1 ] && BUILD_DIR=$build bash scripts/tsan-build.sh

logs=${VX_TSAN_LOGS:-$(mktemp -d)}
[ -n "${VX_TSAN_LOGS:-}" ] || trap 'rm -rf "$logs"' EXIT
# Open to all: some tests run tools as another user, and the sanitizer ends a process that cannot
# open its log file.
mkdir -p "$logs" && chmod 1777 "$logs"
# Reports are counted here, so the programs keep their own exit codes; children that fork go on
# under the sanitizer. By default the sanitizer holds every exit for a second while other threads
# run, which the tests' bounds on how soon a tool ends would count. The suppressions cover what the
# sanitizer cannot see through; see the file.
export TSAN_OPTIONS="log_path=$logs/tsan exitcode=0 halt_on_error=0 die_after_fork=0 atexit_sleep_ms=0 second_deadlock_stack=1 suppressions=$root/scripts/tsan-deskhand.supp ${TSAN_OPTIONS:-}"
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "${VX_JOBS:-4}" ${CTEST_ARGS:-} \
    >"$logs/ctest" 2>&1 || true
grep -E "tests passed|tests failed" "$logs/ctest" || { tail -n 20 "$logs/ctest" >&2; exit 1; }
grep -E "^\s+[0-9]+ - " "$logs/ctest" || true
grep -E -A1 "^FAIL!" "$logs/ctest" | grep -v "^--$" || true

shopt -s nullglob
files=("$logs"/tsan.*)
failed=0
if [ ${#files[@]} -gt 0 ]; then
    python3 scripts/tsan-reports.py "$root" "$root/$build" "${files[@]}" || failed=1
else
    echo "reports in our frames: 0, elsewhere: 0"
fi
echo "total: $((SECONDS - started)) s"
exit $failed
