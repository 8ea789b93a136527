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
