// The command line of pde-host, read with CLI11.
#include "HostCommandLine.h"

#include "DialogCommands.h"
#include "HostPlaces.h"
#include "PrintQueue.h"
#include "UserLanguage.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

// Reads a whole decimal integer from text; false on junk or overflow.
static bool ParseWholeLong(const std::string& text, long* value)
{
    // strtol reads an empty string as 0 with end on the terminator, so without this test an empty
    // field, as between the commas of "0,,300,420", would pass for the number 0.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    // Base 10 is fixed, so "010" is ten rather than octal eight, and "0x1F" stops at the x and is
    // refused below.
    long parsed = std::strtol(text.c_str(), &end, 10);
    // end is left on the first character strtol did not take. "12a" leaves it on the a and "abc"
    // on its own first letter; only a number that reaches the terminator passes.
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    *value = parsed;
    return true;
}

// Reads "T,L,B,R" into rect (see the header).
bool ParsePaneBounds(const std::string& text, Rect* rect)
{
    if (rect == nullptr)
        return false;
    std::vector<long> values;
    std::stringstream stream(text);
    std::string item;
    // getline yields each field between commas, empty ones in the middle included, but no last
    // empty field after a trailing comma.
    while (std::getline(stream, item, ',')) {
        long value = 0;
        // The range is checked while the value is still a long, so the casts to SInt16 below
        // cannot change it: 32767 passes, 32768 is refused.
        if (!ParseWholeLong(item, &value) || value < SHRT_MIN || value > SHRT_MAX)
            return false;
        values.push_back(value);
    }
    // "0,0,300,420," also gives four values, because getline drops the empty field after the last
    // comma, so the comma itself is looked for. back() needs a non-empty text, which four values
    // guarantee; keep the count first.
    if (values.size() != 4 || text.back() == ',')
        return false;
    // The order is top, left, bottom, right, so places 0 and 2 are compared, then 1 and 3. Equal
    // edges are refused too: "10,0,10,50" would have no height.
    if (values[0] >= values[2] || values[1] >= values[3])
        return false;
    // rect is written only once every check has passed, which keeps the header's promise that a
    // failure leaves it untouched.
    rect->top = static_cast<SInt16>(values[0]);
    rect->left = static_cast<SInt16>(values[1]);
    rect->bottom = static_cast<SInt16>(values[2]);
    rect->right = static_cast<SInt16>(values[3]);
    return true;
}

// Reads one positive, finite size in points; whether the printer takes it
// is the PPD's to say (its sizes and custom page size range).
static bool ParsePoints(const std::string& text, double* value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    // strtod takes "inf" and "nan" as whole numbers without setting errno, so they need the
    // isfinite test. A NaN would also slip through the comparison with zero below, which is false
    // for it.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(parsed))
        return false;
    if (parsed <= 0)
        return false;
    *value = parsed;
    return true;
}

// Reads "WxH" in points (see the header).
bool ParsePaperSize(const std::string& text, double* width, double* length)
{
    if (width == nullptr || length == nullptr)
        return false;
    // The text is split at the first x of either case: "612x1000" gives "612" and "1000". In
    // "612x1000x2" the second half is "1000x2", which ParsePoints refuses for its leftover
    // characters.
    size_t cross = text.find_first_of("xX");
    if (cross == std::string::npos)
        return false;
    // Both halves are read into locals first, so a bad length does not leave the caller with a new
    // width beside an old length.
    double w = 0, l = 0;
    if (!ParsePoints(text.substr(0, cross), &w) || !ParsePoints(text.substr(cross + 1), &l))
        return false;
    *width = w;
    *length = l;
    return true;
}

