#!/usr/bin/env bash
# Whole-process wall time, CPU seconds, peak memory and file size of Pictor against other screenshot
# programs and against the memory floor of any capture (pictor_floor: a QApplication and one frame)
# on the same Xvfb screen, Pictor on an installation with its config.db, paired run by run, at 1920x1080 and 3840x2160, on two contents
# (a smooth, blurred background and a noisy one, each under a few text windows), on the machine as it
# is and with every core kept busy by stress-ng; then Pictor's own steps. Every file must hold the
# screen's pixels exactly (compared with `import -window root`), else the run fails.
#
#   bash bench/pictor_capture.sh [build-dir] [runs]
#
# Needs a Release build (cmake -B build-release -DCMAKE_BUILD_TYPE=Release) and the Debian packages
# that scripts/install-deps.sh installs (scrot, maim, imagemagick, x11-utils, xvfb, stress-ng).
# PICTOR_BENCH_TOOLS picks the programs (default: pictor floor scrot maim import; scrot is the yardstick),
# PICTOR_BENCH_LOADS the loads (default: idle full), PICTOR_BENCH_SIZES the screen sizes,
# PICTOR_BENCH_CONTENTS the contents (default: smooth noisy). PICTOR_BENCH_BASE names another Pictor
# (an earlier commit's build), run as the tool "base" when PICTOR_BENCH_TOOLS lists it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-release}
runs=${2:-15}
read -r -a tools <<<"${PICTOR_BENCH_TOOLS:-pictor floor scrot maim import}"
read -r -a loads <<<"${PICTOR_BENCH_LOADS:-idle full}"
read -r -a sizes <<<"${PICTOR_BENCH_SIZES:-1920x1080 3840x2160}"
read -r -a contents <<<"${PICTOR_BENCH_CONTENTS:-smooth noisy}"
pictor="$build/bin/Pictor"
qtpng="$build/bench/pictor_qtpng"
steps="$build/bench/pictor_steps.so"
floor="$build/bench/pictor_floor"
for file in "$pictor" "$qtpng" "$steps" "$floor"; do
    [ -e "$file" ] || { echo "no $file: build it first" >&2; exit 1; }
done
for tool in "${tools[@]}" xmessage Xvfb convert display import compare stress-ng python3; do
    case "$tool" in
    pictor | floor) ;;
    base) [ -x "${PICTOR_BENCH_BASE:-}" ] || { echo "PICTOR_BENCH_BASE is no program" >&2; exit 1; } ;;
    *) command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; } ;;
    esac
done

work=$(mktemp -d)
cleanup() {
    [ -n "${stress:-}" ] && kill "$stress" 2>/dev/null || true
    [ -n "${xmessages:-}" ] && kill $xmessages 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_display() {
    local size=$1
    : >"$work/display"
    Xvfb -displayfd 1 -screen 0 "${size}x24" -nolisten tcp -noreset >"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$work/display")"
}

# The same picture on every run: plasma's randomness is seeded.
background() {
    local size=$1 content=$2
    case "$content" in
    smooth) convert -seed 1 -size "$size" plasma:fractal -blur 0x1 "$work/background.png" ;;
    noisy) convert -seed 1 -size "$size" plasma: "$work/background.png" ;;
    *) echo "unknown content $content" >&2; exit 1 ;;
    esac
}

draw_content() {
    local size=$1 content=$2
    background "$size" "$content"
    display -window root "$work/background.png" 2>/dev/null || true
    xmessages=""
    local text=/usr/share/common-licenses/GPL-3
    for geometry in 900x700+40+40 700x900+1000+60 600x400+300+600; do
        xmessage -geometry "$geometry" -file "$text" 2>/dev/null &
        xmessages="$xmessages $!"
    done
    sleep 1
    # What every tool's file must show.
    import -window root "$work/reference.png"
}

clear_content() {
    kill $xmessages 2>/dev/null || true
    wait $xmessages 2>/dev/null || true
    xmessages=""
}

# Every core busy for as long as the measurement lasts.
start_load() {
    stress-ng --cpu "$(nproc)" --timeout 3600 --quiet &
    stress=$!
    sleep 2
}

stop_load() {
    kill "$stress" 2>/dev/null || true
    wait "$stress" 2>/dev/null || true
    stress=""
}

# An installation as Pictor meets it on a player's machine: the data directories there and
# config.db made by the first start, so that every measured run opens the store as users' runs do.
export VX_DATA_ROOT="$work/data" VX_INSTALL_ROOT="$work/install" XDG_RUNTIME_DIR="$work"
mkdir -p "$VX_INSTALL_ROOT" "$VX_DATA_ROOT"/{db,ini,logs,tmp}
make_installation() {
    [ -s "$VX_DATA_ROOT/db/config.db" ] && return
    "$pictor" -f "$work/first-start.png" >/dev/null 2>&1 || true
    [ -s "$VX_DATA_ROOT/db/config.db" ] || { echo "Pictor made no config.db in $VX_DATA_ROOT/db" >&2; exit 1; }
    [ -z "${PICTOR_BENCH_BASE:-}" ] || "$PICTOR_BENCH_BASE" -f "$work/first-start.png" >/dev/null 2>&1 || true
}
for size in "${sizes[@]}"; do
    start_display "$size"
    make_installation
    for content in "${contents[@]}"; do
        draw_content "$size" "$content"
        for load in "${loads[@]}"; do
            [ "$load" = full ] && start_load
            echo "== $size, $content, $load ($(nproc) cores$([ "$load" = full ] && echo ", stress-ng on each")), $runs paired runs, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
            python3 bench/pictor_capture.py "$runs" "$(realpath "$steps")" "$work" "$work/reference.png" \
                "$pictor" "$qtpng" "$(realpath "$floor")" "${tools[@]}"
            echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
            [ "$load" = full ] && stop_load
            echo
        done
        clear_content
    done
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
done
