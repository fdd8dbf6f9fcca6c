// pde-corpus: runs the Print Settings pane over a set of PPDs (folders of
// PPD files, or the vendor PPDs of the installed CUPS driver programs): a
// bundle for each, both paths, a fixed script, and a summary of what broke.
#include "CorpusRun.h"
#include "VendorPPDs.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

// The folder this program lies in, where pde-host and pde-bundle are built too.
static std::string ProgramFolder()
{
    std::error_code failure;
    fs::path self = fs::read_symlink("/proc/self/exe", failure);
    return failure ? std::string(".") : self.parent_path().string();
}

// The cache folder for vendor PPDs when none is given.
static std::string DefaultCacheFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = cache != nullptr && *cache != '\0' ? fs::path(cache)
                    : home != nullptr && *home != '\0' ? fs::path(home) / ".cache"
                                                       : fs::temp_directory_path();
    return (base / "pde-corpus" / "vendor").string();
}

// Draws the progress bar on the terminal.
static void DrawProgress(const char* what, size_t done, size_t total, long findings)
{
    const int width = 30;
    int filled = total == 0 ? width : static_cast<int>(done * width / total);
    std::fprintf(stderr, "\r%s [%.*s%*s] %zu/%zu", what, filled, "==============================", width - filled, "",
                 done, total);
    if (findings >= 0)
        std::fprintf(stderr, "  findings %ld", findings);
    if (done == total)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

int main(int argc, char** argv)
{
    std::vector<std::string> inputs;
    bool vendor = false, json = false;
    std::string cacheFolder = DefaultCacheFolder();
    size_t sample = 0;
    unsigned long seed = 1;
    CorpusOptions options;
    options.hostPath = ProgramFolder() + "/pde-host";
    options.makerPath = ProgramFolder() + "/pde-bundle";
    std::string workFolder;

    CLI::App app{"Runs the Print Settings pane over a set of PPDs. For each PPD it makes a bundle with pde-bundle\n"
                 "and runs pde-host on the CUPS path and on the compiled-PPD path, each in child processes: the\n"
                 "rows after Initialize; every menu opened, every choice set in turn, the rows set back, Print\n"
                 "pressed and the ticket saved; the ticket read back (--script short: no menus or choices). It reports "
                 "refused PPDs with libcups's\n"
                 "message, crashes, sanitizer reports, leaked platform objects, ticket entries lost or changed,\n"
                 "and where the two paths disagree. Exit status 2 when a PPD had a crash, sanitizer report, leak\n"
                 "or lost ticket entry.",
                 "pde-corpus"};
    app.add_option("ppd", inputs, "PPD files or folders of them (*.ppd, *.ppd.gz)");
    app.add_flag("--vendor", vendor,
                 "also the PPDs of the installed driver programs openprinting-ppds and postscript-hp, one per\n"
                 "distinct file, extracted once into the cache folder");
    app.add_option("--cache", cacheFolder, "cache folder of the vendor PPDs")->capture_default_str();
    app.add_option("--sample", sample, "run only this many PPDs, chosen by a seeded shuffle (0: all)");
    app.add_option("--seed", seed, "seed of the sample")->capture_default_str();
    app.add_option("--jobs", options.jobs, "PPDs run at once")->capture_default_str()->check(CLI::Range(1u, 256u));
    app.add_option("--timeout", options.timeoutSeconds, "time limit of each child process in seconds")
        ->capture_default_str();
    app.add_option("--host", options.hostPath, "the pde-host to run")->capture_default_str();
    app.add_option("--maker", options.makerPath, "the pde-bundle to run")->capture_default_str();
    app.add_option("--work", workFolder,
                   "folder for the bundles and settings files while they are used "
                   "(default: a new temporary folder)");
    std::string script = "full";
    app.add_option("--script", script,
                   "full: every menu opened and every choice set in turn before Print; short: Initialize, Print\n"
                   "and the ticket round trip only (for large sets: a full script costs a PPD with thousands\n"
                   "of UIConstraints minutes)")
        ->capture_default_str()
        ->check(CLI::IsMember({"full", "short"}));
    app.add_flag("--json", json, "print the results as one JSON object instead of the table");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        return app.exit(failure);
    }
    options.fullScript = script == "full";
    bool terminal = isatty(STDERR_FILENO) != 0;

    std::vector<std::string> errors;
    std::vector<std::string> files = CollectPPDFiles(inputs, &errors);
    if (vendor) {
        std::string why;
        std::vector<vendorppds::VendorPPD> listed = vendorppds::ListVendorPPDs(&why);
        if (listed.empty()) {
            std::fprintf(stderr, "pde-corpus: --vendor: %s\n", why.c_str());
            return 1;
        }
        std::vector<vendorppds::VendorPPD> distinct = vendorppds::DistinctVendorPPDs(listed);
        std::fprintf(stderr, "pde-corpus: %zu vendor PPD entries, %zu distinct files\n", listed.size(),
                     distinct.size());
        // Only the sample is extracted: choose it from the distinct list first.
        if (sample != 0 && inputs.empty()) {
            std::vector<std::string> uris;
            for (const auto& ppd : distinct)
                uris.push_back(ppd.uri);
            std::vector<std::string> chosen = SamplePaths(uris, sample, seed);
            std::vector<vendorppds::VendorPPD> kept;
            size_t c = 0;
            for (const auto& ppd : distinct)
                if (c < chosen.size() && ppd.uri == chosen[c]) {
                    kept.push_back(ppd);
                    c++;
                }
            distinct = kept;
        }
        std::vector<std::string> cached = vendorppds::CacheVendorPPDs(
            distinct, cacheFolder, options.jobs, &errors, [terminal](size_t done, size_t total) {
                if (terminal)
                    DrawProgress("extracting", done, total, -1);
            });
        for (const std::string& path : cached)
            if (!path.empty())
                files.push_back(path);
    }
    for (const std::string& error : errors)
        std::fprintf(stderr, "pde-corpus: %s\n", error.c_str());
    files = SamplePaths(files, sample, seed);
    if (files.empty()) {
        std::fprintf(stderr, "pde-corpus: no PPD to run (give PPD files, folders or --vendor)\n");
        return 1;
    }
    for (const std::string& program : {options.hostPath, options.makerPath})
        if (access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "pde-corpus: cannot run \"%s\"\n", program.c_str());
            return 1;
        }

    bool madeWorkFolder = workFolder.empty();
    if (madeWorkFolder) {
        std::string pattern = (fs::temp_directory_path() / "pde-corpus-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("pde-corpus: mkdtemp");
            return 1;
        }
        workFolder = pattern;
    }
    options.workDir = workFolder;

    long findings = 0;
    std::vector<PPDResult> results =
        RunCorpus(files, options, [&findings, terminal](size_t done, size_t total, const PPDResult& result) {
            findings += HasFinding(result) ? 1 : 0;
            if (terminal)
                DrawProgress("running", done, total, findings);
        });
    if (madeWorkFolder) {
        std::error_code ignored;
        fs::remove_all(workFolder, ignored);
    }

    if (json)
        std::cout << CorpusToJson(results).dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    else
        std::fputs(CorpusSummaryText(results).c_str(), stdout);
    return findings == 0 ? 0 : 2;
}
