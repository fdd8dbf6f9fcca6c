#!/usr/bin/env bash
# Installs what is missing, builds, and runs the print dialog host on the
# bundled example printer.  Arguments go to pde-host (see README): without
# commands, on a terminal it is an interactive prompt, else it draws the pane
# once.  pde-bundle and pde-corpus are built beside it, as the README uses
# them.  build/ is configured as tools/run-tests.sh configures it (Ninja,
# lld, PANE_JOBS; tools/build-folder.sh), so the test command builds on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/build-folder.sh"
"$root/tools/setup.sh"
pane_configure "$root/build" "${pane_plain_options[@]}"
pane_build "$root/build" pde-host pde-bundle pde-corpus
exec "$root/build/Host/pde-host" "$@"
