// The corpus run: bundles, host runs on both paths, findings and the summary.
#include "CorpusRun.h"

#include "BundleMaker.h"
#include "ChildProcess.h"
#include "VendorPPDs.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace
{

namespace fs = std::filesystem;

// The system versions that choose each path.
const char kCupsSystem[] = "10.4.8";
// RunPath labels a result "cups" only when its version string equals kCupsSystem; any other
// version, this one included, is labelled "compiled". A further version added here would need its
// own label there, or its results would be reported under the wrong path.
const char kCompiledSystem[] = "10.2.9";

// Lines that open a sanitizer's report.
const char* const kSanitizerMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                       "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer",
                                       "WARNING: AddressSanitizer"};

// The first line of text holding mark, or "".
std::string LineWith(const std::string& text, const std::string& mark)
{
    // Only the first occurrence of mark counts, and the whole line around it is returned without
    // its newline. For the text "a\nERROR: x\nb" and the mark "ERROR", at is 2, start becomes 2
    // and end is 10, which gives "ERROR: x".
    size_t at = text.find(mark);
    if (at == std::string::npos)
        return std::string();
    size_t start = text.rfind('\n', at);
    // A mark on the very first line has no newline before it, so the line starts at 0; otherwise
    // it starts just after the newline that was found.
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = text.find('\n', at);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// How a child ended and what it left: crash, sanitizer report, leaks.
HostFindings ReadFindings(const ChildResult& child, const nlohmann::json& report)
{
    HostFindings findings;
    // The marks are tried in the order of the array, not in the order they appear in the output,
    // so the line kept belongs to the first listed mark that occurs anywhere in stderr. The search
    // is independent of how the child ended: a run that delivered its report can still carry a
    // sanitizer line.
    for (const char* mark : kSanitizerMarks) {
        findings.sanitizer = LineWith(child.err, mark);
        if (!findings.sanitizer.empty())
            break;
    }
    // The order of these tests matters: a child that never started has no meaningful signal or
    // report, and one stopped for its time must not also count as a crash. A nonzero exit status
    // alone is no crash; it becomes one only when stdout held no JSON object.
    if (!child.started)
        findings.crash = "not started: " + child.error;
    else if (child.timedOut)
        findings.timedOut = true;
    else if (child.signal != 0)
        findings.crash = "ended by signal " + std::to_string(child.signal);
    else if (report.is_discarded() || !report.is_object())
        findings.crash = "exit status " + std::to_string(child.exitCode) + " without a report";
    // A timeout leaves crash empty, so both have to be tested. The leak counts below are read only
    // from a report known to be an object, because value() throws on any other JSON type.
    findings.ran = findings.crash.empty() && !findings.timedOut;
    if (findings.ran) {
        // Objects already alive at the start are subtracted, so only the growth during the run
        // counts: 12 alive at the end and 10 at the start give 2. Fields absent from the report
        // read as 0.
        findings.leakedObjects = report.value("liveObjects", 0L) - report.value("liveObjectsAtStart", 0L);
        findings.openCompiledPPDs = report.value("openCompiledPPDs", 0L);
    }
    return findings;
}

// Runs pde-host (through host) on the PPD with the bundle, the path's system
// version, more options and the commands; the parsed report lands in *report.
HostFindings RunHostOnce(const CorpusOptions& options, ChildRunner& host, const std::string& bundle,
                         const std::string& ppd, const std::string& model, const char* system,
                         const std::vector<std::string>& more, const std::vector<std::string>& commands,
                         nlohmann::json* report, double* seconds)
{
    // Options come first, then "--", then the script's words, so that a key or choice that looks
    // like an option is kept apart from the real ones. The extra options in more must therefore go
    // in before the separator.
    std::vector<std::string> args = {"--json", "--bundle", bundle, "--ppd", ppd, "--model", model, "--system", system};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("--");
    args.insert(args.end(), commands.begin(), commands.end());
    // The child's time is added to *seconds, not assigned, so that a path's several runs sum up.
    // The parse is told not to throw: output that is not JSON gives a discarded value, which
    // ReadFindings turns into a crash entry.
    ChildResult child = host.Run(args, options.timeoutSeconds);
    *seconds += child.seconds;
    *report = nlohmann::json::parse(child.out, nullptr, false);
    // The findings have to be read before the report is replaced below, since a discarded report
    // is itself the evidence of a crash. After a failed run callers get an empty object, on which
    // value() and contains() still work.
    HostFindings findings = ReadFindings(child, *report);
    if (!findings.ran)
        *report = nlohmann::json::object();
    return findings;
}

// Joins texts with commas.
std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ",") + text;
    return joined;
}

// The fixed script over the pane's rows: open each menu, choose every
// enabled choice in turn, put every row back to its first choice after
// Initialize, press Print.
std::vector<std::string> ScriptFor(const nlohmann::json& rows)
{
    // The result is a flat list of words, each command followed by its arguments. A popup row K
    // with enabled choices X and Y and a disabled Z, standing at X, gives: open K, set K X, set K
    // Y, set K X, print.
    std::vector<std::string> words;
    for (const nlohmann::json& row : rows) {
        std::string key = row.value("key", "");
        if (row.value("kind", "") != "popup") {
            // A check box takes True and False, whatever its PPD choices are.
            words.insert(words.end(), {"set", key, "True", "set", key, "False"});
            continue;
        }
        // Disabled choices are left out, so the script itself asks for no choice the pane showed
        // as disabled at the start. A choice without an "enabled" field counts as enabled.
        words.insert(words.end(), {"open", key});
        for (const nlohmann::json& choice : row.value("choices", nlohmann::json::array()))
            if (choice.value("enabled", true))
                words.insert(words.end(), {"set", key, choice.value("key", "")});
    }
    // The rows are put back in a second pass, after every row has been exercised, so that each one
    // ends on the choice it had in the first report and the ticket is written from the starting
    // choices. Check boxes are included, with the choice value the report gave for them.
    for (const nlohmann::json& row : rows)
        words.insert(words.end(), {"set", row.value("key", ""), row.value("choice", "")});
    words.push_back("print");
    return words;
}

