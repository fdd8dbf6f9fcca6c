// Reading the pane back from its controls and drawing it as text.
#include "PaneView.h"

#include <PlatformDriving/PlatformDriving.h>

#include "CFConversions.h"
#include "PaneConflicts.h"

#include <algorithm>
#include <sstream>

// True when a control's style is bold italic (the pane's conflict style).
bool IsConflictStyle(const ControlFontStyleRec& style)
{
    // The style field counts only when kControlUseFaceMask is set, so bits left there without the
    // flag are ignored. Both bits must be present: bold alone gives 1 where the test wants 3, and
    // is no conflict.
    return (style.flags & kControlUseFaceMask) != 0 && (style.style & (bold | italic)) == (bold | italic);
}

// The logo: an image view placed directly in the window's root view.
static void ReadLogo(WindowRef window, PaneSnapshot& pane)
{
    ControlRef root = nullptr;
    UInt16 count = 0;
    // The order matters: GetRootControl fills root before CountSubControls uses it. On a failure
    // the pane keeps its defaults, which DrawPane shows as "absent".
    if (window == nullptr || GetRootControl(window, &root) != noErr || CountSubControls(root, &count) != noErr)
        return;
    // A counter as wide as the count would wrap at its maximum and never end.
    for (UInt32 i = 1; i <= count; i++) {
        ControlRef child = nullptr;
        ControlKind kind = {0, 0};
        // Sub-controls are numbered from 1, and the cast loses nothing because i stays within
        // count, itself a UInt16.
        if (GetIndexedSubControl(root, static_cast<UInt16>(i), &child) != noErr ||
            GetControlKind(child, &kind) != noErr || kind.kind != kHIImageViewKind)
            continue;
        PDControlState state;
        // An image view without an image does not end the search; a later sibling may still be the
        // logo.
        if (PDGetControlState(child, &state) != noErr || state.image == nullptr)
            continue;
        pane.logoPresent = true;
        // Presence and visibility are kept apart so that a hidden logo can be told from a missing
        // one. The first match wins.
        pane.logoVisible = state.effectivelyVisible != 0;
        return;
    }
}

enum { kTabsSignature = 0x74616273, kTabControlNumber = 5000, kAncestorLimit = 64 }; // 'tabs'

// The tab whose user pane holds control (the pane's nib numbers tab n's
// user pane 5000 + n), or 0 when no user pane of tabControl does.
static long TabOfControl(ControlRef control, ControlRef tabControl)
{
    if (tabControl == nullptr)
        return 0;
    ControlRef child = control;
    for (int depth = 0; child != nullptr && depth < kAncestorLimit; depth++) {
        ControlRef parent = nullptr;
        if (GetSuperControl(child, &parent) != noErr || parent == nullptr)
            return 0;
        if (parent == tabControl) {
            ControlID id = {0, 0};
            if (GetControlID(child, &id) != noErr || id.signature != kTabsSignature || id.id <= kTabControlNumber)
                return 0;
            return id.id - kTabControlNumber;
        }
        child = parent;
    }
    return 0;
}

// Reads one row from its controls.
RowView ReadPaneRow(const PaneRowRef& ref, ControlRef tabControl, const PrinterPPD& printer)
{
    RowView row;
    row.index = ref.index;
    row.tab = TabOfControl(ref.control, tabControl);
    row.key = ref.key.key;
    PDControlState state;
    if (PDGetControlState(ref.control, &state) != noErr)
        return row;
    row.popup = state.menu != nullptr;
    row.value = state.value;
    row.conflict = IsConflictStyle(state.style);
    row.visible = state.effectivelyVisible != 0;
    row.enabled = state.enabled != 0;
    row.help = StringFromCF(state.help);
    const ppd_option_t* option = ref.key.option;

    if (row.popup) {
        PDControlState labelState;
        if (ref.label != nullptr && PDGetControlState(ref.label, &labelState) == noErr)
            row.title = StringFromCF(labelState.text);
        UInt32 items = CountMenuItems(state.menu);
        for (UInt32 item = 1; item <= items; item++) {
            PDMenuItemState itemState;
            ChoiceView choice;
            if (PDGetMenuItemState(state.menu, static_cast<MenuItemIndex>(item), &itemState) == noErr) {
                choice.text = StringFromCF(itemState.text);
                choice.enabled = itemState.enabled != 0;
            }
            if (option != nullptr && item <= static_cast<UInt32>(option->num_choices))
                choice.key = option->choices[item - 1].choice;
            row.choices.push_back(choice);
        }
        if (row.value >= 1 && row.value <= static_cast<long>(row.choices.size()))
            row.choice = row.choices[static_cast<size_t>(row.value - 1)].key;
    } else {
        row.title = StringFromCF(state.title);
        row.choice = row.value != 0 ? "True" : "False";
        for (int i = 0; option != nullptr && i < option->num_choices; i++)
            row.choices.push_back(ChoiceView{option->choices[i].choice,
                                             PPDTextAsUTF8(printer, option->choices[i].text, option->choices[i].choice),
                                             row.enabled});
    }
    return row;
}

// Reads every row, the tabs and the logo (see the header).
PaneSnapshot ReadPane(const PaneParts& parts, const PrinterPPD& printer)
{
    PaneSnapshot pane;
    PDControlState tabState;
    if (parts.tabControl != nullptr && PDGetControlState(parts.tabControl, &tabState) == noErr) {
        pane.selectedTab = tabState.value;
        for (SInt32 tab = 1; tab <= tabState.maximum; tab++)
            pane.tabTitles.push_back(StringFromCF(PDGetTabTitle(parts.tabControl, tab)));
    }
    for (const PaneRowRef& ref : parts.rows)
        pane.rows.push_back(ReadPaneRow(ref, parts.tabControl, printer));
    FindConflictSides(printer, pane);
    ReadLogo(parts.window, pane);
    return pane;
}

