// The JSON form of a run of the host.
#include "Report.h"

#include "PaneConflicts.h"
#include "TerminalText.h"

#include <cstdio>

// The JSON form of the rows.
nlohmann::json RowsToJson(const std::vector<RowView>& rows)
{
    // Starting from an array rather than a default json value makes an empty pane come out as []
    // instead of null.
    nlohmann::json list = nlohmann::json::array();
    for (const RowView& row : rows) {
        nlohmann::json choices = nlohmann::json::array();
        // Disabled choices are kept and flagged, so positions in this array match those in
        // row.choices.
        for (const ChoiceView& choice : row.choices)
            choices.push_back({{"key", choice.key}, {"text", choice.text}, {"enabled", choice.enabled}});
        // Hidden and disabled rows are listed too, with flags for the reader to filter on. A row
        // that is not a popup is reported as a checkbox.
        list.push_back({{"index", row.index},
                        {"key", row.key},
                        {"title", row.title},
                        {"kind", row.popup ? "popup" : "checkbox"},
                        {"value", row.value},
                        {"choice", row.choice},
                        {"conflict", row.conflict},
                        {"visible", row.visible},
                        {"enabled", row.enabled},
                        {"choices", choices}});
        // list.back() is the object just pushed, so this and the optional keys below must follow
        // the push_back.
        list.back()["tab"] = row.tab;
        if (!row.help.empty())
            list.back()["help"] = row.help;
        // The key is chosen by the row itself, so a name used above would replace that value. The
        // final false turns parse exceptions off: malformed customJson gives a discarded value
        // instead of ending the report.
        if (!row.customField.empty())
            list.back()[row.customField] = nlohmann::json::parse(row.customJson, nullptr, false);
        if (row.conflict)
            list.back()["conflictsWith"] = ConflictSidesToJson(row.conflictsWith);
    }
    return list;
}

// The JSON form of the other sides of a conflict.
nlohmann::json ConflictSidesToJson(const std::vector<ConflictSide>& sides)
{
    nlohmann::json list = nlohmann::json::array();
    for (const ConflictSide& side : sides)
        list.push_back({{"key", side.key},
                        {"choice", side.choice},
                        {"title", side.title},
                        {"text", side.text},
                        {"tab", side.tab},
                        {"installable", side.installable}});
    return list;
}

// The JSON form of the summary pairs.
nlohmann::json SummaryToJson(const std::vector<SummaryPair>& summary)
{
    // An array of pairs, not an object keyed by title, keeps the summary's order and lets two
    // entries share a title.
    nlohmann::json list = nlohmann::json::array();
    for (const SummaryPair& pair : summary)
        list.push_back({{"title", pair.title}, {"summary", pair.summary}});
    return list;
}

// The JSON form of one step: its detail with command, args, ok and message.
nlohmann::json StepToJson(const StepResult& step)
{
    // The detail is copied first so that command, args and ok win over detail keys of the same
    // name. A "message" in the detail survives only when step.message is empty.
    nlohmann::json entry = step.detail;
    entry["command"] = step.command;
    entry["args"] = step.args;
    entry["ok"] = step.ok;
    if (!step.message.empty())
        entry["message"] = step.message;
    return entry;
}