// Runs the pane on one path: the rows after Initialize (full script only),
// the script with the ticket written to a file and read back by a second
// dialog in the same child. A host that does not read back (its report has no
// readBack) is run once more on the file.
PathResult RunPath(const CorpusOptions& options, ChildRunner& host, const std::string& bundle, const std::string& ppd,
                   const std::string& model, const char* system, const std::string& settingsPath)
{
    // Every early return below hands back what was gathered so far, with the failing child's
    // findings already in runs. Later counters then simply keep their initial values, so a caller
    // must look at runs as well as at the counts.
    PathResult result;
    result.path = std::string(system) == kCupsSystem ? "cups" : "compiled";
    nlohmann::json report;
    // The full and custom scripts need the rows first; the short one reads them from its only run.
    bool rowsFirst = options.fullScript || options.customScript;
    // These options go only to the run whose ticket is to be checked. With a script that needs the
    // rows first, the first run is a plain "summary" without them, and the second run carries
    // them; the short script has just one run, which does both jobs.
    std::vector<std::string> save = {"--save-settings", settingsPath, "--scratch-settings", "--read-back"};
    result.runs.push_back(RunHostOnce(options, host, bundle, ppd, model, system,
                                      rowsFirst ? std::vector<std::string>() : save, {rowsFirst ? "summary" : "print"},
                                      &report, &result.seconds));
    if (!result.runs.back().ran)
        return result;
    // This records only that the first child delivered a report. It stays true when a later child
    // crashes or times out, and also when the pane failed to initialize; ComparePaths uses it to
    // decide whether the two paths can be compared at all.
    result.reached = true;
    result.initializeStatus = report.contains("initialize") ? report["initialize"].value("status", 0) : 0;
    result.error = report.value("error", "");
    // Without an initialized pane there is no row to script and no ticket to check, so the path
    // ends here, with the status and error kept for AddPath and ComparePaths.
    if (!result.error.empty() || result.initializeStatus != 0)
        return result;
    // The rows are copied out now because report is overwritten by the script's run. The script is
    // built from this copy, and ComparePaths later compares the copies of both paths.
    result.initialRows = report.value("rows", nlohmann::json::array());
    result.rows = static_cast<long>(result.initialRows.size());
    // This looks at the first report's rows, not at the state after the script. One row in
    // conflict is enough; AddPath uses the flag to count separately the ticket entries that
    // changed on such a path.
    for (const nlohmann::json& row : result.initialRows)
        result.conflictLeft = result.conflictLeft || row.value("conflict", false);

    CustomScript custom;
    if (rowsFirst) {
        std::vector<std::string> words = ScriptFor(result.initialRows);
        // The custom script replaces the fixed one when both are asked for. Its words are copied
        // and "summary" is appended to the copy only, so custom.words still matches custom.trials,
        // one trial per command, when CountCustomSteps lines them up with the steps.
        if (options.customScript) {
            custom = CustomScriptFor(ppd, result.initialRows);
            words = custom.words;
            words.push_back("summary");
        }
        result.runs.push_back(
            RunHostOnce(options, host, bundle, ppd, model, system, save, words, &report, &result.seconds));
        if (!result.runs.back().ran)
            return result;
    }
    // The steps are saved before report is overwritten by the read-back, because CountCustomSteps
    // needs them together with the ticket that was read back, further down.
    nlohmann::json customSteps = report.value("steps", nlohmann::json::array());
    for (const nlohmann::json& step : report.value("steps", nlohmann::json::array())) {
        result.steps++;
        if (!step.value("ok", true))
            result.refusedSteps++;
        // Every command counts as a step, but only "set" commands go on to the conflict record
        // below.
        if (step.value("command", "") != "set")
            continue;
        std::vector<std::string> keys;
        for (const nlohmann::json& key : step.value("conflicts", nlohmann::json::array()))
            keys.push_back(key.is_string() ? key.get<std::string>() : std::string());
        std::vector<std::string> args;
        for (const nlohmann::json& arg : step.value("args", nlohmann::json::array()))
            args.push_back(arg.is_string() ? arg.get<std::string>() : std::string());
        // An entry is stored for each "set", even when no conflict remains, so that index i means
        // the same step on both paths. A step with arguments A and B that leaves a conflict on C
        // is stored as "set A,B" with "C"; without a conflict the second text is empty.
        result.stepConflicts.emplace_back("set " + Joined(args), Joined(keys));
        if (!keys.empty())
            result.conflictSteps++;
    }
    result.alerts = static_cast<long>(report.value("alerts", nlohmann::json::array()).size());
    result.printed = report.value("printed", 0L);
    // The error is replaced only by a non-empty one, so a script run without an error does not
    // touch what is stored.
    if (!report.value("error", "").empty())
        result.error = report.value("error", "");
    // The written ticket has to be taken here, since both branches below overwrite report with the
    // one that holds the ticket read back.
    nlohmann::json written = report.value("ticket", nlohmann::json::object());

    if (!report.contains("readBack") || !report["readBack"].is_object()) {
        // This run gets only the settings file, not the save options, so it starts from the file
        // the previous child wrote and does not rewrite it through them. Its findings count like
        // those of any other child.
        result.runs.push_back(RunHostOnce(options, host, bundle, ppd, model, system, {"--settings", settingsPath},
                                          {"sync-out"}, &report, &result.seconds));
        if (!result.runs.back().ran)
            return result;
    } else {
        // Assigning a part of report to report itself works because the JSON type's assignment
        // takes its argument by value: the part is copied before the old content is dropped.
        // Taking a reference to the part first and then changing report would leave it dangling.
        report = report["readBack"];
    }
    nlohmann::json readBack = report.value("ticket", nlohmann::json::object());
    if (options.customScript)
        CountCustomSteps(custom, customSteps, readBack, &result.custom);
    // The comparison goes one way, from what was written to what came back: a missing key is lost,
    // a different value is changed. Entries found only in the ticket read back are not counted. If
    // A=1 and B=2 were written and B=3 and C=4 come back, the result is 2 entries, 1 lost and 1
    // changed.
    for (auto entry = written.begin(); entry != written.end(); ++entry) {
        result.ticketEntries++;
        if (!readBack.contains(entry.key()))
            result.ticketLost++;
        else if (readBack[entry.key()] != entry.value())
            result.ticketChanged++;
    }
    return result;
}

