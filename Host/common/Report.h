// The records of one run of the host (prologue, steps, pane, summary, ticket,
// alerts, counts after teardown) and their JSON form (docs/host-json.md).
#ifndef HOST_REPORT_H
#define HOST_REPORT_H

#include <CoreFoundation/CoreFoundation.h>
#include <nlohmann/json.hpp>

#include "PaneView.h"

#include <string>
#include <vector>

struct PrologueRecord {
    bool ran = false;
    OSStatus status = 0;
    std::string creator; // four characters, "pde "
    std::string kind;
    std::string title;
    UInt32 maxH = 0, maxV = 0;
    bool cupsOK = false; // the CUPS decision the pane makes from the system version
};

struct SummaryPair {
    std::string title;
    std::string summary;
};

struct AlertRecord {
    int type = 0;
    std::string title;
    std::string message;
};

// What one command did: for the person a line or more of text, for --json
// the detail object.
struct StepResult {
    std::string command;
    std::vector<std::string> args;
    bool ok = true;
    std::string message; // why a command was refused, or what it did
    std::string text;    // what the host prints for the person
    nlohmann::json detail = nlohmann::json::object();
};

struct HostReport {
    std::string bundlePath, ppdPath, model, path; // path: "cups" or "compiled"
    std::string bundleName;                       // the bundle's CFBundleName, "" when it has none
    std::string language;                         // the user's language, "ll" or "ll_CC" (UserLanguage.h)
    std::string paperName;
    double paperWidth = 0, paperLength = 0;
    PrologueRecord prologue;
    bool initializeRan = false;
    OSStatus initializeStatus = 0;
    std::vector<StepResult> steps;
    bool havePane = false;
    PaneSnapshot pane;
    bool haveSummary = false;
    OSStatus summaryStatus = 0;
    std::vector<SummaryPair> summary;
    nlohmann::json ticket = nlohmann::json::object();
    nlohmann::json installable; // the printer's installable options (InstallableOptionsToJson), or null
    long beeps = 0;
    std::vector<AlertRecord> alerts;
    long printed = 0, cancelled = 0;
    bool haveCounts = false;
    long liveObjectsAtStart = 0, liveObjects = 0, openCompiledPPDs = 0;
    nlohmann::json printer;    // the CUPS queue the printer came from (--printer), or null
    nlohmann::json printers;   // the server's queues while the dialog prints to a queue, or null
    nlohmann::json madeBundle; // the bundle the host made or took from its cache for the printer, or null
    std::string warning;       // e.g. the rows found differ from the keys expected
    std::string error;         // why the run failed, or ""
    nlohmann::json readBack;   // --read-back: the report of the dialog that read the saved settings, or null
};

// The report as one JSON object.
nlohmann::json ReportToJson(const HostReport& report);

// Records a step, prints it for the person (unless json) and its refusal on
// stderr, as PrintableText shows it.
void RecordStep(const StepResult& step, bool json, HostReport& report);

// The JSON form of a pane snapshot's rows and tabs.
nlohmann::json RowsToJson(const std::vector<RowView>& rows);
nlohmann::json ConflictSidesToJson(const std::vector<ConflictSide>& sides);
nlohmann::json SummaryToJson(const std::vector<SummaryPair>& summary);

// The JSON form of one step, as an entry of the report's "steps".
nlohmann::json StepToJson(const StepResult& step);

// The prologue as the host prints it for a person.
std::string PrologueText(const PrologueRecord& prologue);

#endif
