// The host's command line: the input's lines are the arguments after the
// program name. Options are read as pde-host reads them, then the command
// words and the system version; whatever is accepted must hold the values
// each option promises.
#include "FuzzSupport.h"

#include "DialogCommands.h"
#include "HostCommandLine.h"

#include <string>
#include <vector>

// Splits the input at newlines into an argument vector and passes it through ParseHostOptions,
// whose result feeds the later stages. A refused command line ends the run early, once its exit
// status is checked. Accepted options have their ranges checked, then their command words go to
// ParseCommands and their version text to PDParseSystemVersion.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::vector<std::string> words{"pde-host"};
    std::string current;
    for (size_t i = 0; i < size; i++) {
        if (bytes[i] == '\n') {
            words.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(bytes[i]));
        }
    }
    // Input "a\n\nb" gives a, an empty word and b; a final newline adds no empty word.
    if (!current.empty())
        words.push_back(current);
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not grow or change from here on.
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    HostOptions options;
    // Starting at -1 lets the checks below show that the parser set a status on either outcome.
    int exitCode = -1;
    if (!ParseHostOptions(static_cast<int>(words.size()), argv.data(), options, &exitCode)) {
        FUZZ_CHECK(exitCode >= 0, "a stop comes with an exit status");
        return 0;
    }
    FUZZ_CHECK(exitCode == 0, "a run starts with status 0");
    const Rect& bounds = options.paneBounds;
    FUZZ_CHECK(bounds.top < bounds.bottom && bounds.left < bounds.right, "pane bounds that enclose something");
    FUZZ_CHECK(!options.regionGiven || (options.region >= 0 && options.region <= 32767), "a region code");
    FUZZ_CHECK(!options.paperSizeGiven || (options.paperWidth > 0 && options.paperWidth <= 100000 &&
                                           options.paperLength > 0 && options.paperLength <= 100000),
               "a paper size in range");
    for (const auto& installed : options.installed)
        FUZZ_CHECK(!installed.first.empty() && !installed.second.empty(), "an installed option with both sides");

    for (bool allowSession : {false, true}) {
        std::vector<HostCommand> commands;
        std::string error;
        bool parsed = ParseCommands(options.commands, allowSession, &commands, &error);
        FUZZ_CHECK(parsed == error.empty(), "a refusal exactly when a reason is given");
        size_t wordsUsed = 0;
        // A command counts as its own word plus its arguments, so one with two arguments uses
        // three.
        for (const HostCommand& command : commands)
            wordsUsed += 1 + command.args.size();
        FUZZ_CHECK(!parsed || wordsUsed == options.commands.size(), "every word belongs to one command");
    }
    // The version text may be malformed, so the result is not checked.
    SInt32 packedVersion = 0;
    PDParseSystemVersion(options.systemVersion.c_str(), &packedVersion);
    return 0;
}