// The number of characters of a UTF-8 text, for lining up columns.
static size_t DisplayLength(const std::string& text)
{
    size_t length = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "é" is C3 A9, of which
    // only C3 counts, giving 1.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            length++;
    return length;
}

// text followed by spaces up to width characters.
static std::string Padded(const std::string& text, size_t width)
{
    size_t length = DisplayLength(text);
    // The comparison comes first because width - length is unsigned and would wrap for a text
    // longer than the column.
    return length >= width ? text : text + std::string(width - length, ' ');
}

// The text of the row's current choice, as its menu shows it.
static std::string CurrentChoiceText(const RowView& row)
{
    if (row.value >= 1 && row.value <= static_cast<long>(row.choices.size()))
        return row.choices[static_cast<size_t>(row.value - 1)].text;
    return "(none)";
}

// A line for each row in conflict that its tab does not show now: "! On
// Output: 2-Sided Printing: Short Edge conflicts with Media Size: Executive".
static std::string ConflictsElsewhereText(const PaneSnapshot& pane)
{
    std::string text;
    for (const RowView& row : pane.rows) {
        if (!row.conflict || row.visible)
            continue;
        std::string where = row.tab >= 1 && row.tab <= static_cast<long>(pane.tabTitles.size())
                                ? pane.tabTitles[static_cast<size_t>(row.tab - 1)]
                                : std::string("another tab");
        std::string choice = row.popup ? CurrentChoiceText(row) : row.choice;
        for (const ChoiceView& shown : row.choices)
            if (!row.popup && shown.key == row.choice)
                choice = shown.text;
        text += "! On " + where + ": " + row.title + ": " + choice;
        for (size_t s = 0; s < row.conflictsWith.size(); s++)
            text +=
                (s == 0 ? " conflicts with " : ", ") + row.conflictsWith[s].title + ": " + row.conflictsWith[s].text;
        text += "\n";
    }
    return text;
}

// A row's title with its key beside it, as set and open take it: "Paper
// Type (MediaType)"; the title alone when it is the key.
static std::string TitleWithKey(const RowView& row)
{
    return row.title == row.key ? row.title : row.title + " (" + row.key + ")";
}

// A choice's keyword before its text, as set takes it: "Glossy=Glossy
// Paper"; the text alone when it is the keyword.
static std::string ChoiceWithKey(const ChoiceView& choice)
{
    return choice.text == choice.key ? choice.text : choice.key + "=" + choice.text;
}

// The pane drawn as text (see the header).
std::string DrawPane(const PaneSnapshot& pane)
{
    std::ostringstream out;
    out << "Tabs:";
    if (pane.tabTitles.empty())
        out << " (no tab control)";
    const std::vector<long> empty = EmptyTabs(pane), inConflict = TabsInConflict(pane);
    for (size_t i = 0; i < pane.tabTitles.size(); i++) {
        long tab = static_cast<long>(i) + 1;
        bool selected = tab == pane.selectedTab;
        if (!selected && std::find(empty.begin(), empty.end(), tab) != empty.end())
            continue;
        bool conflict = std::find(inConflict.begin(), inConflict.end(), tab) != inConflict.end();
        out << (conflict ? " !" : "  ") << (selected ? "[" : " ") << pane.tabTitles[i] << (selected ? "]" : " ");
    }
    out << "\n";

    size_t titleWidth = 0, choiceWidth = 0;
    for (const RowView& row : pane.rows)
        if (row.visible && row.popup) {
            titleWidth = std::max(titleWidth, DisplayLength(TitleWithKey(row)));
            choiceWidth = std::max(choiceWidth, DisplayLength(CurrentChoiceText(row)) + 2);
        }
    bool anyVisible = false;
    for (const RowView& row : pane.rows) {
        if (!row.visible)
            continue;
        anyVisible = true;
        out << (row.conflict ? "! " : "  ");
        if (row.popup) {
            std::string current = CurrentChoiceText(row);
            if (row.conflict)
                current = "*" + current + "*";
            out << Padded(TitleWithKey(row) + ":", titleWidth + 2) << Padded(current, choiceWidth + 1) << "{";
            for (size_t m = 0; m < row.choices.size(); m++) {
                const ChoiceView& choice = row.choices[m];
                bool chosen = static_cast<long>(m) + 1 == row.value;
                out << (m == 0 ? " " : " | ") << (chosen ? "[" : "") << ChoiceWithKey(choice) << (chosen ? "]" : "")
                    << (choice.enabled ? "" : " (disabled)");
            }
            out << " }";
        } else {
            std::string title = row.conflict ? "*" + row.title + "*" : row.title;
            if (row.title != row.key)
                title += " (" + row.key + ")";
            out << (row.value != 0 ? "[x] " : "[ ] ") << title;
        }
        if (!row.enabled)
            out << (row.help.empty() ? " (disabled)" : " (disabled: " + row.help + ")");
        out << "\n";
    }
    if (!anyVisible)
        out << "  (no rows on this tab)\n";
    out << ConflictsElsewhereText(pane);
    out << "Logo: " << (pane.logoPresent ? (pane.logoVisible ? "shown" : "present, hidden") : "absent") << "\n";
    return out.str();
}
