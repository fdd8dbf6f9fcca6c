// The changes that clear a conflict, searched on the pane itself.
#include "SuggestionSearch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>

// libcups marks its PPD interface deprecated; the resolver lines are read through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// A key the search may change: its texts, the choice it stands on and the
// other choices it may take (enabled ones, in PPD order).
struct CandidateKey {
    std::string key;
    std::string title;
    std::string original;
    std::string defaultChoice;
    std::vector<ChoiceView> freeChoices;
    bool conflict = false;
    bool installable = false;
};

// The candidate of a row or an installed option; enabled choices other than
// the current one are free, the default (defaultChoice) first. A disabled
// row offers none.
CandidateKey CandidateOf(const RowView& row, bool installable, const std::string& defaultChoice)
{
    CandidateKey candidate;
    candidate.key = row.key;
    candidate.title = row.title;
    candidate.original = row.choice;
    candidate.defaultChoice = defaultChoice;
    candidate.conflict = row.conflict;
    candidate.installable = installable;
    for (const ChoiceView& choice : row.choices)
        if (row.enabled && choice.enabled && !choice.key.empty() && choice.key != row.choice)
            candidate.freeChoices.push_back(choice);
    std::stable_partition(candidate.freeChoices.begin(), candidate.freeChoices.end(),
                          [&](const ChoiceView& choice) { return choice.key == defaultChoice; });
    return candidate;
}

// One search over a pane: the candidates, the changes standing on the pane
// now (key -> choice, only those differing from the original), the count.
class Search
{
  public:
    Search(ResolverPane& pane, const ResolverLimits& limits) : pane_(pane), limits_(limits) {}

    // Reads the rows and installed options; false when no row is in conflict.
    bool Begin();
    // Tries the hints, then single changes, then pairs, as the header says.
    void Run(const std::vector<Suggestion>& hints);
    // Sets every changed key back to its original choice.
    void Restore()
    {
        MoveTo({});
    }
    Resolution& Result()
    {
        return result_;
    }

  private:
    using Changes = std::map<std::string, std::string>;

    bool Full() const
    {
        return result_.suggestions.size() >= limits_.maxSuggestions || result_.gaveUp;
    }
    const CandidateKey* Find(const std::string& key) const;
    bool MoveTo(const Changes& target);
    bool Try(const Changes& target);
    void Keep(const Changes& changes, bool fromHint);
    void TryHints(const std::vector<Suggestion>& hints);
    void TrySingles(bool conflictKeys);
    void TryPairs(bool bothInConflict);
    bool MayClearWith(const CandidateKey& first, const std::string& choice, const CandidateKey& second) const;
    void Rank();

    ResolverPane& pane_;
    const ResolverLimits& limits_;
    Resolution result_;
    std::vector<bool> fromHint_; // beside result_.suggestions: kept from a hint
    // Keys in conflict first (the key set last after the others), then the
    // other rows, then installed options.
    std::vector<CandidateKey> keys_;
    std::string lastSetKey_;
    Changes standing_;
    bool foundSingle_ = false;
    // The rows in conflict after each single change of a key in conflict
    // that left a conflict ("KEY\nCHOICE" -> keys).
    std::map<std::string, std::vector<std::string>> conflictsAfter_;
};

// Reads the candidates (see the class).
bool Search::Begin()
{
    result_.maxTrials = limits_.maxTrials;
    if (!pane_.AnyConflict())
        return false;
    result_.conflicted = true;
    lastSetKey_ = pane_.LastSetKey();
    std::vector<CandidateKey> others;
    for (const RowView& row : pane_.ReadRows())
        (row.conflict ? keys_ : others).push_back(CandidateOf(row, false, pane_.DefaultChoice(row.key)));
    std::stable_partition(keys_.begin(), keys_.end(), [&](const CandidateKey& key) { return key.key != lastSetKey_; });
    keys_.insert(keys_.end(), others.begin(), others.end());
    for (const RowView& option : pane_.ReadInstalledOptions())
        keys_.push_back(CandidateOf(option, true, ""));
    return true;
}

