// The constraint index of a CUPS PPD: see CupsChoiceIndex.h.
#include "CupsChoiceIndex.h"
#include "CupsChoiceTable.h"

#include <strings.h>

// libcups marks its PPD interface deprecated; this file is one of its users.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// A choice that a constraint's empty choice does not stand for.
bool IsNoneChoice(const char* choice)
{
    return strcasecmp(choice, "None") == 0 || strcasecmp(choice, "Off") == 0 || strcasecmp(choice, "False") == 0;
}

// Options whose constraints libcups reads against the page size marked,
// whichever of the two they name.
bool IsPageOption(const ppd_option_t* option)
{
    return strcasecmp(option->keyword, "PageSize") == 0 || strcasecmp(option->keyword, "PageRegion") == 0;
}

// Options whose marking changes the marks of another option, or whose
// constraints libcups reads against another option's mark.
bool IsLinkedOption(const ppd_option_t* option)
{
    static const char* const linked[] = {"PageSize", "PageRegion", "InputSlot", "ManualFeed", "AP_D_InputSlot"};
    for (const char* name : linked) {
        if (strcasecmp(option->keyword, name) == 0)
            return true;
    }
    return false;
}

// Whether the partner side of a constraint holds under the PPD's marks.
bool PartnerHolds(ppd_file_t* ppd, const ppd_option_t* partner, const ppd_choice_t* partnerChoice)
{
    if (partnerChoice != NULL)
        return partnerChoice->marked != 0;
    ppd_choice_t* marked = ppdFindMarkedChoice(ppd, partner->keyword);
    return marked != NULL && !IsNoneChoice(marked->choice);
}

} // namespace

CupsChoiceIndex::CupsChoiceIndex(ppd_file_t* ppd) : m_ppd(ppd), m_whole(true)
{
    if (ppd == NULL) {
        m_whole = false;
        return;
    }
    // Constraints of more than two options come from these attributes.
    if (ppdFindAttr(ppd, "cupsUIConstraints", NULL) != NULL) {
        m_whole = false;
        return;
    }
    // The choices of each option the constraints name, found through one
    // table per option: many constraints on an option of many choices are
    // gathered in time linear in both.
    std::unordered_map<const ppd_option_t*, CupsChoiceTable> tables;
    auto findChoice = [&tables](ppd_option_t* option, const char* keyword) {
        auto table = tables.find(option);
        if (table == tables.end())
            table = tables.emplace(option, CupsChoiceTable(option)).first;
        return table->second.Find(keyword);
    };
    for (int i = 0; ppd->consts != NULL && i < ppd->num_consts; i++) {
        const ppd_const_t& constraint = ppd->consts[i];
        ppd_option_t* first = ppdFindOption(ppd, constraint.option1);
        ppd_option_t* second = ppdFindOption(ppd, constraint.option2);
        if (first == NULL || second == NULL) {
            // Never in force: one side names no option.
            continue;
        }
        ppd_choice_t* firstChoice = constraint.choice1[0] != '\0' ? findChoice(first, constraint.choice1) : NULL;
        ppd_choice_t* secondChoice = constraint.choice2[0] != '\0' ? findChoice(second, constraint.choice2) : NULL;
        bool lacking = (constraint.choice1[0] != '\0' && firstChoice == NULL) ||
                       (constraint.choice2[0] != '\0' && secondChoice == NULL);
        bool plain = first != second && !lacking && first->ui != PPD_UI_PICKMANY && second->ui != PPD_UI_PICKMANY &&
                     !IsPageOption(first) && !IsPageOption(second);
        if (!plain) {
            m_uncovered.insert(first);
            m_uncovered.insert(second);
            continue;
        }
        m_entries[first].push_back(Entry{firstChoice, second, secondChoice});
        m_entries[second].push_back(Entry{secondChoice, first, firstChoice});
    }
}

bool CupsChoiceIndex::Covers(const ppd_option_t* option) const
{
    return m_whole && option != NULL && option->ui != PPD_UI_PICKMANY && !IsLinkedOption(option) &&
           m_uncovered.count(option) == 0;
}

void CupsChoiceIndex::Answer(const ppd_option_t* option, const std::vector<const ppd_choice_t*>& choices,
                             std::vector<bool>* results) const
{
    results->assign(choices.size(), false);
    auto found = m_entries.find(option);
    if (found == m_entries.end())
        return;
    // The choices whose own constraints are in force, and whether one that
    // stands for any choice is.
    std::unordered_set<const ppd_choice_t*> named;
    bool any = false;
    for (const Entry& entry : found->second) {
        if ((entry.own == NULL && any) || (entry.own != NULL && named.count(entry.own) != 0))
            continue;
        if (!PartnerHolds(m_ppd, entry.partner, entry.partnerChoice))
            continue;
        if (entry.own == NULL)
            any = true;
        else
            named.insert(entry.own);
    }
    for (size_t i = 0; i < choices.size(); i++) {
        const ppd_choice_t* choice = choices[i];
        (*results)[i] = named.count(choice) != 0 || (any && !IsNoneChoice(choice->choice));
    }
}
