#!/usr/bin/env bash
# Runs cppcheck over the project's own code (the pane, the platform, the host,
# the fuzz targets, the tests and the benchmarks); exits non-zero on any
# finding. It checks the classes that point at faults (warning, performance,
# portability); a suppression is written beside the line it concerns, as
# "// cppcheck-suppress ID" with the reason on the same comment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${PANE_JOBS:-$(nproc)}
cd "$root"
# missingIncludeSystem: the system's and the libraries' headers are not analysed, only ours.
cppcheck -j"$jobs" --quiet --error-exitcode=1 --inline-suppr \
  --enable=warning,performance,portability --std=c++17 --language=c++ \
  --library=googletest --library=posix \
  -I Platform/include -I Platform -I Source -I tests/support \
  -I Host/common -I Host/queue -I Host/dialog -I Host/serve -I Host/bundle -I Host/corpus \
  --suppress=missingIncludeSystem \
  Source Platform Host fuzz tests bench
echo "analyse: cppcheck found nothing"
