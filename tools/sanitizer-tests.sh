#!/usr/bin/env bash
# Builds the core tests, the programs they run and the fuzz replays with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs them: a use after free, an overflow or
# undefined arithmetic fails the run where the ordinary build would pass by luck. The window
# tests need the whole toolkit under the sanitizers and take as long again: pass --window to run
# them too. The install checks are left to the ordinary build.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" \
  -DVARNEL_SANITIZE=address,undefined -DVARNEL_WERROR=OFF -DVARNEL_BUILD_BENCH=OFF >/dev/null
replays=$(cmake --build build-asan --target help | sed -n 's/^\.\.\. \(fuzz_replay_[a-z0-9_]*\)$/\1/p')
targets="core_tests varnel-make-lesson harvexa $replays"
[ "${1:-}" = --window ] && targets="$targets gui_tests varnel-reader"
cmake --build build-asan -j"$(nproc)" --target $targets
cd build-asan
export UBSAN_OPTIONS=print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$(cd .. && pwd)/tools/lsan-suppressions.txt"
ctest --output-on-failure -j"$(nproc)" -E '^(gui_tests|install_tree|deb_package)'
if [ "${1:-}" = --window ]; then
  # GTK and fontconfig keep caches for the life of the process, which LeakSanitizer would list
  # as leaks of ours; leaks in the window code are checked under valgrind.
  ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$(nproc)" -R '^gui_tests'
fi
