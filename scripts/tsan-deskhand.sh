#!/usr/bin/env bash
# Deskhand with the threaded file log under the thread sanitizer, through a normal life: it starts on a
# private bus and display, registers, serves requests that log, and stops on SIGTERM. Prints every
# sanitizer report, marks those with a frame in this repository's code, and fails when there is one,
# when Deskhand does not end with 0, or when its log does not end with "**** End of log ****".
# Then, for information only, the logger and thread tests of the same build with their reports: Qt's
# event queue and D-Bus thread hand data over under locks the sanitizer cannot see, and the tests
# and the killable thread pass their work through that queue.
#
#   bash scripts/tsan-deskhand.sh [runs]
#
# Builds into BUILD_DIR (default build-tsan) with -DVX_SANITIZE=thread, without the benchmarks.
# VX_TSAN_BUILD=0 uses the build as it is; VX_TSAN_LOGS names a folder that keeps the raw reports. VX_TSAN_TESTS picks the tests run afterwards (a CTest regular expression; empty: none).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

runs=${1:-3}
build=${BUILD_DIR:-build-tsan}
tests=${VX_TSAN_TESTS-^(tst_loggercore|tst_filelogger|tst_stdoutlogger|tst_logclock|tst_killablethread|tst_asyncsignaltimeout|tst_sharedrefcounter|tst_shutdownhelper|tst_toolshutdown)$}
started=$SECONDS

[ "${VX_TSAN_BUILD:-1}" = 1 ] && BUILD_DIR=$build bash scripts/tsan-build.sh


# Reports in the files given; fails when one has a frame in our code (see the script).
count_reports() { python3 "$root/scripts/tsan-reports.py" "$root" "$root/$build" "$@"; }

source scripts/private-session.sh

# A window of its own for the requests to move.
start_window_owner "$build"

# Stand-ins for the shell and the file browser that Deskhand starts on request.
mkdir "$work/bin"
for name in x-terminal-emulator xdg-open; do
    printf '#!/bin/sh\nexit 0\n' >"$work/bin/$name"
    chmod +x "$work/bin/$name"
done

cmd() {
    gdbus call --session --dest com.quillmoor.tools.vxDeskhand --object-path /Cmd \
        --method "com.quillmoor.tools.vxDeskhand.Cmd.$1" "${@:2}" >/dev/null
}

# The suppressions cover system-library noise only; see the file. Reports are counted here, so the
# programs keep their own exit codes.
tsan_options="exitcode=0 second_deadlock_stack=1 suppressions=$root/scripts/tsan-deskhand.supp ${TSAN_OPTIONS:-}"
failed=0
for run in $(seq "$runs"); do
    data=$work/data$run
    mkdir -p "$data/db"
    VX_DATA_ROOT=$data VX_LOG_ENABLE_FILE_THREADED=1 PATH=$work/bin:$PATH \
        TSAN_OPTIONS="log_path=$work/deskhand$run $tsan_options" \
        "$build/bin/vxDeskhand" >"$work/out$run" 2>&1 &
    deskhand=$!
    registered=0
    for _ in $(seq 300); do
        gdbus introspect --session --dest com.quillmoor.tools.vxDeskhand --object-path /Cmd >/dev/null 2>&1 \
            && { registered=1; break; }
        sleep 0.1
    done
    if [ "$registered" = 1 ]; then
        for i in $(seq 10); do
            cmd setMainWindowPosition "$owner" false false $((10 * i)) 20 400 300
            cmd makeMainWindowTopmost "$owner"
            cmd setMainWindowPosition 999999 true false 0 0 10 10
            cmd restoreMainWindow 999999
        done
        cmd requestShell
        cmd requestFileBrowser
    fi
    kill -TERM "$deskhand"
    status=0
    wait "$deskhand" || status=$?
    last=$(cat "$data"/logs/vxDeskhand/*.log 2>/dev/null | tail -n1)
    echo "run $run: registered $registered, exit code $status, last log line: ${last#* - }"
    if [ "$registered" != 1 ] || [ "$status" != 0 ] || [ "${last%\*\*\*\* End of log \*\*\*\*}" = "$last" ]; then
        failed=1
        cat "$work/out$run" >&2
    fi
done
echo "Deskhand, $runs runs:"
shopt -s nullglob
files=("$work"/deskhand*.[0-9]*)
if [ ${#files[@]} -gt 0 ]; then count_reports "${files[@]}" || failed=1; else echo "reports in our frames: 0, elsewhere: 0"; fi

if [ -n "$tests" ]; then
    echo "tests matching $tests:"
    mkdir "$work/tests"
    TSAN_OPTIONS="log_path=$work/tests/tsan $tsan_options" \
        ctest --test-dir "$build" --output-on-failure --parallel "${VX_JOBS:-4}" -R "$tests" >"$work/ctest" 2>&1 \
        || grep -E "^\s+[0-9]+ - " "$work/ctest" || true
    grep -E "tests passed|tests failed" "$work/ctest" || true
    files=("$work"/tests/tsan.*)
    if [ ${#files[@]} -gt 0 ]; then count_reports "${files[@]}" 2>/dev/null || true; fi
fi
[ -n "${VX_TSAN_LOGS:-}" ] && mkdir -p "$VX_TSAN_LOGS" && cp -r "$work"/deskhand*.[0-9]* "$work"/tests "$VX_TSAN_LOGS"/ 2>/dev/null
echo "total: $((SECONDS - started)) s"
exit $failed
