// The corpus run: for each PPD of a set, a bundle made by pde-bundle and the
// pane run by pde-host on both paths in child processes with a fixed script,
// and what each run showed, found and left behind; a summary over the set.
#ifndef HOST_CORPUSRUN_H
#define HOST_CORPUSRUN_H

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct CorpusOptions {
    std::string hostPath;        // pde-host
    std::string makerPath;       // pde-bundle
    std::string workDir;         // where bundles and settings files go for a while
    unsigned jobs = 1;           // PPDs run at once
    double timeoutSeconds = 600; // for each child process
    bool fullScript = true;      // false: no choice is changed and no menu opened (Initialize, Print, round trip)
};

// One child run of the host, as the corpus reads it.
struct HostFindings {
    bool ran = false;       // the host started and answered with its JSON report
    std::string crash;      // "" or how the child ended badly (a signal, no report)
    bool timedOut = false;  // killed after the time limit
    std::string sanitizer;  // "" or the first line of a sanitizer's report
    long leakedObjects = 0; // platform objects alive after teardown, beyond those at start
    long openCompiledPPDs = 0;
};

// What one path did with one PPD.
struct PathResult {
    std::string path;     // "cups" or "compiled"
    bool reached = false; // the host ran on this path
    int initializeStatus = 0;
    std::string error; // the host's error text, if any
    long rows = 0;
    long steps = 0, refusedSteps = 0;
    long conflictSteps = 0; // choices after which some row was in conflict
    long alerts = 0;        // alerts shown (Print pressed with a conflict left)
    long printed = 0;
    long ticketEntries = 0;    // entries written
    long ticketLost = 0;       // entries written but missing after reading them back
    long ticketChanged = 0;    // entries read back with another value
    bool conflictLeft = false; // the pane started with a conflict (Initialize moves only the first key)
    std::vector<std::pair<std::string, std::string>>
        stepConflicts; // each choice of the script and the rows then in conflict
    std::vector<HostFindings> runs;
    double seconds = 0;
    nlohmann::json initialRows = nlohmann::json::array(); // the rows right after Initialize
};

// What the corpus found for one PPD.
struct PPDResult {
    std::string ppd;
    std::string model;
    bool refused = false; // libcups refused it (refusal holds its message and line)
    std::string refusal;
    std::string bundleError; // the bundle could not be made for another reason
    HostFindings maker;      // how the run of pde-bundle ended
    PathResult cups, compiled;
    std::vector<std::string> disagreements; // where the two paths differ
    double seconds = 0;
};

// Runs the corpus over the PPD files, options.jobs at a time, calling
// progress(done, total, result) after each. Results are in the files' order.
std::vector<PPDResult> RunCorpus(const std::vector<std::string>& ppdPaths, const CorpusOptions& options,
                                 const std::function<void(size_t, size_t, const PPDResult&)>& progress);

// True when a result holds a finding that fails the run: a crash, a
// sanitizer report, a leaked object or an open compiled PPD, a lost ticket entry.
bool HasFinding(const PPDResult& result);

// The results as JSON: {"ppds": [...], "summary": {...}}.
nlohmann::json CorpusToJson(const std::vector<PPDResult>& results);

// The summary table and the notable PPDs, as text for a person.
std::string CorpusSummaryText(const std::vector<PPDResult>& results);

// The PPD files under the folders and files given (*.ppd, *.ppd.gz, any case),
// sorted; unreadable arguments are listed in *errors.
std::vector<std::string> CollectPPDFiles(const std::vector<std::string>& arguments, std::vector<std::string>* errors);

// count of the paths, chosen by a seeded shuffle and returned in their
// original order; all of them when count is 0 or not below their number.
std::vector<std::string> SamplePaths(const std::vector<std::string>& paths, size_t count, unsigned long seed);

#endif
