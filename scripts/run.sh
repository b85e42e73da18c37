#!/usr/bin/env bash
# Builds the programs and starts the desktop program on two simulated recorders
# (`velomark --demo`), with a home folder of its own in build/demo-home so that the next
# run comes back to the same screen. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target velomark velomark-cli velomark-sim
mkdir -p build/demo-home
exec build/release/bin/velomark --home "$PWD/build/demo-home" --demo "$@"
