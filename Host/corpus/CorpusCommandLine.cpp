// The command line of pde-corpus, read with CLI11.
#include "CorpusCommandLine.h"
#include "HostFiles.h"
#include "HostPlaces.h"
#include "UserLanguage.h"
#include "VendorPPDs.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

// Reads argv into line (see the header).
bool ParseCorpusCommandLine(int argc, char** argv, CorpusCommandLine& line, int* exitCode)
{
    // Checked before anything else because each later exit reports through this pointer; with a
    // null one, line stays as the caller passed it.
    if (exitCode == nullptr)
        return false;
    *exitCode = 0;
    // Clears whatever the caller's line held, so that only the defaults below and argv decide the
    // result. The defaults must be in place before the options are declared, since
    // capture_default_str copies a field's value for the help text at the moment it is called.
    line = CorpusCommandLine();
    line.ppds.cacheFolder = vendorppds::DefaultVendorCacheFolder();
    std::string folder = RunningProgramFolder();
    // The default host is the pde-host next to the running program; when that folder is not known
    // it becomes "./pde-host", relative to the current folder.
    line.run.hostPath = (folder.empty() ? std::string(".") : folder) + "/pde-host";
    line.run.templatePath = DefaultBundlePath();

    CLI::App app{"Runs the Print Settings pane over a set of PPDs. For each PPD it makes a bundle (as pde-bundle\n"
                 "does) and runs pde-host on the CUPS path and on the compiled-PPD path, each in child processes: the\n"
                 "rows after Initialize; every menu opened, every choice set in turn, the rows set back, Print\n"
                 "pressed and the ticket saved; the ticket read back (--script short: no menus or choices). It reports "
                 "refused PPDs with libcups's\n"
                 "message, crashes, sanitizer reports, leaked platform objects, ticket entries lost or changed,\n"
                 "and where the two paths disagree. Exit status 2 when a PPD had a crash, sanitizer report, leak\n"
                 "or lost ticket entry.",
                 "pde-corpus"};
    // Each option is bound to its field by reference and parse writes straight into it, so an
    // option not given keeps the default set above.
    app.add_option("ppd", line.ppds.inputs, "PPD files or folders of them (*.ppd, *.ppd.gz)");
    app.add_flag("--vendor", line.ppds.vendor,
                 "also the PPDs of the installed driver programs openprinting-ppds and postscript-hp, one per\n"
                 "distinct file, extracted once into the cache folder");
    app.add_option("--cache", line.ppds.cacheFolder, "cache folder of the vendor PPDs")->capture_default_str();
    app.add_option("--sample", line.ppds.sample, "run only this many PPDs, chosen by a seeded shuffle (0: all)");
    app.add_option("--seed", line.ppds.seed, "seed of the sample")->capture_default_str();
    // A value outside 1 to 256, such as 0 or 257, makes parse throw and so ends in the catch
    // below.
    app.add_option("--jobs", line.run.jobs, "PPDs run at once")->capture_default_str()->check(CLI::Range(1u, 256u));
    app.add_option("--timeout", line.run.timeoutSeconds, "time limit of each child process in seconds")
        ->capture_default_str();
    app.add_option("--host", line.run.hostPath, "the pde-host to run")->capture_default_str();
    app.add_option("--from", line.run.templatePath, "the built bundle each PPD's bundle is copied from")
        ->capture_default_str();
    app.add_option("--work", line.run.workDir,
                   "folder for the bundles and settings files while they are used "
                   "(default: a new temporary folder)");
    // Bound by reference like the fields, so it has to live until parse returns; the word is
    // turned into two flags afterwards.
    std::string script = "full";
    app.add_option("--script", script,
                   "full: every menu opened and every choice set in turn before Print; short: Initialize, Print\n"
                   "and the ticket round trip only (for large sets: a full script costs a PPD with thousands\n"
                   "of UIConstraints minutes); custom: every custom option's values tried in and out of their\n"
                   "range, then set in range for the round trip")
        ->capture_default_str()
        ->check(CLI::IsMember({"full", "short", "custom"}));
    app.add_flag("--json", line.json, "print the results as one JSON object instead of the table");
    app.add_flag("--list", line.list,
                 "print the chosen PPD files (with --vendor, extracted into the cache), one a line, and run nothing");
    try {
        // CLI11 throws for --help as well as for a usage error. Its exit prints the help or the
        // message and gives the matching code, 0 for help. After a usage error line may be partly
        // filled.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        *exitCode = app.exit(failure);
        return false;
    }
    // "short" has no flag of its own: it leaves both false, and IsMember has already turned away
    // other words.
    line.run.fullScript = script == "full";
    line.run.customScript = script == "custom";
    // The children read the same environment; "" is no language, so English.
    DecideUserLanguage("", &line.run.language);
    return true;
}
