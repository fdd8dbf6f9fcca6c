// The dialog at a terminal: a line of commands at a time, edited with
// libedit when both ends are a terminal.
#include "CommandPrompt.h"

#include "DialogCommands.h"
#include "TerminalText.h"

#include <histedit.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

namespace
{

// Joins a custom choice's values in braces ("{NAME=VALUE NAME=VALUE}")
// into one word, as a shell's quotes would keep them.
std::vector<std::string> JoinBracedWords(const std::vector<std::string>& split)
{
    std::vector<std::string> words;
    for (size_t i = 0; i < split.size(); i++) {
        std::string word = split[i];
        if (!word.empty() && word.front() == '{')
            while (word.back() != '}' && i + 1 < split.size())
                word += " " + split[++i];
        words.push_back(word);
    }
    return words;
}

const char kPromptText[] = "pde-host> ";

// The prompt libedit shows.
char* PromptText(EditLine*)
{
    return const_cast<char*>(kPromptText);
}

// The text of completion as typed into a word: with the quote left open,
// as it is inside that quote; else each blank, quote and backslash behind
// a backslash.
std::string TypedForm(const std::string& text, char quote)
{
    std::string typed;
    for (char c : text) {
        bool special = quote == '"' ? (c == '"' || c == '\\')
                                    : (quote == 0 && std::string(" \t\n'\"\\").find(c) != std::string::npos);
        if (special)
            typed += '\\';
        typed += c;
    }
    return typed;
}

// The longest start that every one of words shares.
std::string SharedStart(const std::vector<std::string>& words)
{
    std::string shared = words.empty() ? std::string() : words.front();
    for (const std::string& word : words) {
        size_t n = 0;
        while (n < shared.size() && n < word.size() && shared[n] == word[n])
            n++;
        shared.resize(n);
    }
    return shared;
}

// Tab: completes the word at the cursor, or lists what it could be.
unsigned char CompleteAtCursor(EditLine* editor, wint_t)
{
    CommandPrompt* prompt = nullptr;
    if (el_get(editor, EL_CLIENTDATA, &prompt) != 0 || prompt == nullptr)
        return CC_ERROR;
    const LineInfo* info = el_line(editor);
    std::string line(info->buffer, static_cast<size_t>(info->lastchar - info->buffer));
    std::string insert;
    std::vector<std::string> choices;
    if (!prompt->Complete(line, static_cast<size_t>(info->cursor - info->buffer), &insert, &choices))
        return CC_ERROR;
    if (!insert.empty() && el_insertstr(editor, insert.c_str()) != 0)
        return CC_ERROR;
    if (choices.size() <= 1)
        return CC_REFRESH;
    std::string list = "\n";
    for (const std::string& choice : choices)
        list += "  " + PrintableText(choice);
    std::fprintf(stdout, "%s\n", list.c_str());
    return CC_REDISPLAY;
}

} // namespace

CommandPrompt::CommandPrompt(DialogCommands& commands, HostReport& report)
    : commands_(commands), report_(report), history_(PromptHistory::UserHistoryPath())
{
}

// Completes the word at the cursor (see the header): one fitting word is
// typed whole with a blank after it (and its quote closed); several give
// what they share.
bool CommandPrompt::Complete(const std::string& line, size_t cursor, std::string* insert,
                             std::vector<std::string>* choices)
{
    if (insert == nullptr || choices == nullptr)
        return false;
    insert->clear();
    choices->clear();
    std::vector<std::string> before;
    std::string partial;
    char quote = 0;
    if (!tokenizer_.SplitAtCursor(line, cursor, &before, &partial, &quote))
        return false;
    *choices = commands_.Completions(before, partial);
    if (choices->empty())
        return false;
    if (choices->size() == 1) {
        *insert = TypedForm(choices->front().substr(partial.size()), quote);
        if (quote != 0)
            *insert += quote;
        *insert += " ";
        return true;
    }
    *insert = TypedForm(SharedStart(*choices).substr(partial.size()), quote);
    return true;
}

