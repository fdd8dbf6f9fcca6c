// The changes that clear a conflict: the smallest sets of changes (one row
// set to another free choice, then two) that leave no row in conflict, each
// tried on the pane itself through the driving surface and read back, the
// PPD's *cupsUIResolver lines first; and the pane put back as it was.
#ifndef HOST_SUGGESTIONSEARCH_H
#define HOST_SUGGESTIONSEARCH_H

#include <nlohmann/json.hpp>

#include "PaneView.h"
#include "PrinterPPD.h"

#include <string>
#include <vector>

// One change of a suggestion: a row's key (or an installed option's) set to
// one of its choices, with the texts the pane shows for both.
struct SuggestedChange {
    std::string key;
    std::string choice;
    std::string keyText;
    std::string choiceText;
    bool installable = false; // an installed option (the PPD's InstallableOptions group), not a row
};

// A set of changes that, made together, clears every conflict.
using Suggestion = std::vector<SuggestedChange>;

// What the search drives: the pane's rows, set as a person sets them and
// read back. Installed options are offered only by a pane that can set them.
class ResolverPane
{
  public:
    virtual ~ResolverPane() = default;
    // The rows as they stand (choices with their texts and enabled state).
    virtual std::vector<RowView> ReadRows() = 0;
    // Sets the row of key to choice as the platform does once a person has
    // chosen it; false when refused.
    virtual bool SetChoice(const std::string& key, const std::string& choice) = 0;
    // Puts the row of key back to choice, its choice before the search, also
    // when that choice is disabled (a person could not choose it again).
    virtual bool RestoreChoice(const std::string& key, const std::string& choice)
    {
        return SetChoice(key, choice);
    }
    // Sets the rows of several keys (key, choice) at once, each as SetChoice
    // or, for its choice before the search, RestoreChoice would; false when
    // one was refused. By default one after another.
    virtual bool SetChoices(const std::vector<std::pair<std::string, std::string>>& changes,
                            const std::vector<bool>& restores)
    {
        bool done = true;
        for (size_t n = 0; n < changes.size(); n++)
            done = (restores[n] ? RestoreChoice(changes[n].first, changes[n].second)
                                : SetChoice(changes[n].first, changes[n].second)) &&
                   done;
        return done;
    }
    // True when some row is drawn in conflict now.
    virtual bool AnyConflict() = 0;
    // The installed options the search may change, as rows (none by default).
    virtual std::vector<RowView> ReadInstalledOptions()
    {
        return {};
    }
    // Sets an installed option; false when refused (always, by default).
    virtual bool SetInstalledChoice(const std::string& key, const std::string& choice)
    {
        (void)key;
        (void)choice;
        return false;
    }
    // The keys of the rows drawn in conflict now (by default from ReadRows).
    virtual std::vector<std::string> KeysInConflict()
    {
        std::vector<std::string> keys;
        for (const RowView& row : ReadRows())
            if (row.conflict)
                keys.push_back(row.key);
        return keys;
    }
    // True when changing the row of key can clear a conflict in which its
    // row is not drawn: always, unless the pane draws every side of every
    // conflict (libcups flags every option of a violated constraint) and
    // marking key touches no other option.
    virtual bool MayClearConflictsItIsNotIn(const std::string& key)
    {
        (void)key;
        return true;
    }
    // The key a person set last ("" for none): suggestions that keep its
    // choice come first.
    virtual std::string LastSetKey()
    {
        return "";
    }
    // The PPD's default choice of key ("" when unknown).
    virtual std::string DefaultChoice(const std::string& key)
    {
        (void)key;
        return "";
    }
};

// How far the search goes: trials of a set of changes, and suggestions kept.
struct ResolverLimits {
    long maxTrials = 2000;
    size_t maxSuggestions = 3;
};

// What a search found.
struct Resolution {
    bool conflicted = false;             // some row was in conflict when the search began
    std::vector<Suggestion> suggestions; // ranked (see SearchSuggestions)
    long trials = 0;                     // sets of changes tried on the pane
    long maxTrials = 0;                  // the bound it ran under
    bool gaveUp = false;                 // the bound was reached before the search ended
    double microseconds = 0;             // the search's wall time
};

// Searches the changes that clear every conflict of pane (each candidate set
// on the pane and read back, the pane's own test): the hints first
// (each a set of changes), then one key changed to one other enabled choice
// (the keys in conflict first, the key set last after the others, a round
// over them per choice, each key's default first; the other rows only while
// none cleared it), then two (both keys in conflict first; a key in conflict
// and another only while no such pair cleared it); it stops at
// limits.maxSuggestions suggestions of the smallest size, or at
// limits.maxTrials trials (gaveUp). A change that cannot clear a conflict
// its row is not drawn in (MayClearConflictsItIsNotIn) is not tried alone,
// nor as the second of a pair when the first change leaves its row out of
// conflict. Every row is set back afterwards. The suggestions are ranked as
// a person would pick them: those keeping the choice set last first, then a
// resolver line's, then those going to the keys' defaults, then the fewest
// changes; PPD order among equals.
Resolution SearchSuggestions(ResolverPane& pane, const std::vector<Suggestion>& hints, const ResolverLimits& limits);

// The changes of the PPD's *cupsUIResolver lines whose *cupsUIConstraints
// (of the same name) hold a key of a row in conflict and whose named choices
// are the rows' current ones, in file order (texts left empty).
std::vector<Suggestion> PPDResolverHints(const PrinterPPD& printer, const std::vector<RowView>& rows);

// "Change Output Bin to Automatically Select", two changes joined by " and ";
// an installed option's change ends with " (Installable Options)".
std::string SuggestionText(const Suggestion& suggestion);

// The suggestions as JSON: [[{key, choice, texts: {key, choice}, installable}]].
nlohmann::json SuggestionsToJson(const std::vector<Suggestion>& suggestions);

// The search as JSON: {trials, maxTrials, gaveUp}, and microseconds with withTime.
nlohmann::json SearchToJson(const Resolution& resolution, bool withTime);

// The suggestions for the person, numbered, and a line when the search gave
// up or found none; "" when nothing was in conflict.
std::string ResolutionText(const Resolution& resolution);

#endif
