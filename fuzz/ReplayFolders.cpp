// The folders of one replay program (see the header), from its build's definitions.
#include "ReplayFolders.h"

const char* const kReplaySeedFolder = PANE_FUZZ_SEED_DIR;
const char* const kReplayReproducerFolder = PANE_FUZZ_REPRODUCER_DIR;
