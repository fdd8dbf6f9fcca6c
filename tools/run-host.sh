#!/usr/bin/env bash
# Installs what is missing, builds, and runs the print dialog host on the
# bundled example printer.  Arguments go to pde-host (see README).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target pde-host
exec "$root/build/Host/pde-host" "$@"
