#!/usr/bin/env bash
# Checks that every C and C++ file git tracks is laid out as .clang-format
# says; exits non-zero and names the files that are not. With --fix, formats
# them in place instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One clang-format for all the files (a process a file took most of the
# check's time); each place it would change names its file.
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  mapfile -t unformatted < <(printf '%s\n' "$report" |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
  if ((${#unformatted[@]} == 0)); then
    echo "format: clang-format failed:"
    printf '%s\n' "$report"
    exit 1
  fi
  echo "format: ${#unformatted[@]} file(s) differ from .clang-format (tools/check-format.sh --fix formats them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format lays them out"
