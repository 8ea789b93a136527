#!/usr/bin/env bash
# Builds the tools and shows what each of them offers on its command line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh
bin=${BUILD_DIR:-build}/bin
for tool in vxDeskhand vxStartup Pictor; do
    printf '\n==== %s --help\n' "$tool"
    "$bin/$tool" --help
done

# Pictor on a private display: its own Xvfb, its own installation and data roots.
printf '\n==== Pictor -f on a private display\n'
demo=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$demo/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$demo"' EXIT
for _ in $(seq 100); do [ -s "$demo/display" ] && break; sleep 0.1; done
shot=$(realpath "${BUILD_DIR:-build}")/demo-screenshot.png
DISPLAY=":$(head -n1 "$demo/display")" VX_INSTALL_ROOT="$demo/install" VX_DATA_ROOT="$demo/data" \
    XDG_RUNTIME_DIR="$demo" "$bin/Pictor" -f "$shot" 2>"$demo/errors" && status=0 || status=$?
if [ "$status" -eq 0 ]; then
    echo "Pictor wrote $shot"
else
    cat "$demo/errors" >&2
    echo "Pictor failed with exit code $status" >&2
    exit 1
fi
