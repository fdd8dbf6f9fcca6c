// Writes a synthetic PPD with many options and UIConstraints, the workload of
// the benchmarks.
#ifndef BENCH_LARGEPPD_H
#define BENCH_LARGEPPD_H

#include <string>

// Writes a PPD with `options` PickOne options (Opt0 ... with `choices` choices
// each) and about `constraints` UIConstraints between them; returns its path.
std::string WriteLargePPD(int options, int choices, int constraints);

#endif