// The texts of a row's choices (key, text, enabled) as lists.
void ChoiceLists(const nlohmann::json& row, std::vector<std::string>* keys, std::vector<std::string>* texts,
                 std::vector<std::string>* disabled)
{
    // The keys and texts grow together, so the same index in both means the same choice, which
    // ComparePaths relies on. The disabled list holds only keys and has its own, shorter
    // numbering. The lists are appended to, so callers pass empty ones.
    for (const nlohmann::json& choice : row.value("choices", nlohmann::json::array())) {
        keys->push_back(choice.value("key", ""));
        texts->push_back(choice.value("text", ""));
        if (!choice.value("enabled", true))
            disabled->push_back(choice.value("key", ""));
    }
}

// Where the two paths differ: Initialize, rows, and per row its kind,
// choices, default, disabled choices and texts. Each entry starts with its
// class ("rows:", "choices:", "default:", "disabled:", "texts:", "initialize:").
std::vector<std::string> ComparePaths(const PathResult& cups, const PathResult& compiled)
{
    std::vector<std::string> differences;
    // When the first child of either path gave no report there is nothing to compare. The failure
    // shows up as a finding of that path instead of as a disagreement.
    if (!cups.reached || !compiled.reached)
        return differences;
    // Only whether there is an error is compared, not its wording, so two paths that fail with the
    // same status but different messages are taken to agree. A difference here ends the
    // comparison, because a path that did not initialize has no rows and each row would be
    // reported as well.
    if (cups.initializeStatus != compiled.initializeStatus || cups.error.empty() != compiled.error.empty()) {
        differences.push_back("initialize: cups " + std::to_string(cups.initializeStatus) +
                              (cups.error.empty() ? "" : " (" + cups.error + ")") + ", compiled " +
                              std::to_string(compiled.initializeStatus) +
                              (compiled.error.empty() ? "" : " (" + compiled.error + ")"));
        return differences;
    }
    std::map<std::string, nlohmann::json> compiledRows;
    std::vector<std::string> cupsKeys, compiledKeys;
    for (const nlohmann::json& row : compiled.initialRows) {
        compiledRows[row.value("key", "")] = row;
        compiledKeys.push_back(row.value("key", ""));
    }
    for (const nlohmann::json& row : cups.initialRows)
        cupsKeys.push_back(row.value("key", ""));
    // The vectors are compared in order, so the same rows in another sequence also count as a
    // difference. The map above serves only to find a row by its key.
    if (cupsKeys != compiledKeys)
        differences.push_back("rows: cups " + Joined(cupsKeys) + "; compiled " + Joined(compiledKeys));
    // The same script played on the same rows meets the same conflicts.
    if (cupsKeys == compiledKeys && cups.stepConflicts.size() == compiled.stepConflicts.size())
        for (size_t i = 0; i < cups.stepConflicts.size(); i++)
            if (cups.stepConflicts[i] != compiled.stepConflicts[i]) {
                // Only the first step that differs is reported, since every later step is played
                // on a pane that may already be in a different state.
                differences.push_back("conflicts: after " + cups.stepConflicts[i].first + ": cups [" +
                                      cups.stepConflicts[i].second + "], compiled [" +
                                      compiled.stepConflicts[i].second + "]");
                break;
            }
    for (const nlohmann::json& row : cups.initialRows) {
        std::string key = row.value("key", "");
        auto other = compiledRows.find(key);
        // A row that only one path has was already reported by the "rows:" entry, so it is skipped
        // here.
        if (other == compiledRows.end())
            continue;
        const nlohmann::json& that = other->second;
        std::vector<std::string> keysA, textsA, disabledA, keysB, textsB, disabledB;
        ChoiceLists(row, &keysA, &textsA, &disabledA);
        ChoiceLists(that, &keysB, &textsB, &disabledB);
        // The kind and the choice keys share one entry, and the order of the keys matters. The
        // checks that follow still run after a difference here, so one row can give several
        // entries of different classes.
        if (row.value("kind", "") != that.value("kind", "") || keysA != keysB)
            differences.push_back("choices: " + key + ": cups " + row.value("kind", "") + " " + Joined(keysA) +
                                  "; compiled " + that.value("kind", "") + " " + Joined(keysB));
        if (row.value("choice", "") != that.value("choice", ""))
            differences.push_back("default: " + key + ": cups " + row.value("choice", "") + ", compiled " +
                                  that.value("choice", ""));
        if (disabledA != disabledB)
            differences.push_back("disabled: " + key + ": cups [" + Joined(disabledA) + "], compiled [" +
                                  Joined(disabledB) + "]");
        if (row.value("title", "") != that.value("title", ""))
            differences.push_back("texts: " + key + ": cups \"" + row.value("title", "") + "\", compiled \"" +
                                  that.value("title", "") + "\"");
        // Texts are compared by index, which makes sense only when both key lists are equal;
        // otherwise texts of different choices would be set against each other. The first
        // difference ends the loop, so a row adds at most one entry for its choices besides the
        // one for its title.
        for (size_t c = 0; c < textsA.size() && c < textsB.size() && keysA == keysB; c++)
            if (textsA[c] != textsB[c]) {
                differences.push_back("texts: " + key + " " + keysA[c] + ": cups \"" + textsA[c] + "\", compiled \"" +
                                      textsB[c] + "\"");
                break;
            }
    }
    return differences;
}

// The bundle maker's platform objects and libxml2 writers are not shared
// between threads: one bundle is made at a time.
std::mutex& BundleMakerLock()
{
    // A static local is initialized once even when several threads arrive together, so all the
    // workers of RunCorpus get the same mutex.
    static std::mutex lock;
    return lock;
}