// The candidate of key, or null.
const CandidateKey* Search::Find(const std::string& key) const
{
    for (const CandidateKey& candidate : keys_)
        if (candidate.key == key)
            return &candidate;
    return nullptr;
}

// Makes the pane's changes those of target: keys target leaves out go back
// to their original choice, the others are set, the rows together in one
// SetChoices; false when a set was refused.
bool Search::MoveTo(const Changes& target)
{
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<bool> restores;
    bool done = true;
    // Takes one key to choice: an installed option at once, a row with the others.
    auto change = [&](const CandidateKey& key, const std::string& choice) {
        if (key.installable) {
            done = pane_.SetInstalledChoice(key.key, choice) && done;
            return;
        }
        rows.emplace_back(key.key, choice);
        restores.push_back(choice == key.original);
    };
    for (auto it = standing_.begin(); it != standing_.end();) {
        const CandidateKey* key = Find(it->first);
        if (target.count(it->first) == 0 && key != nullptr) {
            change(*key, key->original);
            it = standing_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& wanted : target) {
        const CandidateKey* key = Find(wanted.first);
        auto standing = standing_.find(wanted.first);
        if (key == nullptr || (standing != standing_.end() && standing->second == wanted.second))
            continue;
        change(*key, wanted.second);
        standing_[wanted.first] = wanted.second;
    }
    if (!rows.empty() && !pane_.SetChoices(rows, restores)) {
        // Which set was refused is not known: the pane is read as it stands.
        done = false;
        for (const auto& row : rows) {
            const CandidateKey* key = Find(row.first);
            if (key != nullptr && row.second != key->original)
                standing_.erase(row.first);
        }
    }
    return done;
}

// One trial: the pane takes target and is read back; true when no row is in
// conflict then. Past the bound nothing is tried and the search gives up.
bool Search::Try(const Changes& target)
{
    if (result_.trials >= limits_.maxTrials) {
        result_.gaveUp = true;
        return false;
    }
    result_.trials++;
    return MoveTo(target) && !pane_.AnyConflict();
}

// Keeps changes as a suggestion, with the texts, unless it is one already
// kept; fromHint says it came from a resolver line.
void Search::Keep(const Changes& changes, bool fromHint)
{
    Suggestion suggestion;
    for (const auto& change : changes) {
        const CandidateKey* key = Find(change.first);
        SuggestedChange made;
        made.key = change.first;
        made.choice = change.second;
        made.keyText = key->title;
        made.installable = key->installable;
        for (const ChoiceView& choice : key->freeChoices)
            if (choice.key == change.second)
                made.choiceText = choice.text;
        suggestion.push_back(made);
    }
    for (const Suggestion& kept : result_.suggestions) {
        if (kept.size() != suggestion.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < kept.size(); i++)
            same = same && kept[i].key == suggestion[i].key && kept[i].choice == suggestion[i].choice;
        if (same)
            return;
    }
    if (suggestion.size() == 1)
        foundSingle_ = true;
    result_.suggestions.push_back(suggestion);
    fromHint_.push_back(fromHint);
}

// The hints, each as one set of changes: keys the search does not know and
// changes to the standing choice are left out, as are choices not free.
void Search::TryHints(const std::vector<Suggestion>& hints)
{
    for (const Suggestion& hint : hints) {
        if (Full())
            return;
        Changes changes;
        for (const SuggestedChange& change : hint) {
            const CandidateKey* key = Find(change.key);
            if (key == nullptr)
                continue;
            for (const ChoiceView& choice : key->freeChoices)
                if (choice.key == change.choice)
                    changes[change.key] = change.choice;
        }
        if (!changes.empty() && Try(changes))
            Keep(changes, true);
    }
}

// One key changed: a round over the keys (in conflict, or the others) per
// choice, so that each key's first clearing choice comes early.
void Search::TrySingles(bool conflictKeys)
{
    size_t rounds = 0;
    for (const CandidateKey& key : keys_)
        if (key.conflict == conflictKeys)
            rounds = std::max(rounds, key.freeChoices.size());
    for (size_t round = 0; round < rounds && !Full(); round++)
        for (const CandidateKey& key : keys_) {
            if (Full())
                return;
            if (key.conflict != conflictKeys || round >= key.freeChoices.size())
                continue;
            // A row out of conflict clears none alone unless its marking
            // touches another option.
            if (!key.conflict && !key.installable && !pane_.MayClearConflictsItIsNotIn(key.key))
                continue;
            Changes changes = {{key.key, key.freeChoices[round].key}};
            if (Try(changes))
                Keep(changes, false);
            else if (key.conflict && standing_ == changes)
                conflictsAfter_[key.key + "\n" + key.freeChoices[round].key] = pane_.KeysInConflict();
        }
}

// Whether changing second as well can clear what changing first to choice
// leaves: when second's row is in conflict after that single change, or
// second may clear a conflict it is not in (or the single change was never
// tried).
bool Search::MayClearWith(const CandidateKey& first, const std::string& choice, const CandidateKey& second) const
{
    if (second.installable || pane_.MayClearConflictsItIsNotIn(second.key))
        return true;
    auto after = conflictsAfter_.find(first.key + "\n" + choice);
    if (after == conflictsAfter_.end())
        return true;
    return std::find(after->second.begin(), after->second.end(), second.key) != after->second.end();
}

// Two keys changed, both in conflict or (bothInConflict false) one of them:
// the pairs in key order, the second key's choices innermost (one set per
// trial).
void Search::TryPairs(bool bothInConflict)
{
    for (size_t i = 0; i < keys_.size() && keys_[i].conflict; i++)
        for (size_t j = i + 1; j < keys_.size(); j++) {
            if (keys_[j].conflict != bothInConflict)
                continue;
            for (const ChoiceView& first : keys_[i].freeChoices) {
                if (!MayClearWith(keys_[i], first.key, keys_[j]))
                    continue;
                for (const ChoiceView& second : keys_[j].freeChoices) {
                    if (Full())
                        return;
                    Changes changes = {{keys_[i].key, first.key}, {keys_[j].key, second.key}};
                    if (Try(changes))
                        Keep(changes, false);
                }
            }
        }
}

// The order of the header: hints, singles of the keys in conflict, of the
// others, then while no single change was found pairs of keys in conflict,
// and while none of those either, pairs of one key in conflict and another.
void Search::Run(const std::vector<Suggestion>& hints)
{
    TryHints(hints);
    TrySingles(true);
    if (!foundSingle_)
        TrySingles(false);
    if (!foundSingle_) {
        size_t before = result_.suggestions.size();
        TryPairs(true);
        if (result_.suggestions.size() == before)
            TryPairs(false);
    }
    Rank();
}

// Orders the suggestions as a person would pick them (see the header).
void Search::Rank()
{
    struct Ranked {
        std::array<size_t, 4> rank;
        size_t found;
    };
    std::vector<Ranked> order;
    for (size_t n = 0; n < result_.suggestions.size(); n++) {
        const Suggestion& suggestion = result_.suggestions[n];
        size_t changesLast = 0, awayFromDefault = 0;
        for (const SuggestedChange& change : suggestion) {
            const CandidateKey* key = Find(change.key);
            changesLast += !lastSetKey_.empty() && change.key == lastSetKey_ ? 1 : 0;
            awayFromDefault += key == nullptr || change.choice != key->defaultChoice ? 1 : 0;
        }
        order.push_back({{changesLast, fromHint_[n] ? 0u : 1u, awayFromDefault, suggestion.size()}, n});
    }
    std::stable_sort(order.begin(), order.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    std::vector<Suggestion> ranked;
    for (const Ranked& entry : order)
        ranked.push_back(result_.suggestions[entry.found]);
    result_.suggestions = ranked;
}

// The words of a cupsUIConstraints or cupsUIResolver value: "*Key Choice
// *Key" as (key, choice) pairs, choice "" where none follows the key.
std::vector<std::pair<std::string, std::string>> KeyChoicePairs(const char* value)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream words(value != nullptr ? value : "");
    std::string word;
    while (words >> word) {
        if (word[0] == '*')
            pairs.emplace_back(word.substr(1), "");
        else if (!pairs.empty() && pairs.back().second.empty())
            pairs.back().second = word;
    }
    return pairs;
}

} // namespace

