// The dialog at a terminal: a person types commands line by line.
#ifndef HOST_COMMANDPROMPT_H
#define HOST_COMMANDPROMPT_H

#include "Report.h"

class DialogCommands;

class CommandPrompt
{
  public:
    // Plays the person's commands on commands, each recorded in report.
    CommandPrompt(DialogCommands& commands, HostReport& report);

    // Shows the pane, then reads commands line by line until "quit" or the
    // end of the input.
    void Run();

  private:
    DialogCommands& commands_;
    HostReport& report_;
};

#endif
