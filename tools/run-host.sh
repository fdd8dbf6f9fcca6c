#!/usr/bin/env bash
# Installs what is missing, builds, and runs the print dialog host on the
# bundled example printer.  Arguments go to pde-host (see README); pde-bundle
# and pde-corpus are built beside it, as the README uses them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target pde-host pde-bundle pde-corpus
exec "$root/build/Host/pde-host" "$@"
