// Exit statuses of pde-host.
#ifndef HOST_EXITCODES_H
#define HOST_EXITCODES_H

enum HostExitCode {
    kExitSetupFailed = 1,    // bad bundle, PPD, settings file or option
    kExitPaneFailed = 2,     // Prologue or Initialize failed
    kExitCommandRefused = 3, // a command given on the command line was refused
    kExitNoServer = 4,       // the CUPS server of --printer does not answer
    kExitNoQueue = 5,        // the server has no such queue, or the queue no PPD
    kExitJobRefused = 6,     // the server refused the job, or (--wait) it did not complete
    kExitWaitTimedOut = 7    // --wait: the job had not ended when --wait-timeout ran out
};

#endif