// Plays the commands of one line (see the header).
bool CommandPrompt::PlayLine(const std::string& line)
{
    std::vector<std::string> words;
    std::vector<HostCommand> commands;
    std::string error;
    bool split = tokenizer_.Split(line, &words, &error);
    if (split)
        words = JoinBracedWords(words);
    if (!split || !ParseCommands(words, true, &commands, &error)) {
        std::fprintf(stderr, "pde-host: %s\n", PrintableText(error).c_str());
        return true;
    }
    for (const HostCommand& command : commands) {
        if (EndsPrompt(command))
            return false;
        RecordStep(commands_.Play(command), false, report_);
    }
    return true;
}

// Whether a command of line gives a secret value (a password or passcode
// of a custom choice), which no history keeps.
bool CommandPrompt::GivesSecret(const std::string& line)
{
    std::vector<std::string> words;
    std::vector<HostCommand> commands;
    std::string error;
    if (!tokenizer_.Split(line, &words, &error) || !ParseCommands(JoinBracedWords(words), true, &commands, &error))
        return false;
    for (const HostCommand& command : commands)
        if (commands_.SetsSecret(command))
            return true;
    return false;
}

// Keeps line in the history (see the header); a history that cannot be
// read or written is said once, and the prompt goes on without keeping it.
bool CommandPrompt::Remember(const std::string& line)
{
    if (GivesSecret(line) || !history_.Add(line))
        return false;
    std::string error;
    if (!historyFailed_ && !history_.Save(&error)) {
        historyFailed_ = true;
        std::fprintf(stderr, "pde-host: the typed lines are not kept: %s\n", PrintableText(error).c_str());
    }
    return true;
}

// Reads commands from the person until "quit" or the end of input (see the header).
void CommandPrompt::Run()
{
    RecordStep(commands_.Play(HostCommand{"show", {}}), false, report_);
    std::fputs("Type a command (\"help\" lists them, Tab completes, \"quit\" ends).\n", stdout);
    if (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0)
        RunWithLineEditing();
    else
        RunWithPlainLines();
    std::fputs("\n", stdout);
}

// Lines read as they come, without editing.
void CommandPrompt::RunWithPlainLines()
{
    std::string line;
    for (;;) {
        std::fputs(kPromptText, stdout);
        std::fflush(stdout);
        if (!std::getline(std::cin, line) || !PlayLine(line))
            return;
    }
}

// Lines edited with libedit (emacs keys), the history loaded first and
// each line kept as it is entered.
void CommandPrompt::RunWithLineEditing()
{
    std::string error;
    if (!history_.Load(&error)) {
        historyFailed_ = true;
        std::fprintf(stderr, "pde-host: the typed lines of earlier runs are not read: %s\n",
                     PrintableText(error).c_str());
    }
    // libedit reads the terminal's characters in the locale's encoding (UTF-8).
    std::string oldLocale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    EditLine* editor = el_init("pde-host", stdin, stdout, stderr);
    History* lines = history_init();
    if (editor == nullptr || lines == nullptr) {
        if (editor != nullptr)
            el_end(editor);
        if (lines != nullptr)
            history_end(lines);
        std::setlocale(LC_CTYPE, oldLocale.c_str());
        RunWithPlainLines();
        return;
    }
    HistEvent event;
    history(lines, &event, H_SETSIZE, static_cast<int>(PromptHistory::kLimit));
    for (const std::string& line : history_.Lines())
        history(lines, &event, H_ENTER, line.c_str());
    el_set(editor, EL_CLIENTDATA, this);
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_SIGNAL, 1);
    el_set(editor, EL_PROMPT, PromptText);
    el_set(editor, EL_HIST, history, lines);
    // Named through the wide call, which keeps the texts given rather than
    // copies that el_end would not free.
    el_wset(editor, EL_ADDFN, L"pde-complete", L"complete a command, key or choice", CompleteAtCursor);
    el_set(editor, EL_BIND, "^I", "pde-complete", nullptr);
    for (;;) {
        int count = 0;
        const char* typed = el_gets(editor, &count);
        if (typed == nullptr || count <= 0)
            break;
        std::string line(typed, static_cast<size_t>(count));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (Remember(line))
            history(lines, &event, H_ENTER, line.c_str());
        if (!PlayLine(line))
            break;
    }
    el_end(editor);
    history_end(lines);
    std::setlocale(LC_CTYPE, oldLocale.c_str());
}
