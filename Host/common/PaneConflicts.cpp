// Which settings a row's choice conflicts with, from the PPD's UIConstraints.
#include "PaneConflicts.h"

#include <PPDText/PPDRules.h>

#include <algorithm>
#include <strings.h>

// libcups marks its PPD interface deprecated; the constraints are read here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The choice key stands at: its row's, else the choice the PPD has marked,
// else its default; "" for a key the PPD lacks.
static std::string ChoiceNow(const PrinterPPD& printer, const PaneSnapshot& pane, const std::string& key)
{
    for (const RowView& row : pane.rows)
        if (row.key == key)
            return row.choice;
    ppd_choice_t* marked = ppdFindMarkedChoice(printer.ppd, key.c_str());
    if (marked != nullptr)
        return marked->choice;
    ppd_option_t* option = ppdFindOption(printer.ppd, key.c_str());
    return option != nullptr ? option->defchoice : "";
}

// True when a constraint's choice (empty: any choice but None, Off, False,
// as libcups reads it) names the choice held.
static bool ConstraintNames(const char* wanted, const std::string& held)
{
    if (held.empty())
        return false;
    if (wanted == nullptr || wanted[0] == '\0')
        return strcasecmp(held.c_str(), "None") != 0 && strcasecmp(held.c_str(), "Off") != 0 &&
               strcasecmp(held.c_str(), "False") != 0;
    return strcasecmp(wanted, held.c_str()) == 0;
}

// True when the option belongs to the PPD's InstallableOptions group.
static bool IsInstallableOption(const PrinterPPD& printer, const std::string& key)
{
    const ppd_group_t* group = PPDInstallableGroup(printer);
    for (int o = 0; group != nullptr && o < group->num_options; o++)
        if (key == group->options[o].keyword)
            return true;
    return false;
}

// The other side as the dialog shows it: its row's title and choice text,
// else the PPD's texts.
static ConflictSide SideNamed(const PrinterPPD& printer, const PaneSnapshot& pane, const std::string& key,
                              const std::string& choice)
{
    ConflictSide side;
    side.key = key;
    side.choice = choice;
    side.installable = IsInstallableOption(printer, key);
    for (const RowView& row : pane.rows) {
        if (row.key != key)
            continue;
        side.title = row.title;
        side.tab = row.tab;
        for (const ChoiceView& shown : row.choices)
            if (shown.key == choice)
                side.text = shown.text;
    }
    ppd_option_t* option = ppdFindOption(printer.ppd, key.c_str());
    if (side.title.empty())
        side.title = option != nullptr ? PPDTextAsUTF8(printer, option->text, option->keyword) : key;
    if (side.text.empty()) {
        ppd_choice_t* found = option != nullptr ? ppdFindChoice(option, choice.c_str()) : nullptr;
        side.text = found != nullptr ? PPDTextAsUTF8(printer, found->text, found->choice) : choice;
    }
    return side;
}

// The settings forbidden together with key at choice (see the header).
std::vector<ConflictSide> ConflictSidesOf(const PrinterPPD& printer, const PaneSnapshot& pane, const std::string& key,
                                          const std::string& choice)
{
    std::vector<ConflictSide> sides;
    if (printer.ppd == nullptr)
        return sides;
    for (int c = 0; c < printer.ppd->num_consts; c++) {
        const ppd_const_t& line = printer.ppd->consts[c];
        // The line read from either end: this key on one side, another on the other.
        for (int end = 0; end < 2; end++) {
            const char* ownKey = end == 0 ? line.option1 : line.option2;
            const char* ownChoice = end == 0 ? line.choice1 : line.choice2;
            const char* otherKey = end == 0 ? line.option2 : line.option1;
            const char* otherChoice = end == 0 ? line.choice2 : line.choice1;
            if (key != ownKey || key == otherKey || !ConstraintNames(ownChoice, choice))
                continue;
            std::string held = ChoiceNow(printer, pane, otherKey);
            if (!ConstraintNames(otherChoice, held))
                continue;
            bool known = std::any_of(sides.begin(), sides.end(), [&](const ConflictSide& side) {
                return side.key == otherKey && side.choice == held;
            });
            if (!known)
                sides.push_back(SideNamed(printer, pane, otherKey, held));
        }
    }
    return sides;
}

// Fills conflictsWith of every row in conflict (see the header).
void FindConflictSides(const PrinterPPD& printer, PaneSnapshot& pane)
{
    for (RowView& row : pane.rows)
        if (row.conflict)
            row.conflictsWith = ConflictSidesOf(printer, pane, row.key, row.choice);
}

// The tabs that hold a row in conflict (see the header).
std::vector<long> TabsInConflict(const PaneSnapshot& pane)
{
    std::vector<long> tabs;
    for (const RowView& row : pane.rows)
        if (row.conflict && row.tab > 0 && std::find(tabs.begin(), tabs.end(), row.tab) == tabs.end())
            tabs.push_back(row.tab);
    std::sort(tabs.begin(), tabs.end());
    return tabs;
}

// The tabs that hold no row (see the header).
std::vector<long> EmptyTabs(const PaneSnapshot& pane)
{
    std::vector<long> tabs;
    for (long tab = 1; tab <= static_cast<long>(pane.tabTitles.size()); tab++)
        if (std::none_of(pane.rows.begin(), pane.rows.end(), [tab](const RowView& row) { return row.tab == tab; }))
            tabs.push_back(tab);
    return tabs;
}
