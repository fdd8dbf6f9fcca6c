// What pde-host's command line asks of a run: which bundle and printer to
// use, how to make the print session, and the commands to play on the pane.
#ifndef HOST_HOSTOPTIONS_H
#define HOST_HOSTOPTIONS_H

#include <CoreFoundation/MacTypes.h>

#include "PrintQueue.h"

#include <string>
#include <utility>
#include <vector>

struct HostOptions {
    std::string bundlePath;   // the bundle directory (…/VQPSSPDE01.plugin)
    bool bundleGiven = false; // --bundle was given: that bundle only, never one picked for the printer
    std::string bundlesDir;   // --bundles: a folder of bundles to pick the printer's from
    std::string ppdPath;      // the printer's PPD file
    std::string systemVersion = "10.4.8";
    bool regionGiven = false;
    long region = 0;
    std::string language;       // the user's language, "ll" or "ll_CC": --language, else the environment's
    bool languageGiven = false; // --language was given (UserLanguage.h: SetPlatformLanguage)
    std::string model;          // make-and-model name; empty: the PPD's NickName
    bool notPostScript = false;
    std::vector<std::pair<std::string, std::string>> installed; // KEY=CHOICE, in order
    std::string paperName;                                      // empty: the PPD's default PageSize
    bool paperSizeGiven = false;
    double paperWidth = 0;  // points
    double paperLength = 0; // points
    std::string settingsPath;
    std::string saveSettingsPath;
    bool scratchSettings = false; // --scratch-settings: the saved file serves this run only, not synced to the disk
    bool readBack = false;        // --read-back: a second dialog reads saveSettingsPath back and syncs to its ticket
    Rect paneBounds = {0, 0, 300, 420}; // the parent user pane: top, left, bottom, right
    bool paneBoundsGiven = false;       // --pane-bounds; else the pane grows to hold the bundle's nib
    bool json = false;
    bool checkLeaks = false;
    bool runServer = false; // --run-server: fork each run a request names from this process (pde-corpus)
    // --time-searches: each search for the changes that clear a conflict carries its time
    bool timeSearches = false;
    std::string printerQueue;          // --printer: take the printer from this CUPS queue and print to it
    std::string serverHost;            // --server HOST[:PORT]; "" for the user's CUPS
    int serverPort = 0;                // 0: the default port
    std::string documentPath;          // --file: what Print sends to the queue; "" for a test page
    bool wait = false;                 // --wait: wait until the job has finished
    int waitTimeoutSeconds = 120;      // --wait-timeout: how long --wait waits
    JobSettings jobSettings;           // --copies, --collate, --pages: the dialog's own settings
    bool collateGiven = false;         // --collate given: the PPD's Collate takes it at the start
    bool serve = false;                // the first command word was "serve": show the dialog in a browser
    long port = 0;                     // serve's port on 127.0.0.1; 0: any free port
    std::vector<std::string> commands; // positional words, parsed by the dialog
};

#endif