// Makes the bundle and runs both paths (through host) for one PPD in its own
// work folder.
PPDResult RunOnePPD(const std::string& ppd, const CorpusOptions& options, ChildRunner& host, size_t index)
{
    PPDResult result;
    result.ppd = ppd;
    // The index of the PPD names its folder, so jobs running side by side never share one, even
    // for files with the same name. Whatever an earlier run left under that name is removed first,
    // because the caller may have given a work folder that persists.
    fs::path work = fs::path(options.workDir) / std::to_string(index);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work, ignored);
    std::string bundle = (work / "Corpus.plugin").string();

    BundleRequest request;
    request.ppdPaths = {ppd};
    request.templatePath = options.templatePath;
    request.language = options.language;
    request.outputPath = bundle;
    request.scratch = true; // removed with the work folder
    BundlePlan plan;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    bool made = false;
    {
        // The lock covers the making of the bundle only. The host runs that follow are not held up
        // by it, so they can overlap between jobs. The time measured around this block includes
        // the wait for the lock.
        std::lock_guard<std::mutex> hold(BundleMakerLock());
        made = MakeBundle(request, &plan, &error);
    }
    result.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!made || plan.models.empty()) {
        // A refused PPD is told apart from a failed bundle only by this phrase in the error text.
        // Changing the bundle maker's message without changing this test would move every refused
        // PPD over to the bundle errors.
        if (error.find("cannot read the PPD") != std::string::npos) {
            result.refused = true;
            result.refusal = error;
        } else {
            // MakeBundle can succeed and still produce a plan without models. There is no error
            // text then, so one is supplied; an empty bundleError would let CorpusToJson treat the
            // PPD as if it had been run.
            result.bundleError = error.empty() ? "the bundle serves no model" : error;
        }
        fs::remove_all(work, ignored);
        return result;
    }
    // One PPD went into the request, and only the first model of the plan is run. Both paths use
    // the same bundle and model, so that a difference between them comes from the system version
    // passed to the host.
    result.model = plan.models.front();
    // Each path writes its ticket to a file of its own, so the second path cannot read back what
    // the first one wrote.
    result.cups = RunPath(options, host, bundle, ppd, result.model, kCupsSystem, (work / "cups.plist").string());
    result.compiled =
        RunPath(options, host, bundle, ppd, result.model, kCompiledSystem, (work / "compiled.plist").string());
    result.seconds += result.cups.seconds + result.compiled.seconds;
    result.disagreements = ComparePaths(result.cups, result.compiled);
    fs::remove_all(work, ignored);
    return result;
}

// The findings of every child of a path.
bool PathHasFinding(const PathResult& path)
{
    // The leak counts are tested against zero rather than for being positive, so a run that ends
    // with fewer live objects than it started with is a finding too. Changed ticket entries and
    // refused steps are not findings; a lost ticket entry is.
    for (const HostFindings& run : path.runs)
        if (!run.crash.empty() || run.timedOut || !run.sanitizer.empty() || run.leakedObjects != 0 ||
            run.openCompiledPPDs != 0)
            return true;
    return path.ticketLost != 0;
}

// Counts over one path of every result.
struct PathTotals {
    long reached = 0, initialized = 0, rows = 0, steps = 0, refusedSteps = 0, conflictSteps = 0, alerts = 0,
         printed = 0, ticketEntries = 0, ticketLost = 0, ticketChanged = 0, ticketChangedWithConflict = 0, crashes = 0,
         timedOut = 0, sanitizerReports = 0, leakedObjects = 0, leakingPPDs = 0, openCompiledPPDs = 0;
    // Both times cover the child processes of this path only; making the bundle is counted in the
    // PPD's own seconds. The slowest value is the longest total for one PPD, not the longest
    // single child.
    double seconds = 0, slowest = 0;
    std::map<std::string, long> failures; // Initialize status or host error → PPDs
    CustomCounts custom;
};

// Adds one path's result to the totals.
void AddPath(const PathResult& path, PathTotals& totals)
{
    if (path.reached)
        totals.reached++;
    if (path.reached && path.initializeStatus == 0 && path.error.empty())
        totals.initialized++;
    else if (path.reached)
        totals.failures[path.error.empty() ? "Initialize status " + std::to_string(path.initializeStatus)
                                           : path.error.substr(0, path.error.find(" \""))]++;
    totals.rows += path.rows;
    totals.steps += path.steps;
    totals.refusedSteps += path.refusedSteps;
    totals.conflictSteps += path.conflictSteps;
    totals.alerts += path.alerts;
    totals.printed += path.printed;
    totals.ticketEntries += path.ticketEntries;
    totals.ticketLost += path.ticketLost;
    totals.ticketChanged += path.ticketChanged;
    if (path.conflictLeft)
        totals.ticketChangedWithConflict += path.ticketChanged;
    // The object and PPD counts add up over all the children, but the path is marked as leaking at
    // most once, so leakingPPDs counts PPDs and not runs.
    bool leaking = false;
    for (const HostFindings& run : path.runs) {
        totals.crashes += run.crash.empty() ? 0 : 1;
        totals.timedOut += run.timedOut ? 1 : 0;
        totals.sanitizerReports += run.sanitizer.empty() ? 0 : 1;
        totals.leakedObjects += run.leakedObjects;
        totals.openCompiledPPDs += run.openCompiledPPDs;
        leaking = leaking || run.leakedObjects != 0 || run.openCompiledPPDs != 0;
    }
    totals.leakingPPDs += leaking ? 1 : 0;
    totals.seconds += path.seconds;
    totals.slowest = std::max(totals.slowest, path.seconds);
    AddCustomCounts(path.custom, &totals.custom);
}

// The JSON of a path's totals.
nlohmann::json TotalsToJson(const PathTotals& totals)
{
    // CorpusSummaryText looks these fields up by name, so a field renamed here must be renamed
    // there as well. Looking up a missing key in a constant JSON object with [] is undefined
    // behaviour, not an empty result.
    return {{"reached", totals.reached},
            {"initialized", totals.initialized},
            {"failures", totals.failures},
            {"rows", totals.rows},
            {"steps", totals.steps},
            {"refusedSteps", totals.refusedSteps},
            {"conflictSteps", totals.conflictSteps},
            {"alerts", totals.alerts},
            {"printed", totals.printed},
            {"ticketEntries", totals.ticketEntries},
            {"ticketLost", totals.ticketLost},
            {"ticketChanged", totals.ticketChanged},
            {"ticketChangedWithConflictLeft", totals.ticketChangedWithConflict},
            {"crashes", totals.crashes},
            {"timedOut", totals.timedOut},
            {"sanitizerReports", totals.sanitizerReports},
            {"leakedObjects", totals.leakedObjects},
            {"leakingPPDs", totals.leakingPPDs},
            {"openCompiledPPDs", totals.openCompiledPPDs},
            {"seconds", totals.seconds},
            {"slowestSeconds", totals.slowest},
            {"custom", CustomCountsToJson(totals.custom)}};
}

