// The corpus run: for each PPD of a set, a bundle made in this process and
// the pane run by pde-host on both paths, one child process per path (two with
// the full script), with a fixed script, and what each run showed, found and
// left behind; a summary over the set.
#ifndef HOST_CORPUSRUN_H
#define HOST_CORPUSRUN_H

#include "CorpusCustomValues.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct CorpusOptions {
    std::string hostPath;        // pde-host
    std::string templatePath;    // the built bundle each PPD's bundle is copied from
    std::string workDir;         // where bundles and settings files go for a while
    unsigned jobs = 1;           // PPDs run at once
    double timeoutSeconds = 600; // for each child process
    bool fullScript = true;      // false: no choice is changed and no menu opened (Initialize, Print, round trip)
    bool customScript = false;   // the custom script instead (CorpusCustomValues.h), with the round trip
    std::string language;        // the user's language, whose texts each PPD's bundle is sized for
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
        stepConflicts;   // each choice of the script and the rows then in conflict
    CustomCounts custom; // with the custom script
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
    PathResult cups, compiled;
    std::vector<std::string> disagreements; // where the two paths differ
    double seconds = 0;
};

// Runs the corpus over the PPD files, options.jobs at a time, calling
// progress(done, total, result) after each. Results are in the files' order.
std::vector<PPDResult> RunCorpus(const std::vector<std::string>& ppdPaths, const CorpusOptions& options,
                                 const std::function<void(size_t, size_t, const PPDResult&)>& progress);

// Runs the corpus as pde-corpus does: checks that the host of options can
// be run, runs the PPDs in options.workDir (when "", in
// a new temporary folder, removed afterwards) and fills *results. False, with
// the reason on stderr, when the run cannot start.
bool RunCorpusInWorkFolder(const std::vector<std::string>& ppdPaths, CorpusOptions options,
                           const std::function<void(size_t, size_t, const PPDResult&)>& progress,
                           std::vector<PPDResult>* results);

// True when a result holds a finding that fails the run: a crash, a
// sanitizer report, a leaked object or an open compiled PPD, a lost ticket entry.
bool HasFinding(const PPDResult& result);

// The results as JSON: {"ppds": [...], "summary": {...}}.
nlohmann::json CorpusToJson(const std::vector<PPDResult>& results);

// The summary table and the notable PPDs, as text for a person.
std::string CorpusSummaryText(const std::vector<PPDResult>& results);

// The progress bar of a run on stderr, drawn only when stderr is a terminal:
// the vendor PPDs extracted, then the PPDs run and how many had a finding.
class CorpusProgress
{
  public:
    CorpusProgress();

    // Draws the bar of the vendor PPDs extracted so far.
    void Extracted(size_t done, size_t total);
    // Counts a finding of result and draws the bar of the PPDs run so far.
    void Ran(size_t done, size_t total, const PPDResult& result);

  private:
    bool terminal_;
    long findings_ = 0;
};

// Prints the PPD files on stdout, one a line; 0, or 1 when stdout failed.
int ListCorpusPPDs(const std::vector<std::string>& files);

// Prints the results on stdout, as one JSON object (json) or as the summary
// table; returns the exit status: 2 when a PPD had a finding, else 0.
int WriteCorpusResults(const std::vector<PPDResult>& results, bool json);

// The PPD files under the folders and files given (*.ppd, *.ppd.gz, any case),
// sorted; unreadable arguments are listed in *errors.
std::vector<std::string> CollectPPDFiles(const std::vector<std::string>& arguments, std::vector<std::string>* errors);

// count of the paths, chosen by a seeded shuffle and returned in their
// original order; all of them when count is 0 or not below their number.
std::vector<std::string> SamplePaths(const std::vector<std::string>& paths, size_t count, unsigned long seed);

// Which PPDs a corpus run takes.
struct CorpusSelection {
    std::vector<std::string> inputs; // PPD files or folders of them
    bool vendor = false;             // also the PPDs of the installed driver programs
    std::string cacheFolder;         // where the vendor PPDs are kept once extracted
    size_t sample = 0;               // this many PPDs, chosen by a seeded shuffle (0: all)
    unsigned long seed = 1;          // seed of the sample
};

// The PPD files of the selection, sampled with SamplePaths: those under the
// inputs, and with vendor one of each distinct vendor PPD, extracted into the
// cache folder `jobs` at a time with progress(done, total) (without inputs,
// only the sample is extracted). What could not be read or extracted is
// reported on stderr; empty, with the reason on stderr, when no PPD is left.
std::vector<std::string> SelectCorpusPPDs(const CorpusSelection& selection, unsigned jobs,
                                          const std::function<void(size_t, size_t)>& progress);

#endif
