#!/usr/bin/env bash
# The start of each tool against the floor of a Qt program (start_floor: a QCoreApplication made and
# left): each tool's usage (parsed and printed before its application object exists, as every tool
# does it), and Pictor without a file name, which ends just before its application. The programs
# take turns run by run (bench/process_start.py), RUNS rounds (default 100); a markdown table follows,
# with each program's own peak memory (start_runner starts and measures every run).
#
#   bash bench/process_start.sh [build-dir] [runs]
#
# PROCESS_START_BASE names the build directory of another tree (an earlier commit), whose tools take
# their turns in the same rounds. Needs a Release build.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-release}
runs=${2:-100}
for file in "$build/bench/start_floor" "$build/bench/start_runner" "$build/bin/Pictor" "$build/bin/vxDeskhand" "$build/bin/vxStartup"; do
    [ -x "$file" ] || { echo "no $file: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No launcher: each tool says so on standard error and goes on; the tools find no data tree of the
# installation's.
export XDG_RUNTIME_DIR="$work" VX_DATA_ROOT="$work/data" VX_INSTALL_ROOT="$work/install"
commands=("QCoreApplication floor=$build/bench/start_floor")
tools() {
    local dir=$1 suffix=$2
    commands+=("vxDeskhand --help$suffix=$dir/bin/vxDeskhand --help"
        "vxStartup --help$suffix=$dir/bin/vxStartup --help"
        "Pictor --help$suffix=$dir/bin/Pictor --help"
        "Pictor without a file name$suffix=$dir/bin/Pictor")
}
tools "$build" ""
[ -n "${PROCESS_START_BASE:-}" ] && tools "$PROCESS_START_BASE" " (base)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $runs rounds"
python3 bench/process_start.py "$build/bench/start_runner" "$runs" "${commands[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