// The JSON of one child's findings.
nlohmann::json FindingsToJson(const HostFindings& findings)
{
    nlohmann::json out = {{"ran", findings.ran},
                          {"leakedObjects", findings.leakedObjects},
                          {"openCompiledPPDs", findings.openCompiledPPDs}};
    // The crash, timeout and sanitizer fields are written only when there is something to say, so
    // a reader of the JSON has to treat their absence as "did not happen".
    if (!findings.crash.empty())
        out["crash"] = findings.crash;
    if (findings.timedOut)
        out["timedOut"] = true;
    if (!findings.sanitizer.empty())
        out["sanitizer"] = findings.sanitizer;
    return out;
}

// The JSON of one path's result.
nlohmann::json PathToJson(const PathResult& path)
{
    nlohmann::json runs = nlohmann::json::array();
    for (const HostFindings& run : path.runs)
        runs.push_back(FindingsToJson(run));
    nlohmann::json out = {{"reached", path.reached},
                          {"initializeStatus", path.initializeStatus},
                          {"rows", path.rows},
                          {"steps", path.steps},
                          {"refusedSteps", path.refusedSteps},
                          {"conflictSteps", path.conflictSteps},
                          {"alerts", path.alerts},
                          {"printed", path.printed},
                          {"ticketEntries", path.ticketEntries},
                          {"ticketLost", path.ticketLost},
                          {"ticketChanged", path.ticketChanged},
                          {"conflictLeft", path.conflictLeft},
                          {"runs", runs},
                          {"custom", CustomCountsToJson(path.custom)},
                          {"seconds", path.seconds}};
    if (!path.error.empty())
        out["error"] = path.error;
    return out;
}

// The class of a disagreement: the word before its colon.
std::string DisagreementClass(const std::string& text)
{
    // ComparePaths starts each entry with its class and a colon, so the first colon ends the class
    // even when keys or texts further on contain colons: "default: K: cups A, compiled B" gives
    // "default".
    return text.substr(0, text.find(':'));
}

// A column of the table: a label and one number per path.
void TableLine(std::ostringstream& out, const std::string& label, long cups, long compiled)
{
    // snprintf cuts off what does not fit, so a very long label cannot overrun the buffer, though
    // the line would then lose its end and its newline. A label over 34 characters is printed in
    // full and pushes the numbers to the right.
    char line[160];
    std::snprintf(line, sizeof line, "  %-34s %10ld %10ld\n", label.c_str(), cups, compiled);
    out << line;
}

// Draws the progress bar on the terminal.
void DrawProgress(const char* what, size_t done, size_t total, long findings)
{
    const int width = 30;
    // The product is formed before the division, because done / total in whole numbers would stay
    // 0 until the end. With 5 of 20 done this is 5 * 30 / 20 = 7, so 7 signs and 23 blanks are
    // drawn. The width must not exceed the length of the literal below, which the precision cuts
    // down.
    int filled = total == 0 ? width : static_cast<int>(done * width / total);
    std::fprintf(stderr, "\r%s [%.*s%*s] %zu/%zu", what, filled, "==============================", width - filled, "",
                 done, total);
    // A negative count means that findings do not apply, as during extraction. The carriage return
    // redraws the same line each time, and the newline comes only with the last item.
    if (findings >= 0)
        std::fprintf(stderr, "  findings %ld", findings);
    if (done == total)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

// count of the vendor PPDs, chosen as SamplePaths chooses among their URIs.
std::vector<vendorppds::VendorPPD> SampleVendorPPDs(const std::vector<vendorppds::VendorPPD>& ppds, size_t count,
                                                    unsigned long seed)
{
    std::vector<std::string> uris;
    for (const auto& ppd : ppds)
        uris.push_back(ppd.uri);
    std::vector<std::string> chosen = SamplePaths(uris, count, seed);
    std::vector<vendorppds::VendorPPD> kept;
    // Both lists are walked once, side by side. That works because SamplePaths keeps the original
    // order, so the chosen URIs are a subsequence of the list; with a sample in any other order
    // most entries would be missed.
    size_t c = 0;
    for (const auto& ppd : ppds)
        if (c < chosen.size() && ppd.uri == chosen[c]) {
            kept.push_back(ppd);
            c++;
        }
    return kept;
}

// Appends the cached paths of the selection's vendor PPDs to *files, and what
// could not be extracted to *errors; false, with the reason on stderr, when
// no driver program lists any.
bool AddVendorPPDs(const CorpusSelection& selection, unsigned jobs, const std::function<void(size_t, size_t)>& progress,
                   std::vector<std::string>* files, std::vector<std::string>* errors)
{
    if (files == nullptr || errors == nullptr)
        return false;
    std::string why;
    std::vector<vendorppds::VendorPPD> listed = vendorppds::ListVendorPPDs(&why);
    if (listed.empty()) {
        std::fprintf(stderr, "pde-corpus: --vendor: %s\n", why.c_str());
        return false;
    }
    // Several entries can stand for the same file, so duplicates go before sampling; otherwise a
    // sample could spend places on the same PPD twice.
    std::vector<vendorppds::VendorPPD> distinct = vendorppds::DistinctVendorPPDs(listed);
    std::fprintf(stderr, "pde-corpus: %zu vendor PPD entries, %zu distinct files\n", listed.size(), distinct.size());
    // Only the sample is extracted: choose it from the distinct list first.
    if (selection.sample != 0 && selection.inputs.empty())
        distinct = SampleVendorPPDs(distinct, selection.sample, selection.seed);
    std::vector<std::string> cached =
        vendorppds::CacheVendorPPDs(distinct, selection.cacheFolder, jobs, errors, progress);
    // An empty path marks a PPD that could not be cached. It is skipped here, so a sample can come
    // out smaller than the count asked for.
    for (const std::string& path : cached)
        if (!path.empty())
            files->push_back(path);
    return true;
}

} // namespace

