#!/usr/bin/env bash
# Builds the fuzz harnesses with clang under ASan and UBSan and runs each for MINUTES minutes.
#   fuzz/run-fuzzers.sh MINUTES [HARNESS...]
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_OUT (where corpora, findings
# and logs go, default build-fuzz/runs), FUZZ_JOBS (harnesses at once, default 1).
# New inputs are kept in FUZZ_OUT/corpus/<harness>; the committed seeds are only read. A finding
# lands in FUZZ_OUT/findings/<harness>/; once mended, copy it to fuzz/regressions/<harness>/ so
# the ordinary test run replays it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:?usage: fuzz/run-fuzzers.sh MINUTES [HARNESS...]}"
shift
build="${FUZZ_BUILD:-$root/build-fuzz}"
out="${FUZZ_OUT:-$build/runs}"
jobs="${FUZZ_JOBS:-1}"

CXX=clang++ cmake -S "$root" -B "$build" -DVARNEL_FUZZ=ON -DVARNEL_BUILD_TESTS=OFF \
    -DVARNEL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)" >/dev/null

if [ $# -gt 0 ]; then
    harnesses=("$@")
else
    mapfile -t harnesses < <(cd "$build/bin" && ls fuzz_* | sed 's/^fuzz_//' | sort)
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
    local name="$1"
    local corpus="$out/corpus/$name" findings="$out/findings/$name" log="$out/logs/$name.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    local inputs=("$corpus" "$root/fuzz/corpus/$name")
    [ -d "$root/fuzz/regressions/$name" ] && inputs+=("$root/fuzz/regressions/$name")
    # -fork keeps going after a finding, so one fault does not hide the next. CPU time of the fuzzer and every job it ran: on a shared machine this, not the wall
    # clock, says how much fuzzing a harness got.
    /usr/bin/time -o "$log.time" -f "cpu %U user %S sys, wall %e s" \
    "$build/bin/fuzz_$name" -max_total_time=$((minutes * 60)) -fork=1 -ignore_crashes=1 \
        -ignore_timeouts=1 -ignore_ooms=1 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix="$findings/" -print_final_stats=1 "${inputs[@]}" >"$log" 2>&1 || true
    cat "$log.time" >>"$log"
}

summary() {
    local name="$1" log="$out/logs/$1.log"
    local execs cov ft crashes cpu
    # With -fork the parent prints a status line per job ("#N: cov: ..."), N counting all runs.
    execs=$(grep -oE '^#[0-9]+: cov' "$log" | tail -1 | tr -dc '0-9' || true)
    cpu=$(grep -oE '^cpu [0-9.]+ user [0-9.]+ sys' "$log" | tail -1 | sed 's/^cpu //' || true)
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 || true)
    ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 || true)
    crashes=$(find "$out/findings/$name" -type f | wc -l)
    local faults
    faults=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|property broken' "$log" || true)
    printf '%-16s %-12s %-24s %-10s %-10s findings: %s files, %s reports\n' "$name" \
        "${execs:-?}" "${cpu:-?}" "${cov:-?}" "${ft:-?}" "$crashes" "$faults"
}

running=0
for name in "${harnesses[@]}"; do
    run_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

echo "harness          executions   cpu time                 coverage   features   findings"
for name in "${harnesses[@]}"; do summary "$name"; done
