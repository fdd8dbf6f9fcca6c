#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests in a plain build and
# in the sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer,
# LeakSanitizer). A phase that cannot run here is named at the end; with
# CI=true the command then fails. Each phase prints its name and its time.
#
#   tools/run-tests.sh            everything (what CI runs)
#   tools/run-tests.sh --quick    the plain build and its tests only, less
#                                 those labelled full-run (the browser files
#                                 beyond the dialog's own, the package)
#
# The tests that drive the built programs (host, queue, browser) run in the
# sanitizer build only, where those programs are instrumented too; --quick
# runs them in the plain build.
#
# Build folders are made for Ninja and linked with lld (both from setup);
# CMAKE_GENERATOR chooses another generator for a new folder. Every target is
# a unity build (CMake's PANE_UNITY_BUILD, on by default). The vendor pages
# check runs twice as many jobs as PANE_JOBS, at most 8: each waits on the browser.
#
# Knobs (CONTRIBUTING.md, "The test command's knobs"): PANE_JOBS, PANE_TEST_JOBS,
# PANE_FUZZ_SECONDS, PANE_FUZZ_PARALLEL, PANE_CORPUS_SAMPLE,
# PANE_PLAIN_CORPUS_SAMPLE, PANE_PAGES_SAMPLE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: tools/run-tests.sh [--quick]" >&2; exit 2 ;;
esac
source "$root/tools/build-folder.sh"
jobs=$pane_jobs   # PANE_JOBS limits build and test parallelism on a shared machine
# Many tests wait on their children, a browser or a scheduler for much of
# their time: two more tests at once than jobs keep the cores busy.
test_jobs=${PANE_TEST_JOBS:-$((jobs + 2))}
# The sanitizers' settings for everything the sanitizer build runs.
asan_options=detect_leaks=1:abort_on_error=0
lsan_options=suppressions=$root/tools/lsan.supp
ubsan_options=print_stacktrace=1:halt_on_error=1

# Runs one phase: its name first, its time after.
phase() {
  local name=$1; shift
  echo "run-tests: == $name"
  local start=$SECONDS
  "$@"
  echo "run-tests: == $name: $((SECONDS - start)) s"
}
phase "setup" "$root/tools/setup.sh"

# A phase that cannot run here says so; the run goes on with the others, and
# under CI (CI=true) it then fails instead of passing without that phase.
skipped=()
skip_phase() {
  local phase=$1 why=$2
  echo "run-tests: skipped: $phase ($why)"
  skipped+=("$phase")
}

run_suite() {
  local dir=$1; shift
  # Tests on whatever an earlier configure of the folder chose; a suite
  # that finds no test fails.
  # A new folder is made for Ninja and LLVM's linker, which setup installs.
  pane_configure "$dir" "$@"
  if grep -q '^PANE_BROWSER_TESTS:BOOL=OFF$' "$dir/CMakeCache.txt"; then
    skip_phase "the browser tests in $dir" "its cache holds PANE_BROWSER_TESTS=OFF from an earlier configure"
  fi
  pane_build "$dir"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$test_jobs" "${ctest_selection[@]}")
}
# The quick form leaves out the tests labelled full-run, which the full
# command runs in one of its builds.
ctest_selection=()
if [ "$quick" = true ]; then ctest_selection=(-LE full-run); fi

# The browser tests' npm packages, exactly as the lock file pins them (no browser download).
browser_packages() { (cd "$root/tests/browser" && npm ci --no-audit --no-fund --loglevel=error); }
phase "browser packages" browser_packages

# The vendor PPDs come from Debian's driver programs, which setup installs.
drivers_missing=()
for driver in /usr/lib/cups/driver/openprinting-ppds /usr/lib/cups/driver/postscript-hp; do
  if [ ! -x "$driver" ]; then drivers_missing+=("$driver"); fi
done

# The plain build (tools/build-folder.sh): warnings are errors, line tables only.
plain_options=("${pane_plain_options[@]}")
if [ "$quick" = true ]; then
  phase "plain build and tests" run_suite "$root/build" "${plain_options[@]}" -DPANE_PROGRAM_TESTS=ON