// Searches the changes that clear every conflict (see the header).
Resolution SearchSuggestions(ResolverPane& pane, const std::vector<Suggestion>& hints, const ResolverLimits& limits)
{
    auto start = std::chrono::steady_clock::now();
    Search search(pane, limits);
    if (search.Begin()) {
        search.Run(hints);
        search.Restore();
    }
    Resolution result = search.Result();
    result.microseconds = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// The resolver lines that speak to the conflict as it stands (see the header).
std::vector<Suggestion> PPDResolverHints(const PrinterPPD& printer, const std::vector<RowView>& rows)
{
    std::vector<Suggestion> hints;
    if (printer.ppd == nullptr)
        return hints;
    std::map<std::string, const RowView*> byKey;
    for (const RowView& row : rows)
        byKey[row.key] = &row;
    // The constraints first: finding a resolver moves libcups's attribute cursor.
    std::vector<std::pair<std::string, std::string>> constraints;
    for (ppd_attr_t* constraint = ppdFindAttr(printer.ppd, "cupsUIConstraints", nullptr); constraint != nullptr;
         constraint = ppdFindNextAttr(printer.ppd, "cupsUIConstraints", nullptr))
        constraints.emplace_back(constraint->spec, constraint->value != nullptr ? constraint->value : "");
    for (const auto& constraint : constraints) {
        bool inConflict = false, standing = true;
        for (const auto& pair : KeyChoicePairs(constraint.second.c_str())) {
            auto row = byKey.find(pair.first);
            if (row == byKey.end())
                continue;
            inConflict = inConflict || row->second->conflict;
            standing = standing && (pair.second.empty() || row->second->choice == pair.second);
        }
        ppd_attr_t* resolver =
            inConflict && standing ? ppdFindAttr(printer.ppd, "cupsUIResolver", constraint.first.c_str()) : nullptr;
        Suggestion hint;
        for (const auto& pair : KeyChoicePairs(resolver != nullptr ? resolver->value : nullptr))
            if (!pair.second.empty())
                hint.push_back(SuggestedChange{pair.first, pair.second, "", "", false});
        if (!hint.empty())
            hints.push_back(hint);
    }
    return hints;
}

// The sentence of a suggestion (see the header).
std::string SuggestionText(const Suggestion& suggestion)
{
    std::string text;
    for (const SuggestedChange& change : suggestion) {
        text += text.empty() ? "Change " : " and change ";
        text += (change.keyText.empty() ? change.key : change.keyText) + " to " +
                (change.choiceText.empty() ? change.choice : change.choiceText);
        if (change.installable)
            text += " (Installable Options)";
    }
    return text;
}

// The suggestions as JSON (see the header).
nlohmann::json SuggestionsToJson(const std::vector<Suggestion>& suggestions)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Suggestion& suggestion : suggestions) {
        nlohmann::json changes = nlohmann::json::array();
        for (const SuggestedChange& change : suggestion)
            changes.push_back({{"key", change.key},
                               {"choice", change.choice},
                               {"texts", {{"key", change.keyText}, {"choice", change.choiceText}}},
                               {"installable", change.installable}});
        list.push_back(changes);
    }
    return list;
}

// The search as JSON (see the header).
nlohmann::json SearchToJson(const Resolution& resolution, bool withTime)
{
    nlohmann::json search = {
        {"trials", resolution.trials}, {"maxTrials", resolution.maxTrials}, {"gaveUp", resolution.gaveUp}};
    if (withTime)
        search["microseconds"] = static_cast<long>(resolution.microseconds);
    return search;
}

// The suggestions for the person (see the header).
std::string ResolutionText(const Resolution& resolution)
{
    if (!resolution.conflicted)
        return "";
    std::ostringstream text;
    if (!resolution.suggestions.empty())
        text << "Suggested changes:\n";
    for (size_t i = 0; i < resolution.suggestions.size(); i++)
        text << "  " << (i + 1) << ". " << SuggestionText(resolution.suggestions[i]) << "\n";
    if (resolution.gaveUp)
        text << "The search for changes gave up after " << resolution.trials << " trials.\n";
    else if (resolution.suggestions.empty())
        text << "No change of one or two settings clears the conflict.\n";
    return text.str();
}
