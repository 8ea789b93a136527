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

# Deskhand on a private bus and display: it moves a window through its command interface and stops on
# the launcher's message, as it does in an installation.
printf '\n==== vxDeskhand on a private bus and display\n'
source scripts/private-session.sh
export VX_DATA_ROOT=$work/data
echo "bus $DBUS_SESSION_BUS_ADDRESS, display $DISPLAY"
cat <<'TEXT'
The data root is brand-new: vxDeskhand opens its configuration store before it makes the data
directories, as its start-up order has it, so this first start prints "Could not open config.db ..."
and "Critical error! Reading fallback did not work either." and goes on with the built-in defaults;
the next start finds the directories.
TEXT

start_window_owner "${BUILD_DIR:-build}"

# The launcher listens on the pipe named after the tool's pid before the tool starts: the subshell
# waits for the pipe, then becomes Deskhand with the same pid.
mkfifo "$work/gate"
( read -r _ <"$work/gate"; exec "$bin/vxDeskhand" ) &
deskhand=$!
python3 - "$XDG_RUNTIME_DIR/vxLauncher_$deskhand" "$work/listening" <<'PY' &
import signal, socket, sys
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR1])
server = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
server.bind(sys.argv[1])
server.listen(1)
open(sys.argv[2], "w").write("yes")
tool, _ = server.accept()
signal.sigwait([signal.SIGUSR1])
tool.send(b"vxEnd!")
tool.recv(1)
PY
launcher=$!
pids+=($launcher)
await "$work/listening"
echo go >"$work/gate"
for _ in $(seq 100); do
    gdbus introspect --session --dest com.quillmoor.tools.vxDeskhand --object-path /Cmd >/dev/null 2>&1 && break
    sleep 0.1
done

echo "window $window of process $owner before:"
xwininfo -id "$window" | grep -E 'Absolute|Width|Height'
printf 'setMainWindowPosition(%s, false, false, 100, 80, 640, 480) replies ' "$owner"
gdbus call --session --dest com.quillmoor.tools.vxDeskhand --object-path /Cmd \
    --method com.quillmoor.tools.vxDeskhand.Cmd.setMainWindowPosition "$owner" false false 100 80 640 480
echo "after:"
xwininfo -id "$window" | grep -E 'Absolute|Width|Height'

kill -USR1 "$launcher"
status=0
wait "$deskhand" || status=$?
echo "\"vxEnd!\" on the launcher pipe: vxDeskhand exited with $status"

# Startup on the same display: it clears the session's foreground-lock timeout and ends after 5000 ms.
printf '\n==== vxStartup on the private display and bus\n'
xprop -root -f _VX_FOREGROUND_LOCK_TIMEOUT 32c -set _VX_FOREGROUND_LOCK_TIMEOUT 200000
echo "before: $(xprop -root _VX_FOREGROUND_LOCK_TIMEOUT)"
status=0
"$bin/vxStartup" || status=$?
echo "vxStartup exited with $status"
echo "after: $(xprop -root _VX_FOREGROUND_LOCK_TIMEOUT)"

# Pictor on the same private display.
printf '\n==== Pictor -f on the private display\n'
shot=$(realpath "${BUILD_DIR:-build}")/demo-screenshot.png
"$bin/Pictor" -f "$shot" 2>"$work/pictor-errors" && status=0 || status=$?
if [ "$status" -eq 0 ]; then
    echo "Pictor wrote $shot"
else
    cat "$work/pictor-errors" >&2
    echo "Pictor failed with exit code $status" >&2
    exit 1
fi
