#!/usr/bin/env bash
# Lists every call in framework/, config/ and tools/ (outside framework/platform/) that reaches the
# file system by a name, and fails on any that scripts/name-calls.allow does not carry: below the
# roots every name goes through the platform layer's resolver, from a descriptor, so a name call
# anywhere else is a way around it. The code is read through the compiler (clang-query over the
# build's compile_commands.json, see scripts/check-name-calls.py), so the build directory BUILD_DIR
# (default build) is configured first where it is not yet, as build.sh configures it, and the moc
# files that the sources include are generated; nothing else is built.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
if [ ! -f "$build/compile_commands.json" ]; then
    # shellcheck disable=SC2086 # extra arguments, one a word
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VX_CMAKE_ARGS:-} >/dev/null
fi
mocs=$(ninja -C "$build" -t targets all | sed -n 's/^\(framework\|tools\)\/\(.*\/\)\{0,1\}\([A-Za-z]*_autogen\): phony$/\3/p' | sort -u)
# shellcheck disable=SC2086 # one target a word
cmake --build "$build" --target $mocs >/dev/null
exec python3 scripts/check-name-calls.py "$build"