// Splits "KEY=CHOICE" (see the header).
bool ParseInstalledOption(const std::string& text, std::pair<std::string, std::string>* option)
{
    if (option == nullptr)
        return false;
    // Only the first equals sign splits, so a choice may hold further ones: "A=B=C" gives "A" and
    // "B=C".
    size_t equals = text.find('=');
    // The last test refuses an empty choice: in "Key=" the sign is at 3 and the size is 4, so 3 +
    // 1 reaches the end.
    if (equals == std::string::npos || equals == 0 || equals + 1 >= text.size())
        return false;
    option->first = text.substr(0, equals);
    option->second = text.substr(equals + 1);
    return true;
}

// Reads --copies, --collate and --pages (each "" when not given) into
// settings; the reason goes into *problem when one is bad.
static void JobSettingsFromText(const std::string& copies, const std::string& collate, const std::string& pages,
                                JobSettings* settings, std::string* problem)
{
    // The three are tried in a chain, so the first bad one ends it and the rest are not parsed.
    // When all are good, *problem keeps whatever an earlier check put there.
    std::string reason;
    if (!copies.empty() && !ParseCopies(copies, &settings->copies, &reason))
        *problem = "--copies: " + reason;
    else if (!collate.empty() && !ParseCollate(collate, &settings->collate, &reason))
        *problem = "--collate: " + reason;
    else if (!pages.empty() && !ParsePageRanges(pages, &settings->pages, &reason))
        *problem = "--pages: " + reason;
}

