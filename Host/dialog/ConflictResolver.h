// The dialog's conflict resolver: the changes that clear the pane's
// conflicts, searched on the dialog's own rows (SuggestionSearch.h), offered
// when Print is held back and made by "resolve".
#ifndef HOST_CONFLICTRESOLVER_H
#define HOST_CONFLICTRESOLVER_H

#include "DialogSteps.h"
#include "SuggestionSearch.h"

#include <string>

class Dialog;
class InstalledOptionsChanger;

class ConflictResolver
{
  public:
    // Searches on dialog; a change of an installed option goes through
    // changer. With timeSearches each search reports its wall time.
    ConflictResolver(Dialog& dialog, InstalledOptionsChanger& changer, bool timeSearches);

    // The changes that clear every conflict, tried on the pane and read
    // back, the PPD's resolver lines first; the pane stands as before
    // afterwards.
    Resolution FindSuggestions();

    // Makes one change of a suggestion as a person's command would
    // ("install" for an installed option); false with the reason in *error.
    bool ApplySuggestedChange(const SuggestedChange& change, std::string* error);

    // Adds to the step of a held-back Print the suggestions that would clear
    // its conflict (none when nothing is in conflict).
    void SuggestFor(StepResult& step);

    // "suggest": lists the changes that would clear the conflict and makes
    // none (an empty list when nothing is in conflict).
    StepResult RunSuggest(const HostCommand& command);

    // "resolve": makes the first suggestion's changes and reports them;
    // refused when nothing is in conflict or no suggestion is found.
    StepResult RunResolve(const HostCommand& command);

  private:
    Dialog& dialog_;
    InstalledOptionsChanger& changer_;
    bool timeSearches_;
};

#endif
