# Sourced by the scripts that run the tools: a temporary folder ($work) and a private session bus and
# X display, exported as DBUS_SESSION_BUS_ADDRESS and DISPLAY, with an installation and runtime
# directory in the folder. Every pid added to pids is stopped, and the folder removed, at exit; fd 5
# is closed first (the scripts hold a helper's input on it).
work=$(mktemp -d)
pids=()
cleanup() {
    exec 5>&- 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# Waits until a file has content, for servers that report their address once ready.
await() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; echo "no $1" >&2; return 1; }

export XDG_RUNTIME_DIR=$work/run VX_INSTALL_ROOT=$work/install
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$VX_INSTALL_ROOT"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" --print-address=1 >"$work/address" &
pids+=($!)
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
pids+=($!)
await "$work/address" && await "$work/display"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/address") DISPLAY=:$(head -n1 "$work/display")

# A process with one visible window of its own, as a player would have, from the build folder given;
# it lives while fd 5 holds its input. Sets owner (its pid) and window (the window's id).
start_window_owner() {
    mkfifo "$work/hold"
    "$1/tests/tools/deskhand/windowowner" visible <"$work/hold" >"$work/window" &
    owner=$!
    pids+=($owner)
    exec 5>"$work/hold"
    await "$work/window"
    window=$(head -n1 "$work/window")
}