// Fills options from argv (see the header).
bool ParseHostOptions(int argc, char** argv, HostOptions& options, int* exitCode)
{
    if (exitCode == nullptr)
        return false;
    *exitCode = 0;
    // The reset drops anything a former call left in options. The default paths must follow it,
    // and must be set before the options are declared below.
    options = HostOptions();
    options.bundlePath = DefaultBundlePath();
    options.ppdPath = DefaultPPDPath();

    CLI::App app{"pde-host: a print dialog that loads the Print Settings pane from its bundle, "
                 "builds a print session from a PPD file and plays commands on the pane.\n"
                 "Commands: " +
                     CommandList() +
                     ".\n"
                     "\"serve [--port N]\" first: play the commands that follow, then serve the dialog to a browser "
                     "on 127.0.0.1 until interrupted.\n"
                     "Without commands on a terminal the host is interactive.",
                 "pde-host"};
    // CLI11 keeps references to these strings and fills them during parse. An empty one counts as
    // not given in the checks after it.
    std::string regionText, paperSizeText, paneBoundsText, serverText, portText;
    std::string copiesText, collateText, pagesText, waitTimeoutText;
    std::vector<std::string> installedTexts;

    // capture_default_str copies the variable's present value into the help text, so bundlePath
    // must already hold its default here.
    app.add_option("--bundle", options.bundlePath, "the bundle directory")->capture_default_str();
    app.add_option("--bundles", options.bundlesDir,
                   "a folder of bundles: the printer's is the one whose PMProductsSupported names its make and\n"
                   "model; for a printer none serves, the host makes one into its cache (~/.cache/pde-host/bundles)");
    app.add_option("--ppd", options.ppdPath, "the printer's PPD file")->capture_default_str();
    app.add_option(
           "--system", options.systemVersion,
           "system version: 10.3.0 and later read the PPD through CUPS, earlier ones through the compiled-PPD library")
        ->capture_default_str();
    app.add_option("--region", regionText, "the Script Manager's region code (14: Japan)");
    app.add_option("--language", options.language,
                   "the user's language, e.g. fr, de, ja, fr_CA (default: LC_MESSAGES, LC_ALL or LANG, as libcups "
                   "reads them; C is English)");
    app.add_option("--model", options.model, "make-and-model name of the printer (default: the PPD's NickName)");
    app.add_flag("--not-postscript", options.notPostScript, "the printer has no PostScript driver");
    // A vector option would otherwise go on taking the words after its first value, and so swallow
    // the commands. This way each --installed takes exactly one value.
    app.add_option("--installed", installedTexts, "an installed option, KEY=CHOICE (repeatable)")
        ->allow_extra_args(false);
    app.add_option("--paper", options.paperName, "paper name of the page format (default: the PPD's default PageSize)");
    app.add_option("--paper-size", paperSizeText,
                   "paper size WxH in points (named after the PPD's size of those dimensions, if it has one)");
    app.add_option("--settings", options.settingsPath, "XML property list: the print settings ticket's PPD dictionary");
    app.add_option("--save-settings", options.saveSettingsPath,
                   "after a last sync to the ticket, write its PPD dictionary to this XML property list");
    app.add_flag("--scratch-settings", options.scratchSettings,
                 "with --save-settings: the file serves this run only (pde-corpus): written whole, not synced\n"
                 "to the disk");
    app.add_flag("--read-back", options.readBack,
                 "after --save-settings, a second dialog in this process takes that file as its ticket and syncs\n"
                 "its pane back to the ticket (JSON: readBack)");
    app.add_option(
        "--pane-bounds", paneBoundsText,
        "the parent user pane's bounds T,L,B,R (default 0,0,300,420, grown to hold the bundle's largest window)");
    app.add_flag("--json", options.json, "print one JSON object at the end (see docs/host-json.md)");
    app.add_flag("--check-leaks", options.checkLeaks, "report live objects after teardown");
    app.add_flag("--time-searches", options.timeSearches,
                 "give each search for the changes that clear a conflict its wall time (JSON: search.microseconds)");
    app.add_option("--printer", options.printerQueue,
                   "take the printer (PPD, model, installed options) from this CUPS queue; Print sends a job to it");
    app.add_option("--server", serverText,
                   "the CUPS server, HOST[:PORT] (default: the user's CUPS); without --printer the dialog starts on\n"
                   "its default queue");
    app.add_option("--file", options.documentPath, "the document Print sends to --printer (default: a test page)");
    app.add_flag("--wait", options.wait, "after Print sent the job, wait until it has finished");
    app.add_option("--wait-timeout", waitTimeoutText,
                   "with --wait: give up waiting after this many seconds, leaving the job as it is (default 120)");
    app.add_option("--copies", copiesText, "the dialog's number of copies, 1 to 9999 (default 1)");
    app.add_option("--collate", collateText, "with more than one copy: yes (default) for whole copies in order, or no");
    app.add_option("--pages", pagesText, "the pages to print, e.g. 1-3,7: rising, apart (default: all)");
    app.add_option("--port", portText, "with serve: the port on 127.0.0.1 (default: any free port)");
    app.add_flag("--run-server", options.runServer,
                 "serve runs to pde-corpus: read requests (JSON lines of arguments) on standard input and run\n"
                 "each in a child forked from this process, which has loaded its libraries once");
    // As a positional vector this collects the words that belong to no option, a leading "serve"
    // among them, which is taken out after parsing.
    app.add_option("commands", options.commands, "commands to play, in order");

    try {
        // CLI11 throws for --help as well as for mistakes. app.exit prints the help or the error
        // and returns the matching code, so nothing more is reported for either.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help answers 0; every mistake on the command line is bad input.
        *exitCode = app.exit(error) == 0 ? 0 : 1;
        return false;
    }

    // The values CLI11 hands over as text get their own checks.
    std::string problem;
    // The checks from here on do not return early. A later one overwrites problem, so of several
    // mistakes the last one found is the one printed.
    if (!regionText.empty()) {
        if (!ParseWholeLong(regionText, &options.region) || options.region < 0 || options.region > SHRT_MAX)
            problem = "--region: expected a region code from 0 to 32767, got \"" + regionText + "\"";
        // Region 0 is a valid code, so the number alone cannot tell whether the user gave one.
        options.regionGiven = true;
    }
    // DecideUserLanguage writes its answer into options.language, so the user's own text is copied
    // first, for languageGiven and for the error message.
    std::string givenLanguage = options.language;
    options.languageGiven = !givenLanguage.empty();
    if (!DecideUserLanguage(givenLanguage, &options.language))
        problem = "--language: expected a language such as fr, de, ja or fr_CA, got \"" + givenLanguage + "\"";
    for (const std::string& text : installedTexts) {
        std::pair<std::string, std::string> option;
        if (!ParseInstalledOption(text, &option)) {
            problem = "--installed: expected KEY=CHOICE, got \"" + text + "\"";
            // Stopping here keeps the message about the first malformed entry rather than a later
            // one.
            break;
        }
        options.installed.push_back(option);
    }
    if (!paperSizeText.empty()) {
        if (!ParsePaperSize(paperSizeText, &options.paperWidth, &options.paperLength))
            problem = "--paper-size: expected WxH, two positive numbers of points (e.g. 612x1000), got \"" +
                      paperSizeText + "\"";
        options.paperSizeGiven = true;
    }
    options.paneBoundsGiven = !paneBoundsText.empty();
    if (!paneBoundsText.empty() && !ParsePaneBounds(paneBoundsText, &options.paneBounds))
        problem = "--pane-bounds: expected T,L,B,R with top < bottom and left < right, got \"" + paneBoundsText + "\"";
    if (!serverText.empty() && !ParseServerAddress(serverText, &options.serverHost, &options.serverPort))
        problem = "--server: expected HOST, HOST:PORT or [ADDRESS]:PORT, got \"" + serverText + "\"";
    // ppdPath is never a sign of the user's choice, since it starts with a default; only the count
    // of --ppd on the command line shows that it was given. The same holds for --bundle below.
    if (!options.printerQueue.empty() && app.count("--ppd") > 0)
        problem = "--ppd and --printer both name the printer; give one";
    options.bundleGiven = app.count("--bundle") > 0;
    if (options.bundleGiven && !options.bundlesDir.empty())
        problem = "--bundle and --bundles both name the bundle; give one";
    if (!serverText.empty() && app.count("--ppd") > 0)
        problem = "--ppd and --server both name the printer; give one";
    if (options.printerQueue.empty() && serverText.empty() && (!options.documentPath.empty() || options.wait))
        problem = "--file and --wait go with --printer QUEUE or --server";
    JobSettingsFromText(copiesText, collateText, pagesText, &options.jobSettings, &problem);
    options.collateGiven = !collateText.empty();
    if (!waitTimeoutText.empty()) {
        long seconds = 0;
        if (!options.wait)
            problem = "--wait-timeout goes with --wait";
        else if (!ParseWholeLong(waitTimeoutText, &seconds) || seconds < 1 || seconds > 86400)
            problem = "--wait-timeout: expected seconds from 1 to 86400, got \"" + waitTimeoutText + "\"";
        // On a bad value seconds may be out of range, but problem is then set and the run is
        // refused. An accepted value is at most 86400, which fits an int.
        options.waitTimeoutSeconds = static_cast<int>(seconds);
    }
    // "serve" counts only as the first word and is removed, so "serve a b" leaves a and b to be
    // played. This must come before the --read-back and --port checks, which depend on
    // options.serve.
    if (!options.commands.empty() && options.commands.front() == "serve") {
        options.serve = true;
        options.commands.erase(options.commands.begin());
    }
    if (options.readBack &&
        (options.saveSettingsPath.empty() || options.serve || !options.printerQueue.empty() || !serverText.empty()))
        problem = "--read-back goes with --save-settings FILE, without serve or --printer";
    if (options.scratchSettings && options.saveSettingsPath.empty())
        problem = "--scratch-settings goes with --save-settings FILE";
    if (!portText.empty()) {
        if (!options.serve)
            problem = "--port: only with serve";
        else if (!ParseWholeLong(portText, &options.port) || options.port < 0 || options.port > 65535)
            problem = "--port: expected a port from 0 to 65535, got \"" + portText + "\"";
    }
    // Every mistake found after parsing is reported here, once, with exit code 1. On success
    // *exitCode keeps the 0 set at the top.
    if (!problem.empty()) {
        std::fprintf(stderr, "pde-host: %s\n", problem.c_str());
        *exitCode = 1;
        return false;
    }
    return true;
}
