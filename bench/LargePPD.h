// Writes a synthetic PPD with many options and UIConstraints, the workload of
// the benchmarks.
#ifndef BENCH_LARGEPPD_H
#define BENCH_LARGEPPD_H

#include <string>

// Writes a PPD with `options` PickOne options (Opt0 ... with `choices` choices
// each) and about `constraints` UIConstraints between them; returns its path.
std::string WriteLargePPD(int options, int choices, int constraints);

// Writes a PPD with one PickOne option (Wide) of `choices` choices beside a
// two-choice option (Partner), and 16 UIConstraints that pair Wide's choices,
// spread over its menu, with Partner's default; returns its path.
std::string WriteWidePopupPPD(int choices);

#endif
