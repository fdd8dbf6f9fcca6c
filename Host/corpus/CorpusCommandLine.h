// The command line of pde-corpus: the PPDs to run and how to choose among
// them, how to run them, and whether to report as JSON.
#ifndef HOST_CORPUSCOMMANDLINE_H
#define HOST_CORPUSCOMMANDLINE_H

#include "CorpusRun.h"

struct CorpusCommandLine {
    CorpusSelection ppds; // the PPDs given, --vendor, the cache folder and the sample
    CorpusOptions run;    // the programs, the work folder ("": a new temporary one), jobs, time limit, script
    bool json = false;    // the results as one JSON object instead of the table
    bool list = false;    // print the chosen PPD files, one a line, and run nothing
};

// Fills line from argv. Returns true to run; false to stop at once with
// *exitCode (0 after --help, non-zero after a usage error, already reported).
bool ParseCorpusCommandLine(int argc, char** argv, CorpusCommandLine& line, int* exitCode);

#endif
