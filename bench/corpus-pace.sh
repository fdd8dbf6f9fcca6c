#!/bin/sh
# The corpus run beside cupstestppd over the same vendor PPDs, on the cores
# given (default 0,1): pde-corpus --script short with a job per core over a
# seeded sample, then cupstestppd -q one process per PPD and ten PPDs a
# process (one process for all of them crashes cupstestppd 2.4 on this set),
# as many at once as there are cores, and their ratio; with --fill, the
# vendor cache filled from an empty folder first; with --also DIR, the
# pde-corpus of another build (an earlier commit's) over the same files too.
#
#   bench/corpus-pace.sh [--fill] [--sample N] [--seed S] [--cores LIST] [--build DIR] [--also DIR]
set -eu
sample=200 seed=1 cores=0,1 build=build fill=no also=
while [ $# -gt 0 ]; do
    case "$1" in
    --fill) fill=yes; shift ;;
    --sample) sample=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --also) also=$2; shift 2 ;;
    *) echo "usage: $0 [--fill] [--sample N] [--seed S] [--cores LIST] [--build DIR] [--also DIR]" >&2; exit 1 ;;
    esac
done
corpus="$build/Host/pde-corpus"
jobs=$(taskset -c "$cores" nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc; }

if [ "$fill" = yes ]; then
    start=$(now)
    taskset -c "$cores" "$corpus" examples --vendor --cache "$work/cache" --sample 1 --script short >/dev/null
    echo "cache of every vendor PPD filled from empty: $(seconds "$start" "$(now)") s on cores $cores"
    cache="$work/cache"
else
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/pde-corpus/vendor"
fi

# The sample, run once to fill the cache and to name its files.
"$corpus" --vendor --cache "$cache" --sample "$sample" --seed "$seed" --script short --jobs "$jobs" --json \
    >"$work/sample.json" 2>/dev/null || true
python3 -c 'import json,sys; print("\n".join(e["ppd"] for e in json.load(open(sys.argv[1]))["ppds"]))' \
    "$work/sample.json" >"$work/files"
count=$(wc -l <"$work/files")

start=$(now)
taskset -c "$cores" "$corpus" --vendor --cache "$cache" --sample "$sample" --seed "$seed" --script short --jobs "$jobs" \
    >/dev/null 2>&1 || true
withList=$(seconds "$start" "$(now)")
start=$(now)
tr '\n' '\0' <"$work/files" | taskset -c "$cores" xargs -0 "$corpus" --script short --jobs "$jobs" >/dev/null 2>&1 || true
corpusTime=$(seconds "$start" "$(now)")
alsoTime=0
if [ -n "$also" ]; then
    start=$(now)
    tr '\n' '\0' <"$work/files" | taskset -c "$cores" xargs -0 "$also/Host/pde-corpus" --script short --jobs "$jobs" \
        >/dev/null 2>&1 || true
    alsoTime=$(seconds "$start" "$(now)")
fi
start=$(now)
tr '\n' '\0' <"$work/files" | taskset -c "$cores" xargs -0 -n 1 -P "$jobs" cupstestppd -q >/dev/null 2>&1 || true
perFile=$(seconds "$start" "$(now)")
start=$(now)
tr '\n' '\0' <"$work/files" | taskset -c "$cores" xargs -0 -n 10 -P "$jobs" cupstestppd -q >/dev/null 2>&1 || true
batched=$(seconds "$start" "$(now)")

python3 - "$count" "$jobs" "$also" "$withList" "$corpusTime" "$perFile" "$batched" "$alsoTime" <<'EOF'
import sys
n, jobs, also = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with_list, corpus, per_file, batched, also_time = map(float, sys.argv[4:])
print(f"{n} vendor PPDs, {jobs} at once")
print(f"  pde-corpus --vendor (drivers listed)  {with_list:6.2f} s  {n / with_list:6.1f} PPDs/s")
print(f"  pde-corpus over the files            {corpus:6.2f} s  {n / corpus:6.1f} PPDs/s")
print(f"  cupstestppd -q, a process per PPD    {per_file:6.2f} s  {n / per_file:6.1f} PPDs/s"
      f"  (pde-corpus {corpus / per_file:.2f} x its time)")
print(f"  cupstestppd -q, ten PPDs a process   {batched:6.2f} s  {n / batched:6.1f} PPDs/s"
      f"  (pde-corpus {corpus / batched:.2f} x its time)")
if also:
    print(f"  pde-corpus of {also:<20} {also_time:6.2f} s  {n / also_time:6.1f} PPDs/s"
          f"  ({also_time / per_file:.2f} x cupstestppd's time, a process per PPD)")
EOF
