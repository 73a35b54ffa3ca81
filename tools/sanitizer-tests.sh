#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs
# them: a use after free, an overflow or undefined arithmetic fails the run where the ordinary
# build would pass by luck. The install checks are left to the ordinary build.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
  -DVARNEL_SANITIZE=address,undefined -DVARNEL_WERROR=OFF -DVARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$(nproc)"
cd build-asan
# GTK and fontconfig keep caches for the life of the process, which LeakSanitizer would list
# as leaks of ours; leaks are checked in the core tests and under valgrind for the window.
export UBSAN_OPTIONS=print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$(cd .. && pwd)/tools/lsan-suppressions.txt"
ctest --output-on-failure -j"$(nproc)" -E '^(gui_tests|install_tree|deb_package)'
ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$(nproc)" -R '^gui_tests'
