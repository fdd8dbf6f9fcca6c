// The words of a prompt line, split as a shell splits them (libedit's tokenizer).
#include "CommandTokenizer.h"

#include <histedit.h>

CommandTokenizer::CommandTokenizer() : tokenizer_(tok_init(nullptr)) {}

CommandTokenizer::~CommandTokenizer()
{
    if (tokenizer_ != nullptr)
        tok_end(tokenizer_);
}

// The reason tok_str gives for not splitting a line, in words.
static std::string SplitError(int status)
{
    switch (status) {
    case 1:
        return "a quote (') is left open";
    case 2:
        return "a quote (\") is left open";
    case 3:
        return "the line ends with a backslash";
    default:
        return "the line cannot be split into words";
    }
}

// Splits line into words (see the header).
bool CommandTokenizer::Split(const std::string& line, std::vector<std::string>* words, std::string* error)
{
    if (words == nullptr || error == nullptr)
        return false;
    words->clear();
    error->clear();
    if (tokenizer_ == nullptr || line.find('\0') != std::string::npos) {
        *error = SplitError(-1);
        return false;
    }
    int count = 0;
    const char** argv = nullptr;
    int status = tok_str(tokenizer_, line.c_str(), &count, &argv);
    if (status == 0)
        words->assign(argv, argv + count);
    else
        *error = SplitError(status);
    // A line left open would otherwise go on into the next one.
    tok_reset(tokenizer_);
    return status == 0;
}

// Splits what is before the cursor (see the header): with the quote left
// open closed and a mark put where the cursor is, the last word is the one
// being typed, empty when the mark stands alone.
bool CommandTokenizer::SplitAtCursor(const std::string& line, size_t cursor, std::vector<std::string>* before,
                                     std::string* partial, char* quote)
{
    if (before == nullptr || partial == nullptr || quote == nullptr)
        return false;
    before->clear();
    partial->clear();
    *quote = 0;
    const std::string kMark = "\x01";
    std::string typed = line.substr(0, cursor);
    std::vector<std::string> words;
    std::string error;
    bool split = Split(typed + kMark, &words, &error);
    for (char open : {'\'', '"'}) {
        if (split)
            break;
        split = Split(typed + open + kMark, &words, &error);
        *quote = split ? open : 0;
    }
    if (!split || words.empty() || words.back().size() < kMark.size() ||
        words.back().compare(words.back().size() - kMark.size(), kMark.size(), kMark) != 0)
        return false;
    *partial = words.back().substr(0, words.back().size() - kMark.size());
    words.pop_back();
    *before = words;
    return true;
}
