#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    # clang-query reads the code for scripts/check-name-calls.sh.
    clang-tools-14
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-qpa-plugins libgl-dev
    libtclap-dev libacl1-dev acl
    libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev
    dbus-daemon dbus-bin libglib2.0-bin xvfb x11-utils xauth util-linux python3
    sqlite3 imagemagick zlib1g-dev libdeflate-dev
    scrot maim stress-ng time
    libbenchmark-dev libspdlog-dev libsqlite3-dev
    wine wine64 g++-mingw-w64-x86-64-posix doctest-dev
    # Started by vxDeskhand: x-terminal-emulator and xdg-open; xterm in a UTF-8 locale wants the
    # iso10646 bitmap fonts of xfonts-base.
    xterm xfonts-base xdg-utils
    # The window tests run under a real window manager too; xrandr splits Xvfb into monitors.
    openbox x11-xserver-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    # A developer's machine runs this as a user, CI as root.
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