else
  phase "layout" "$root/tools/check-format.sh"
  phase "static analysis" "$root/tools/analyse.sh"
  # Benchmarks are built, not run; the tests of the programs wait for the sanitizer build.
  phase "plain build and tests" run_suite "$root/build" "${plain_options[@]}" -DPANE_BUILD_BENCHMARKS=ON -DPANE_PROGRAM_TESTS=OFF
  # The dialog page of a seeded sample of vendor PPDs in chromium (README: "The
  # vendor PPDs' pages in a browser"): a bundle each from pde-bundle, every tab
  # looked at, the alert hit-tested; empty tabs and an alert not on top fail.
  # Each PPD's worker waits on the browser and the served host about half its
  # time: twice as many workers as jobs keep the cores busy, up to 8 pages at
  # once in the one browser.
  if ((${#drivers_missing[@]} == 0)); then
    page_jobs=$((2 * jobs < 8 ? 2 * jobs : 8))
    phase "vendor PPD pages in chromium (plain build)" node "$root/tests/browser/vendor-pages.mjs" --build "$root/build" \
      --sample "${PANE_PAGES_SAMPLE:-40}" --seed 1 --jobs "$page_jobs"
  else
    skip_phase "the vendor PPD pages" "not an executable: ${drivers_missing[*]}"
  fi
  # The pane over a fixed, seeded sample of the vendor PPDs (README: "Running the
  # pane over many PPDs"), short script, twice: 200 PPDs in the plain build
  # (about a quarter of a minute of CPU), and the first of them in the
  # sanitizer build below (a sample of N is the first N of the same shuffle),
  # where a PPD of thousands of constraints costs seconds. The PPDs are extracted
  # once into the cache folder.
  if ((${#drivers_missing[@]} == 0)); then
    phase "vendor PPD sample (plain build)" "$root/build/Host/pde-corpus" --vendor \
      --sample "${PANE_PLAIN_CORPUS_SAMPLE:-200}" --seed 1 --script short --jobs "$jobs"
  else
    skip_phase "the vendor PPD sample (plain build)" "not an executable: ${drivers_missing[*]}"
  fi
  # One sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer,
  # LeakSanitizer) holds the tests and the libFuzzer targets: clang, which
  # setup installs; without it the tests alone, with the default compiler.
  # Line tables only, as in the plain build: the sanitizers' reports keep
  # their files and lines.
  if command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1; then
    sanitizer_build=$root/build-san
    CC=clang CXX=clang++ ASAN_OPTIONS=$asan_options LSAN_OPTIONS=$lsan_options UBSAN_OPTIONS=$ubsan_options \
      phase "sanitizer build and tests (clang, with the fuzz targets)" run_suite "$sanitizer_build" \
      -DPANE_SANITIZER=address -DPANE_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug -DPANE_WERROR=ON -DPANE_PROGRAM_TESTS=ON \
      -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
    # Each target runs on one core: as many at once as there are jobs.
    PANE_JOBS=$jobs PANE_FUZZ_PARALLEL=${PANE_FUZZ_PARALLEL:-$jobs} PANE_FUZZ_BUILD=$sanitizer_build \
      phase "fuzz targets" "$root/tools/run-fuzzers.sh" "${PANE_FUZZ_SECONDS:-10}"
  else
    sanitizer_build=$root/build-asan
    ASAN_OPTIONS=$asan_options LSAN_OPTIONS=$lsan_options UBSAN_OPTIONS=$ubsan_options \
      phase "sanitizer build and tests" run_suite "$sanitizer_build" -DPANE_SANITIZER=address -DCMAKE_BUILD_TYPE=Debug -DPANE_WERROR=ON \
      -DPANE_PROGRAM_TESTS=ON
    skip_phase "the fuzz targets" "clang or clang++ is not on PATH"
  fi
  # The first PPDs of that sample in the sanitizer build: 200 take about 4 minutes
  # of CPU, much of it libcups growing a PPD's constraint table one realloc at a
  # time, which AddressSanitizer's allocator copies whole each time.
  if ((${#drivers_missing[@]} == 0)); then
    ASAN_OPTIONS=$asan_options LSAN_OPTIONS=$lsan_options UBSAN_OPTIONS=$ubsan_options \
      phase "vendor PPD sample (sanitizer build)" "$sanitizer_build/Host/pde-corpus" --vendor \
      --sample "${PANE_CORPUS_SAMPLE:-60}" --seed 1 --script short --jobs "$jobs"
  else
    skip_phase "the vendor PPD sample (sanitizer build)" "not an executable: ${drivers_missing[*]}"
  fi
fi

if ((${#skipped[@]})); then
  echo "run-tests: ${#skipped[@]} phase(s) did not run:"
  printf 'run-tests:   %s\n' "${skipped[@]}"
  if [ "${CI:-}" = true ]; then
    echo "run-tests: CI=true: a phase that did not run fails the run"
    exit 1
  fi
fi
