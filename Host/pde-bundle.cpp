// pde-bundle: makes a Print Settings pane bundle for the printers of the given
// PPD files, a copy of the built bundle with its Info.plist and nib made for
// them.
#include "BundleMaker.h"
#include "HostPlaces.h"
#include "UserLanguage.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <sstream>

// Turns the command line into one BundleRequest, has MakeBundle carry it out and prints what the
// resulting BundlePlan holds. The order matters: the platform's language is set before MakeBundle
// runs, because the translations libcups keeps of a PPD depend on it. Errors and warnings go to
// stderr and the summary to stdout; a bad language or a failed MakeBundle ends with status 1,
// while warnings leave the status at 0.
int main(int argc, char** argv)
{
    // A write past the file size limit fails and is reported, the old file
    // kept, rather than ending the program half way.
    std::signal(SIGXFSZ, SIG_IGN);
    BundleRequest request;
    // Set before the options are declared, since capture_default_str below copies the value held
    // at that moment into the help text as the default of --from.
    request.templatePath = DefaultBundlePath();
    std::string keyList;
    CLI::App app{"Makes a Print Settings pane bundle that serves the printers of the given PPD files: a copy of the\n"
                 "built bundle whose Info.plist lists their models (PMProductsSupported), their user-interface\n"
                 "options (PMPPDKeysSupported) and one nib window per layout (VQBundledNibFiles), and whose nib\n"
                 "has a tab per PPD group, with a row per option of the group.",
                 "pde-bundle"};
    app.add_option("ppd", request.ppdPaths, "PPD files whose printers the bundle serves")->required();
    app.add_option("-o,--output", request.outputPath, "the bundle folder to write (must not exist)")->required();
    app.add_option("--keys", keyList,
                   "comma-separated PPD keywords to list, in this order (default: every option of the PPDs in order\n"
                   "of first appearance, without installable options and PageRegion)");
    app.add_option("--from", request.templatePath, "the built bundle to copy")->capture_default_str();
    app.add_option("--logo", request.logoPath,
                   "a PNG of at most 120x40 pixels to show as the printers' logo (default: the built bundle's);\n"
                   "the bundle then takes the first PPD's Manufacturer as its name (CFBundleName)");
    app.add_option("--language", request.language,
                   "one language, e.g. fr, de, ja: a single nib whose rows hold the PPD's texts in it besides its\n"
                   "own (default: a nib for each language the bundle speaks, its .lproj folders and every language\n"
                   "the PPDs translate)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        // CLI11 throws for --help too; exit prints the help or the error and returns 0 for help,
        // nonzero for a bad command line.
        return app.exit(failure);
    }
    // A copy of what was typed, because DecideUserLanguage gets request.language to write to; the
    // test for an empty option, the error message and SetPlatformLanguage all need the text as
    // given.
    std::string given = request.language;
    request.everyLanguage = given.empty();
    if (!DecideUserLanguage(given, &request.language)) {
        std::fprintf(stderr, "pde-bundle: --language: expected a language such as fr, de, ja or fr_CA, got \"%s\"\n",
                     given.c_str());
        return 1;
    }
    // libcups keeps only the translations of the locale's language when it reads a PPD.
    SetPlatformLanguage(request.language, !given.empty());
    if (!keyList.empty()) {
        // Splits at commas only, order and spaces kept: "A,B," gives A and B, while "A,,B" gives
        // an empty key between them. Without --keys, request.keys stays empty.
        std::stringstream stream(keyList);
        std::string key;
        while (std::getline(stream, key, ','))
            request.keys.push_back(key);
    }

    BundlePlan plan;
    std::string error;
    if (!MakeBundle(request, &plan, &error)) {
        std::fprintf(stderr, "pde-bundle: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& warning : plan.warnings)
        std::fprintf(stderr, "pde-bundle: warning: %s\n", warning.c_str());
    std::printf("%s: %zu model%s, %zu key%s, %zu window%s\n", request.outputPath.c_str(), plan.models.size(),
                plan.models.size() == 1 ? "" : "s", plan.keys.size(), plan.keys.size() == 1 ? "" : "s",
                plan.windows.size(), plan.windows.size() == 1 ? "" : "s");
    for (const std::string& model : plan.models)
        std::printf("  serves \"%s\"\n", model.c_str());
    return 0;
}
