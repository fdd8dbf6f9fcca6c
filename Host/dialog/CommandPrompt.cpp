// The dialog at a terminal: a line of commands at a time.
#include "CommandPrompt.h"

#include "DialogCommands.h"
#include "TerminalText.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

CommandPrompt::CommandPrompt(DialogCommands& commands, HostReport& report) : commands_(commands), report_(report) {}

// Splits a line into words; a custom choice's values in braces
// ("{NAME=VALUE NAME=VALUE}") stay one word, as a shell's quotes keep them.
static std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) {
        if (word[0] == '{') {
            std::string more;
            while (word.back() != '}' && stream >> more)
                word += " " + more;
        }
        words.push_back(word);
    }
    return words;
}

// Reads commands from the person until "quit" or the end of input (see the header).
void CommandPrompt::Run()
{
    RecordStep(commands_.Play(HostCommand{"show", {}}), false, report_);
    std::fputs("Type a command (\"help\" lists them, \"quit\" ends).\n", stdout);
    std::string line;
    for (;;) {
        std::fputs("pde-host> ", stdout);
        std::fflush(stdout);
        if (!std::getline(std::cin, line))
            break;
        std::vector<HostCommand> commands;
        std::string error;
        if (!ParseCommands(SplitWords(line), true, &commands, &error)) {
            std::fprintf(stderr, "pde-host: %s\n", PrintableText(error).c_str());
            continue;
        }
        for (const HostCommand& command : commands) {
            if (EndsPrompt(command))
                return;
            RecordStep(commands_.Play(command), false, report_);
        }
    }
    std::fputs("\n", stdout);
}
