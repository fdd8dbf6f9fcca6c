// The two shapes of a command's step.
#include "DialogSteps.h"

// A refusal (see the header).
StepResult Refused(const HostCommand& command, const std::string& reason)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    step.ok = false;
    step.message = reason;
    return step;
}

// A step that went through (see the header).
StepResult Done(const HostCommand& command, const std::string& text)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    step.text = text;
    return step;
}
