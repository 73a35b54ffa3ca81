#!/usr/bin/env bash
# Sets up what the build and the tests need, builds everything and runs every test
# (the window tests under a virtual X server).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh
# VARNEL_CMAKE_ARGS adds settings (CI passes -DVARNEL_WERROR=ON).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VARNEL_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(nproc)"
