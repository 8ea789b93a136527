#!/usr/bin/env bash
# Cross-builds the Windows half of the platform layer with its test program (mingw-w64) and runs it
# under Wine, on a Wine prefix and an Xvfb display of its own that are removed afterwards.
# BUILD_DIR (default build-windows), VX_JOBS as for build.sh; extra doctest options as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${BUILD_DIR:-build-windows}")
cmake -S tests/platform_windows -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/tests/platform_windows/mingw-w64.cmake" ${VX_CMAKE_ARGS:-}
cmake --build "$build" --parallel "${VX_JOBS:-$(nproc)}"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    # Only this prefix's server and this display: other runs share the machine.
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A zone with summer time for the clock test; Wine's server takes it from TZ when it starts.
export TZ=Europe/Berlin

start=$SECONDS
wineboot --init >/dev/null 2>&1
wineserver -w
# A crash ends the crashing process; it never waits on the crash dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
echo "Wine prefix ready in $((SECONDS - start)) s"

# On a terminal of its own, so that the tests have a console to interrupt; the results go to a file,
# away from the console's drawing.
status=0
script -qec "wine '$build/platformtests.exe' --out='Z:$work/results.txt' $*" /dev/null </dev/null \
    >"$work/console.txt" || status=$?
# A program that died before its summary (an unimplemented call aborts it under Wine) has failed,
# whatever its exit code: its console tells why.
if grep -q '^\[doctest\] test cases:' "$work/results.txt" 2>/dev/null; then
    cat "$work/results.txt"
else
    cat "$work/results.txt" "$work/console.txt" 2>/dev/null || true
    echo "The test program ended without its summary." >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
