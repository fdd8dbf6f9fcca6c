// The dialog at a terminal: a person types commands line by line. On a
// terminal the line can be edited, earlier lines come back with the arrow
// keys (kept between runs, PromptHistory.h) and Tab completes a command's
// name, a key or a choice; words are split as a shell splits them, so that
// quotes keep a blank inside a word.
#ifndef HOST_COMMANDPROMPT_H
#define HOST_COMMANDPROMPT_H

#include "CommandTokenizer.h"
#include "PromptHistory.h"
#include "Report.h"

#include <string>
#include <vector>

class DialogCommands;

class CommandPrompt
{
  public:
    // Plays the person's commands on commands, each recorded in report;
    // their lines are kept in the user's history file.
    CommandPrompt(DialogCommands& commands, HostReport& report);

    // Shows the pane, then reads commands line by line until "quit" or the
    // end of the input: edited on a terminal, else read as they come.
    void Run();

    // The text that completes the word being typed at cursor in line, and
    // the words it could be when there is more than one (*choices); Tab
    // inserts the text and lists the choices. False when nothing fits.
    bool Complete(const std::string& line, size_t cursor, std::string* insert, std::vector<std::string>* choices);

  private:
    // Plays the commands of one line; false once one of them ends the prompt.
    bool PlayLine(const std::string& line);
    void RunWithLineEditing();
    void RunWithPlainLines();
    // Keeps line in the history and writes the history out; false when
    // the line is not kept (blank, a repeat, a secret).
    bool Remember(const std::string& line);
    // Whether a command of line gives a secret value.
    bool GivesSecret(const std::string& line);

    DialogCommands& commands_;
    HostReport& report_;
    CommandTokenizer tokenizer_;
    PromptHistory history_;
    bool historyFailed_ = false;
};

#endif
