#!/usr/bin/env bash
# pde-corpus --script short beside its floor over the same vendor PPDs, on the
# cores given (default 0,1), as many at once as there are cores: pde-corpus
# with a job per core, then the floor (pane_bench_short_script_floor: the
# libcups calls of the short script's checks, one process a job, the files
# dealt out between them). Prints each one's CPU (user + system, children
# included) and wall seconds and the ratio of their CPU, the best of --runs
# runs (default 3) each.
#
#   bench/sweep-floor.sh [--sample N] [--seed S] [--cores LIST] [--build DIR] [--runs N]
set -eu
sample=200 seed=1 cores=0,1 build=build runs=3
while [ $# -gt 0 ]; do
    case "$1" in
    --sample) sample=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--sample N] [--seed S] [--cores LIST] [--build DIR] [--runs N]" >&2; exit 1 ;;
    esac
done
corpus="$build/Host/pde-corpus"
floor="$build/bench/pane_bench_short_script_floor"
[ -x "$floor" ] || { echo "no $floor: configure $build with -DPANE_BUILD_BENCHMARKS=ON" >&2; exit 1; }
jobs=$(taskset -c "$cores" nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample's files, extracted into the cache once.
"$corpus" --vendor --sample "$sample" --seed "$seed" --list >"$work/files" 2>/dev/null
count=$(wc -l <"$work/files")
split -n r/"$jobs" "$work/files" "$work/share."

# CPU and wall seconds of the command, children included, in $work/time.
timed() { /usr/bin/time -f '%U %S %e' -o "$work/time" "$@"; }
corpusRun() { tr '\n' '\0' <"$work/files" | xargs -0 taskset -c "$cores" "$corpus" --script short --jobs "$jobs" >/dev/null 2>&1 || true; }
floorRun() {
    for share in "$work"/share.*; do taskset -c "$cores" "$floor" <"$share" >/dev/null & done
    wait
}
export work cores corpus floor jobs
export -f corpusRun floorRun
best() { # best CPU and its wall of $runs runs of the shell function $1
    bestCpu= bestWall=
    i=0
    while [ "$i" -lt "$runs" ]; do
        timed bash -c "$1"
        set -- "$1" $(cat "$work/time")
        cpu=$(echo "$2 + $3" | bc)
        if [ -z "$bestCpu" ] || [ "$(echo "$cpu < $bestCpu" | bc)" = 1 ]; then bestCpu=$cpu bestWall=$4; fi
        i=$((i + 1))
    done
    echo "$bestCpu $bestWall"
}
set -- $(best corpusRun) $(best floorRun)
echo "$count vendor PPDs of seed $seed, $jobs at once on cores $cores, best of $runs"
echo "  pde-corpus --script short   CPU $1 s  wall $2 s"
echo "  the same-calls floor        CPU $3 s  wall $4 s"
echo "  ratio of CPU                $(echo "scale=2; $1 / $3" | bc) x"
