// The user's defaults: "save-defaults" writes the dialog's choices as the
// user's defaults for its queue, as lpoptions does, so that lp and the next
// dialog start from them; "reset" puts the dialog back to the printer's
// defaults.
#ifndef HOST_USERDEFAULTS_H
#define HOST_USERDEFAULTS_H

#include "DialogSteps.h"

class DialogRun;

class UserDefaults
{
  public:
    // The defaults of run's printer and queue.
    explicit UserDefaults(DialogRun& run);

    // "save-defaults": the pane's choices that differ from the printer's
    // defaults and the layout that differs from the dialog's, saved for the
    // queue (SaveQueueDefaults); the queue's other PPD and layout options
    // the user had saved are dropped. Refused without a queue.
    StepResult RunSaveDefaults(const HostCommand& command);

    // "reset": every row back to the printer's default (the queue's PPD
    // holds the queue's defaults), the choices the pane shows no row for
    // taken out of the ticket, and the layout back to the dialog's defaults.
    StepResult RunReset(const HostCommand& command);

  private:
    DialogRun& run_;
};

#endif
