#!/usr/bin/env bash
# Whole-process time and peak memory of Pictor against other screenshot programs on the same Xvfb
# screen with real-looking content (a photo-like background, text windows), paired run by run.
#
#   bash bench/pictor_capture.sh [build-dir] [runs]
#
# Needs a Release build (cmake -B build-release -DCMAKE_BUILD_TYPE=Release) and the Debian packages
# scrot, maim, imagemagick, x11-utils, xvfb and time.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-release}
runs=${2:-15}
pictor="$build/bin/Pictor"
qtpng="$build/bench/pictor_qtpng"
for exe in "$pictor" "$qtpng"; do
    [ -x "$exe" ] || { echo "no $exe: build it first" >&2; exit 1; }
done
for tool in scrot maim import xmessage Xvfb /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
cleanup() {
    [ -n "${xmessages:-}" ] && kill $xmessages 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_display() {
    local size=$1
    Xvfb -displayfd 1 -screen 0 "${size}x24" -nolisten tcp -noreset >"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$work/display")"
}

draw_content() {
    local size=$1
    convert -size "$size" plasma:fractal -blur 0x1 "$work/background.png"
    display -window root "$work/background.png" 2>/dev/null || true
    xmessages=""
    local text=/usr/share/common-licenses/GPL-3
    for geometry in 900x700+40+40 700x900+1000+60 600x400+300+600; do
        xmessage -geometry "$geometry" -file "$text" &
        xmessages="$xmessages $!"
    done
    sleep 1
}

# One run: prints "seconds max-rss-kib bytes"; the clock is the shell's, finer than time's.
measure() {
    local name=$1 out="$work/$1.png"
    rm -f "$out"
    case $name in
        pictor) cmd=("$pictor" -f "$out") ;;
        scrot) cmd=(scrot -o "$out") ;;
        maim) cmd=(maim "$out") ;;
        import) cmd=(import -window root "$out") ;;
    esac
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time" "${cmd[@]}" >/dev/null 2>&1
    local end=$EPOCHREALTIME
    echo "$(python3 -c "print(f'{$end - $start:.4f}')") $(cat "$work/time") $(stat -c %s "$out")"
}

summarise() {
    python3 - "$@" <<'PY'
import sys, statistics, collections
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    run, name, secs, rss, size = line.split()
    rows[name].append((int(run), float(secs), int(rss), int(size)))
scrot = {r[0]: r[1] for r in rows["scrot"]}
base = statistics.median(scrot.values())
print(f"{'tool':8} {'median s':>9} {'x scrot':>8} {'paired x':>9} {'peak MiB':>9} {'PNG bytes':>10}")
for name in ("pictor", "scrot", "maim", "import"):
    r = rows[name]
    t = statistics.median(x[1] for x in r)
    paired = statistics.median(x[1] / scrot[x[0]] for x in r)
    m = statistics.median(x[2] for x in r) / 1024
    s = statistics.median(x[3] for x in r)
    print(f"{name:8} {t:9.3f} {t / base:8.2f} {paired:9.2f} {m:9.1f} {s:10d}")
print(f"Qt's default-quality PNG of Pictor's image: {sys.argv[2]} bytes")
PY
}

export VX_DATA_ROOT="$work/data" VX_INSTALL_ROOT="$work/install" XDG_RUNTIME_DIR="$work"
mkdir -p "$VX_DATA_ROOT" "$VX_INSTALL_ROOT"
tools=(pictor scrot maim import)
for size in 1920x1080 3840x2160; do
    start_display "$size"
    draw_content "$size"
    "$pictor" -f "$work/warmup.png" >/dev/null 2>&1 || true
    : >"$work/results"
    for run in $(seq "$runs"); do
        # Rotate the order so that no tool always runs first after a pause.
        for i in "${!tools[@]}"; do
            name=${tools[$(( (i + run) % ${#tools[@]} ))]}
            echo "$run $name $(measure "$name")" >>"$work/results"
        done
    done
    echo "== $size, $runs paired runs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    summarise "$work/results" "$("$qtpng" "$work/pictor.png")"
    kill $xmessages "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    xvfb="" xmessages=""
done
