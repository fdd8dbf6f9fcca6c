// A command as the dialog's commands take it, and the two shapes of a step
// that the dialog's files share: a refusal with its reason, and a step that
// went through with its text.
#ifndef HOST_DIALOG_DIALOGSTEPS_H
#define HOST_DIALOG_DIALOGSTEPS_H

#include "Report.h"

#include <string>
#include <vector>

// One command: its name and the words that follow it.
struct HostCommand {
    std::string name;
    std::vector<std::string> args;
};

// A refusal: the command did nothing, for the reason given.
StepResult Refused(const HostCommand& command, const std::string& reason);

// A step that went through, with text for the person.
StepResult Done(const HostCommand& command, const std::string& text);

#endif
