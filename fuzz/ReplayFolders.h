// The folders a replay program reads its inputs from: one replay program per
// fuzz target, each defining them (ReplayFolders.cpp, built with the target's
// folders), around the one ReplayMain.cpp that all of them share.
#ifndef FUZZ_REPLAYFOLDERS_H
#define FUZZ_REPLAYFOLDERS_H

// The target's seeds, copied into the build at configure time.
extern const char* const kReplaySeedFolder;
// The reproducers kept for the target in fuzz/reproducers/<target>/.
extern const char* const kReplayReproducerFolder;

#endif