// The report as one JSON object (field by field as docs/host-json.md lists them).
nlohmann::json ReportToJson(const HostReport& report)
{
    // nlohmann::json sorts object keys, so the order of the assignments below does not show in the
    // output.
    nlohmann::json out = nlohmann::json::object();
    out["bundle"] = report.bundlePath;
    out["ppd"] = report.ppdPath;
    out["model"] = report.model;
    out["path"] = report.path;
    if (!report.language.empty())
        out["language"] = report.language;
    // The test is for null, not for emptiness: an empty array or object is still written, while a
    // value never set leaves its key out.
    if (!report.printer.is_null())
        out["printer"] = report.printer;
    if (!report.printers.is_null())
        out["printers"] = report.printers;
    if (!report.madeBundle.is_null())
        out["madeBundle"] = report.madeBundle;
    out["paper"] = {{"name", report.paperName}, {"width", report.paperWidth}, {"length", report.paperLength}};
    // The key's absence means the prologue did not run; a failed one still appears, with its
    // status.
    if (report.prologue.ran) {
        const PrologueRecord& p = report.prologue;
        out["prologue"] = {{"status", p.status}, {"creator", p.creator}, {"kind", p.kind},    {"title", p.title},
                           {"maxH", p.maxH},     {"maxV", p.maxV},       {"cupsOK", p.cupsOK}};
    }
    if (report.initializeRan)
        out["initialize"] = {{"status", report.initializeStatus}};
    if (report.havePane) {
        out["tabs"] = {{"titles", report.pane.tabTitles},
                       {"selected", report.pane.selectedTab},
                       {"inConflict", TabsInConflict(report.pane)},
                       {"empty", EmptyTabs(report.pane)}};
        out["rows"] = RowsToJson(report.pane.rows);
        out["logo"] = {{"present", report.pane.logoPresent}, {"visible", report.pane.logoVisible}};
        // The name goes in after the logo object is assigned, since that assignment replaces the
        // whole value.
        if (!report.bundleName.empty())
            out["logo"]["name"] = report.bundleName;
    }
    if (report.haveSummary) {
        out["summary"] = SummaryToJson(report.summary);
        out["summaryStatus"] = report.summaryStatus;
    }
    out["ticket"] = report.ticket;
    if (!report.installable.is_null())
        out["installable"] = report.installable;
    out["beeps"] = report.beeps;
    nlohmann::json alerts = nlohmann::json::array();
    for (const AlertRecord& alert : report.alerts)
        alerts.push_back({{"type", alert.type}, {"title", alert.title}, {"message", alert.message}});
    out["alerts"] = alerts;
    out["printed"] = report.printed;
    out["cancelled"] = report.cancelled;
    nlohmann::json steps = nlohmann::json::array();
    for (const StepResult& step : report.steps)
        steps.push_back(StepToJson(step));
    out["steps"] = steps;
    // The flag tells counts of zero, which are written, from counts that were not taken, which are
    // left out.
    if (report.haveCounts) {
        out["liveObjectsAtStart"] = report.liveObjectsAtStart;
        out["liveObjects"] = report.liveObjects;
        out["openCompiledPPDs"] = report.openCompiledPPDs;
    }
    if (!report.warning.empty())
        out["warning"] = report.warning;
    if (!report.error.empty())
        out["error"] = report.error;
    if (!report.readBack.is_null())
        out["readBack"] = report.readBack;
    return out;
}

// The prologue as the host prints it for a person.
std::string PrologueText(const PrologueRecord& prologue)
{
    // The quotes keep a trailing space in the creator visible, as in 'pde '. A maxH of 612 and
    // maxV of 792 read "largest size 612 x 792".
    return "Prologue: creator '" + prologue.creator + "', kind " + prologue.kind + ", title \"" + prologue.title +
           "\", largest size " + std::to_string(prologue.maxH) + " x " + std::to_string(prologue.maxV) + ", cupsOK " +
           (prologue.cupsOK ? "true" : "false") + "\n";
}

// Records a step (see the header).
void RecordStep(const StepResult& step, bool json, HostReport& report)
{
    // A refusal goes to stderr with or without json. Command "set" with args "Duplex" and "None"
    // prints as "pde-host: set Duplex None: " and then the message.
    if (!step.ok) {
        std::string words = step.command;
        for (const std::string& arg : step.args)
            words += " " + arg;
        std::fprintf(stderr, "pde-host: %s: %s\n", PrintableText(words).c_str(), PrintableText(step.message).c_str());
    }
    // With json set, the step's text stays off stdout. fputs adds no newline, so the text must
    // bring its own.
    if (!json && !step.text.empty())
        std::fputs(step.text.c_str(), stdout);
    // Refused steps are recorded as well, so the report lists steps in the order of the calls.
    report.steps.push_back(step);
}