// Runs the PPDs, jobs at a time (see the header).
std::vector<PPDResult> RunCorpus(const std::vector<std::string>& ppdPaths, const CorpusOptions& options,
                                 const std::function<void(size_t, size_t, const PPDResult&)>& progress)
{
    // The results are sized in advance, so each worker stores at the index of its PPD and the
    // output keeps the input order, whichever job finishes first.
    std::vector<PPDResult> results(ppdPaths.size());
    std::atomic<size_t> next(0);
    size_t done = 0;
    std::mutex lock;
    auto work = [&]() {
        // Each job's runs are forked from one pde-host of its own.
        ChildRunner host(options.hostPath);
        // Each fetch of the counter hands out one index to one thread, so no PPD is run twice.
        // With 3 PPDs and 2 jobs the indices 0 to 2 are worked on, while 3 and 4 are handed out
        // only to end the two threads.
        for (size_t i = next++; i < ppdPaths.size(); i = next++) {
            PPDResult result = RunOnePPD(ppdPaths[i], options, host, i);
            // The lock is taken after the long run and held to the end of the loop body, so
            // progress calls come one at a time and with a rising count. The callback must not
            // take long, as it holds up the other jobs, and must not call anything that waits for
            // this lock.
            std::lock_guard<std::mutex> hold(lock);
            results[i] = result;
            done++;
            if (progress)
                progress(done, ppdPaths.size(), results[i]);
        }
    };
    std::vector<std::thread> threads;
    // A job count of 0 still starts one thread; without it the results would come back in full
    // length but never filled in.
    for (unsigned j = 0; j < std::max(1u, options.jobs); j++)
        threads.emplace_back(work);
    // The threads refer to local variables of this function, so all of them have to be joined
    // before it returns.
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

// The run in its work folder, once its programs are there (see the header).
bool RunCorpusInWorkFolder(const std::vector<std::string>& ppdPaths, CorpusOptions options,
                           const std::function<void(size_t, size_t, const PPDResult&)>& progress,
                           std::vector<PPDResult>* results)
{
    if (results == nullptr)
        return false;
    results->clear();
    // This is checked once up front; a host that cannot be run would otherwise fail again for
    // every PPD, after a bundle had been made for each.
    if (access(options.hostPath.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "pde-corpus: cannot run \"%s\"\n", options.hostPath.c_str());
        return false;
    }

    bool madeWorkFolder = options.workDir.empty();
    if (madeWorkFolder) {
        std::string pattern = (fs::temp_directory_path() / "pde-corpus-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, which is why it is given
        // the string's own buffer and why pattern holds the real folder afterwards. The options
        // were passed by value, so the caller's workDir stays empty.
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("pde-corpus: mkdtemp");
            return false;
        }
        options.workDir = pattern;
    }
    *results = RunCorpus(ppdPaths, options, progress);
    // Only a folder made here is removed. One named by the caller stays, although RunOnePPD has
    // already cleared its numbered subfolders.
    if (madeWorkFolder) {
        std::error_code ignored;
        fs::remove_all(options.workDir, ignored);
    }
    return true;
}

// A crash, sanitizer report, leak or lost entry anywhere (see the header).
bool HasFinding(const PPDResult& result)
{
    // Disagreements between the paths, refused PPDs and failed bundles do not count here, so they
    // do not change the exit status that WriteCorpusResults returns.
    return PathHasFinding(result.cups) || PathHasFinding(result.compiled);
}

// The results and their summary as JSON (see the header).
nlohmann::json CorpusToJson(const std::vector<PPDResult>& results)
{
    nlohmann::json ppds = nlohmann::json::array();
    PathTotals cups, compiled;
    long refused = 0, bundleErrors = 0, disagreeing = 0, withFindings = 0;
    std::map<std::string, long> disagreementClasses;
    double seconds = 0;
    for (const PPDResult& result : results) {
        nlohmann::json entry = {{"ppd", result.ppd}, {"model", result.model}, {"seconds", result.seconds}};
        if (result.refused)
            entry["refused"] = result.refusal;
        if (!result.bundleError.empty())
            entry["bundleError"] = result.bundleError;
        // The path entries are left out when the PPD was never run, so that their zeros cannot be
        // mistaken for a run without findings.
        if (!result.refused && result.bundleError.empty()) {
            entry["cups"] = PathToJson(result.cups);
            entry["compiled"] = PathToJson(result.compiled);
        }
        entry["disagreements"] = result.disagreements;
        entry["finding"] = HasFinding(result);
        ppds.push_back(entry);

        refused += result.refused ? 1 : 0;
        bundleErrors += result.bundleError.empty() ? 0 : 1;
        disagreeing += result.disagreements.empty() ? 0 : 1;
        withFindings += HasFinding(result) ? 1 : 0;
        // The set reduces the entries of one PPD to their distinct classes, so the summary counts
        // PPDs. One with three "texts:" entries and one "rows:" entry adds 1 to each of the two
        // classes.
        std::set<std::string> classes;
        for (const std::string& text : result.disagreements)
            classes.insert(DisagreementClass(text));
        for (const std::string& name : classes)
            disagreementClasses[name]++;
        AddPath(result.cups, cups);
        AddPath(result.compiled, compiled);
        // These are the sums of the single PPDs' times. With several jobs the PPDs overlap, so the
        // total can be far greater than the time the whole run took.
        seconds += result.seconds;
    }
    nlohmann::json summary = {{"ppds", results.size()},
                              {"refused", refused},
                              {"bundleErrors", bundleErrors},
                              {"withFindings", withFindings},
                              {"disagreeing", disagreeing},
                              {"disagreementClasses", disagreementClasses},
                              {"cups", TotalsToJson(cups)},
                              {"compiled", TotalsToJson(compiled)},
                              {"seconds", seconds}};
    return {{"ppds", ppds}, {"summary", summary}};
}

// The summary table and the notable PPDs (see the header).
std::string CorpusSummaryText(const std::vector<PPDResult>& results)
{
    // The table is drawn from the same JSON that the other output form prints, so the two cannot
    // disagree on the numbers. Only the lists of notable PPDs further down go back to the results
    // themselves.
    nlohmann::json all = CorpusToJson(results);
    const nlohmann::json& summary = all["summary"];
    const nlohmann::json& cups = summary["cups"];
    const nlohmann::json& compiled = summary["compiled"];
    std::ostringstream out;
    out << "PPDs: " << summary["ppds"].get<long>() << "; refused by libcups: " << summary["refused"].get<long>()
        << "; bundle not made: " << summary["bundleErrors"].get<long>()
        << "; with findings: " << summary["withFindings"].get<long>()
        << "; paths disagreeing: " << summary["disagreeing"].get<long>() << "\n\n";
    char header[160];
    std::snprintf(header, sizeof header, "  %-34s %10s %10s\n", "", "cups", "compiled");
    out << header;
    // Each field name has to match a key that TotalsToJson writes, and its value has to be a
    // number. A new total appears in the table only once it is listed here too.
    static const struct {
        const char* field;
        const char* label;
    } kLines[] = {
        {"reached", "host ran"},
        {"initialized", "Initialize succeeded"},
        {"rows", "rows"},
        {"steps", "steps played"},
        {"refusedSteps", "steps refused"},
        {"conflictSteps", "choices that left a conflict"},
        {"alerts", "alerts shown"},
        {"printed", "Print went ahead"},
        {"ticketEntries", "ticket entries written"},
        {"ticketLost", "ticket entries lost"},
        {"ticketChanged", "ticket entries changed"},
        {"ticketChangedWithConflictLeft", "  of those, with a conflict left"},
        {"crashes", "crashes"},
        {"timedOut", "runs over the time limit"},
        {"sanitizerReports", "sanitizer reports"},
        {"leakedObjects", "platform objects leaked"},
        {"openCompiledPPDs", "compiled PPDs left open"},
    };
    for (const auto& line : kLines)
        TableLine(out, line.label, cups[line.field].get<long>(), compiled[line.field].get<long>());
    char times[200];
    std::snprintf(times, sizeof times, "  %-34s %10.1f %10.1f\n  %-34s %10.2f %10.2f\n", "time (s)",
                  cups["seconds"].get<double>(), compiled["seconds"].get<double>(), "slowest PPD (s)",
                  cups["slowestSeconds"].get<double>(), compiled["slowestSeconds"].get<double>());
    out << times;
    // The custom script's counts, when it ran.
    const nlohmann::json& cupsCustom = cups["custom"];
    const nlohmann::json& compiledCustom = compiled["custom"];
    // Without the custom script nothing was offered on either path, and this whole block would be
    // zeros, so it is left out.
    if (cupsCustom["offered"].get<long>() + compiledCustom["offered"].get<long>() > 0) {
        TableLine(out, "custom options offered", cupsCustom["offered"].get<long>(),
                  compiledCustom["offered"].get<long>());
        for (auto type = cupsCustom["types"].begin(); type != cupsCustom["types"].end(); ++type) {
            // A type that the compiled path never tried has no entry there. An empty object stands
            // in for it, and the lookups below then give 0 for its column.
            const nlohmann::json& other = compiledCustom["types"].value(type.key(), nlohmann::json::object());
            for (const char* field : {"triedInRange", "taken", "triedOutOfRange", "refused"})
                TableLine(out, "  " + type.key() + ": " + field, type.value()[field].get<long>(),
                          other.value(field, 0L));
        }
        for (const char* field : {"kept", "lost", "secretsLeftOut", "noRefusalPossible", "noValuePossible"})
            TableLine(out, std::string("custom values ") + field, cupsCustom[field].get<long>(),
                      compiledCustom[field].get<long>());
    }
    for (const char* path : {"cups", "compiled"})
        for (auto failure = summary[path]["failures"].begin(); failure != summary[path]["failures"].end(); ++failure)
            out << "  " << path << ": " << failure.value().get<long>() << " PPD(s): " << failure.key() << "\n";
    for (auto entry = summary["disagreementClasses"].begin(); entry != summary["disagreementClasses"].end(); ++entry)
        out << "  paths disagree on " << entry.key() << ": " << entry.value().get<long>() << " PPD(s)\n";

    // The PPDs behind the counts, a few of each kind.
    const size_t kShown = 20;
    // The map sorts the kinds by their headings, which fixes the order of the sections, while the
    // PPDs within a kind keep the order of the results. A kind without entries never gets a key
    // and so prints no heading.
    std::map<std::string, std::vector<std::string>> notable;
    for (const PPDResult& result : results) {
        if (result.refused)
            notable["refused by libcups"].push_back(result.ppd + ": " + result.refusal);
        if (!result.bundleError.empty())
            notable["bundle not made"].push_back(result.ppd + ": " + result.bundleError);
        for (const PathResult* path : {&result.cups, &result.compiled}) {
            for (const HostFindings& run : path->runs) {
                if (!run.crash.empty())
                    notable["crashes"].push_back(result.ppd + " (" + path->path + "): " + run.crash);
                if (run.timedOut)
                    notable["over the time limit"].push_back(result.ppd + " (" + path->path + ")");
                if (!run.sanitizer.empty())
                    notable["sanitizer reports"].push_back(result.ppd + " (" + path->path + "): " + run.sanitizer);
                // This is tested per child, so a PPD that leaks in two runs of a path has two
                // lines here, whereas leakingPPDs counts it once for that path.
                if (run.leakedObjects != 0 || run.openCompiledPPDs != 0)
                    notable["leaks"].push_back(result.ppd + " (" + path->path +
                                               "): " + std::to_string(run.leakedObjects) + " objects, " +
                                               std::to_string(run.openCompiledPPDs) + " compiled PPDs");
            }
            // Changed entries are listed here although they are no finding by themselves. The note
            // about a conflict marks the PPDs whose rows already showed one in the first report.
            if (path->ticketLost != 0 || path->ticketChanged != 0)
                notable["ticket round trip"].push_back(
                    result.ppd + " (" + path->path + "): " + std::to_string(path->ticketLost) + " lost, " +
                    std::to_string(path->ticketChanged) + " changed" + (path->conflictLeft ? " (conflict left)" : ""));
        }
        for (const std::string& text : result.disagreements)
            notable["disagreements"].push_back(result.ppd + ": " + text);
    }
    for (const auto& kind : notable) {
        out << "\n" << kind.first << " (" << kind.second.size() << "):\n";
        for (size_t i = 0; i < kind.second.size() && i < kShown; i++)
            out << "  " << kind.second[i] << "\n";
        // The heading gives the full count, and this line says how many were held back: 27 entries
        // print 20 and then "7 more".
        if (kind.second.size() > kShown)
            out << "  … and " << kind.second.size() - kShown << " more (--json lists all)\n";
    }
    return out.str();
}

// Whether stderr is a terminal decides whether the bar is drawn.
CorpusProgress::CorpusProgress() : terminal_(isatty(STDERR_FILENO) != 0) {}

// The extraction's bar (see the header).
void CorpusProgress::Extracted(size_t done, size_t total)
{
    if (terminal_)
        DrawProgress("extracting", done, total, -1);
}

// The run's bar and its count of findings (see the header).
void CorpusProgress::Ran(size_t done, size_t total, const PPDResult& result)
{
    // Findings are counted even without a terminal; only the drawing depends on it. The count has
    // no lock of its own, so calls must not overlap, which holds when they come through the
    // progress callback of RunCorpus.
    findings_ += HasFinding(result) ? 1 : 0;
    if (terminal_)
        DrawProgress("running", done, total, findings_);
}

// The PPD files on stdout (see the header).
int ListCorpusPPDs(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        std::cout << file << '\n';
    // The output is buffered, so a failure such as a full disk may show only when it is flushed.
    // Flushing before the stream is tested lets the exit status report it.
    std::cout.flush();
    return std::cout ? 0 : 1;
}

// The results on stdout and the exit status (see the header).
int WriteCorpusResults(const std::vector<PPDResult>& results, bool json)
{
    // Paths and PPD texts may hold bytes that are not valid UTF-8, on which dump would throw by
    // default. The replace handler puts a substitute character there, so the results of a long run
    // are still written.
    if (json)
        std::cout << CorpusToJson(results).dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    else
        std::fputs(CorpusSummaryText(results).c_str(), stdout);
    // The status is 2 rather than 1 for findings, which keeps it distinct from the 1 that
    // ListCorpusPPDs returns when writing fails.
    bool anyFinding = std::any_of(results.begin(), results.end(), HasFinding);
    return anyFinding ? 2 : 0;
}

// The PPD files under the arguments (see the header).
std::vector<std::string> CollectPPDFiles(const std::vector<std::string>& arguments, std::vector<std::string>* errors)
{
    auto isPPD = [](const fs::path& path) {
        // The name is lowercased first, so "X.PPD" and "x.ppd.GZ" match too. The size test asks
        // for more than the bare ending, so a file called just ".ppd" is not taken. The cast to
        // unsigned char matters because tolower is undefined for negative values.
        std::string name = path.filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        auto endsWith = [&name](const std::string& tail) {
            return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        return endsWith(".ppd") || endsWith(".ppd.gz");
    };
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        std::error_code failure;
        if (fs::is_directory(argument, failure)) {
            for (fs::recursive_directory_iterator it(argument, failure), end; !failure && it != end;
                 it.increment(failure))
                if (it->is_regular_file(failure) && isPPD(it->path()))
                    files.push_back(it->path().string());
        } else if (fs::is_regular_file(argument, failure)) {
            // A file named outright is taken whatever its ending; the ending is checked only for
            // files found by walking a folder.
            files.push_back(argument);
        } else if (errors != nullptr) {
            errors->push_back("\"" + argument + "\" is neither a PPD file nor a folder");
        }
        if (failure && errors != nullptr)
            errors->push_back("\"" + argument + "\": " + failure.message());
    }
    // Sorting comes first because unique removes only neighbouring duplicates. It also makes the
    // list independent of the order in which the file system returns entries, which the seeded
    // sample needs to be repeatable. Paths are compared as text, so one file reached by two
    // spellings stays twice.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// A seeded sample in the original order (see the header).
std::vector<std::string> SamplePaths(const std::vector<std::string>& paths, size_t count, unsigned long seed)
{
    // A count of 0 means no sampling. Past this point there are at least two paths, so
    // order.size() - 1 below cannot wrap around.
    if (count == 0 || count >= paths.size())
        return paths;
    // Fisher-Yates over indices with the standard's fully specified engine,
    // so the sample is the same with every library.
    std::vector<size_t> order(paths.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::mt19937_64 engine(seed);
    // The remainder is used instead of a standard distribution, whose results may differ between
    // libraries for the same engine. Each step swaps position i with one from 0 to i, itself
    // included.
    for (size_t i = order.size() - 1; i > 0; i--)
        std::swap(order[i], order[engine() % (i + 1)]);
    // The first count indices of the shuffled list are the sample, and sorting them restores the
    // input order. With count 2 and a shuffle of 3, 0, 4, 1, 2 the indices 3 and 0 are kept and
    // come out as 0, 3.
    order.resize(count);
    std::sort(order.begin(), order.end());
    std::vector<std::string> sample;
    for (size_t i : order)
        sample.push_back(paths[i]);
    return sample;
}

// The selection's PPD files, sampled (see the header).
std::vector<std::string> SelectCorpusPPDs(const CorpusSelection& selection, unsigned jobs,
                                          const std::function<void(size_t, size_t)>& progress)
{
    std::vector<std::string> errors;
    std::vector<std::string> files = CollectPPDFiles(selection.inputs, &errors);
    // A failed vendor listing gives up the whole selection, even when files were named as well;
    // the reason has already been printed by AddVendorPPDs.
    if (selection.vendor && !AddVendorPPDs(selection, jobs, progress, &files, &errors))
        return std::vector<std::string>();
    // Inputs that could not be used are only reported, and the run goes on with the rest.
    for (const std::string& error : errors)
        std::fprintf(stderr, "pde-corpus: %s\n", error.c_str());
    // If AddVendorPPDs has already sampled, the list is no longer than the count and passes
    // through unchanged, so nothing is sampled twice.
    files = SamplePaths(files, selection.sample, selection.seed);
    if (files.empty())
        std::fprintf(stderr, "pde-corpus: no PPD to run (give PPD files, folders or --vendor)\n");
    return files;
}
