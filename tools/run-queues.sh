#!/usr/bin/env bash
# Installs what is missing, builds the tests' own CUPS scheduler
# (tests/support's test-cupsd) and runs it with two queues of the example
# printers, LP7200 (examples/VelqoLP7200.ppd, the server's default) and
# LP9600 (examples/VelqoLP9600.ppd), for the README's queue commands. It
# listens on 127.0.0.1 at a free port, which it prints ("SERVER
# 127.0.0.1:PORT") and writes to build/queues-server, and runs in its own
# folder until Ctrl-C or the end of its input (Ctrl-D). Its jobs go nowhere:
# its printers are files in that folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/build-folder.sh"
"$root/tools/setup.sh"
pane_configure "$root/build" "${pane_plain_options[@]}"
pane_build "$root/build" test-cupsd pde-host
address_file=$root/build/queues-server
rm -f "$address_file"
"$root/build/tests/test-cupsd" "LP7200=$root/examples/VelqoLP7200.ppd" "LP9600=$root/examples/VelqoLP9600.ppd" |
  while IFS= read -r line; do
    case $line in
      "SERVER "*)
        echo "${line#SERVER }" >"$address_file"
        echo "run-queues: the queues LP7200 and LP9600 at ${line#SERVER } (also in build/queues-server);" \
          "Ctrl-C stops them"
        ;;
      *) echo "$line" ;;
    esac
  done
