#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang in build-fuzz/ (with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each target for a
# while, starting from its seeds. Stops at the first finding, which libFuzzer
# writes as crash-*, leak-* or timeout-* into build-fuzz/findings/<target>/.
#
#   tools/run-fuzzers.sh [SECONDS [TARGET...]]
#
# SECONDS per target (default 10; with targets run at once, the seconds of all
# are shared out so that every core fuzzes as long: see run_lane); TARGETs
# among plist strings nib png compiled_ppd settings command_line (default:
# all). PANE_FUZZ_PARALLEL runs that many targets at once (default 1);
# PANE_JOBS limits the build; PANE_FUZZ_BUILD names another build folder
# (default build-fuzz); one already configured with PANE_FUZZ=ON is used as
# it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(plist strings nib png compiled_ppd settings command_line)
fi
jobs=${PANE_JOBS:-$(nproc)}
parallel=${PANE_FUZZ_PARALLEL:-1}
build=${PANE_FUZZ_BUILD:-$root/build-fuzz}

# A folder already configured with the fuzz targets (the test command's
# sanitizer build, which also holds the tests) is used as it is.
if ! grep -q '^PANE_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DPANE_FUZZ=ON -DPANE_SANITIZER=address \
    -DPANE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$jobs" --target pane_fuzzers

# Runs one target for its seconds: a fresh working corpus, the seeds and kept
# reproducers read alongside; stdout of the host's code is closed for the
# command-line target.
run_target() {
  local target=$1 target_seconds=$2
  local corpus="$build/corpus/$target" findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  local extra=()
  if [ "$target" = command_line ]; then extra=(-close_fd_mask=1); fi
  local inputs=("$corpus" "$build/fuzz/seeds/$target")
  if [ -d "$root/fuzz/reproducers/$target" ]; then inputs+=("$root/fuzz/reproducers/$target"); fi
  echo "fuzz: $target for ${target_seconds}s"
  (cd "$findings" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tools/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$target" -max_total_time="$target_seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 "${extra[@]}" "${inputs[@]}" >"$build/findings/$target.log" 2>&1) || {
    echo "fuzz: $target found something (see $build/findings/$target.log and $findings/)"
    tail -n 40 "$build/findings/$target.log"
    return 1
  }
  grep -E '^stat::number_of_executed_units|^Done' "$build/findings/$target.log" | sed "s/^/fuzz: $target: /" || true
}

# The targets are dealt to as many lanes as run at once, each lane running
# its targets one after another. Every lane gets the same share of all the
# targets' seconds (SECONDS times the number of targets), split evenly among
# its own targets: with 7 targets on 2 lanes of 10 s each, one lane runs four
# targets for 8-9 s and the other three for 11-12 s, and neither core waits
# for the other at the end.
lanes=$((parallel < ${#targets[@]} ? parallel : ${#targets[@]}))
((lanes >= 1)) || lanes=1
run_lane() {
  local lane=$1 lane_status=0 i
  local mine=()
  for ((i = lane; i < ${#targets[@]}; i += lanes)); do mine+=("${targets[i]}"); done
  local left=$((seconds * ${#targets[@]} / lanes))
  for ((i = 0; i < ${#mine[@]}; i++)); do
    local share=$((left / (${#mine[@]} - i)))
    ((share >= 1)) || share=1
    run_target "${mine[i]}" "$share" || lane_status=1
    left=$((left - share))
  done
  return $lane_status
}

status=0
pids=()
for ((lane = 0; lane < lanes; lane++)); do
  run_lane "$lane" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
