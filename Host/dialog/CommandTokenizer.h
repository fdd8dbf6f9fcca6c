// The words of a line typed at the prompt, split as a shell splits them:
// blanks part words, quotes ('…' and "…") and a backslash keep blanks and
// quotes inside one. The same rule serves the lines run and the words the
// prompt completes (libedit's tokenizer).
#ifndef HOST_COMMANDTOKENIZER_H
#define HOST_COMMANDTOKENIZER_H

#include <string>
#include <vector>

struct tokenizer;

class CommandTokenizer
{
  public:
    CommandTokenizer();
    ~CommandTokenizer();
    CommandTokenizer(const CommandTokenizer&) = delete;
    CommandTokenizer& operator=(const CommandTokenizer&) = delete;

    // Splits line into *words; false with the reason in *error (a quote
    // left open, a backslash at the end).
    bool Split(const std::string& line, std::vector<std::string>* words, std::string* error);

    // Splits the part of line before cursor (a byte offset) into the whole
    // words before the one being typed (*before) and what is typed of that
    // one so far (*partial, unquoted; "" after a blank). *quote is the quote
    // left open in it ('\'' or '"'), else 0. False when the line cannot be
    // split.
    bool SplitAtCursor(const std::string& line, size_t cursor, std::vector<std::string>* before, std::string* partial,
                       char* quote);

  private:
    struct tokenizer* tokenizer_;
};

#endif
