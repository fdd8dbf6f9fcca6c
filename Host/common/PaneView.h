// Reading the pane back from its controls (through the driving surface) and
// drawing it as text, the way a person reads the pane on screen.
#ifndef HOST_PANEVIEW_H
#define HOST_PANEVIEW_H

#include <Carbon/Carbon.h>

#include "PrinterPPD.h"

#include <string>
#include <vector>

// A row as built by the pane: row index j, its control (ID (0, j)) and label.
struct PaneRowRef {
    long index = 0;
    RowKey key;
    ControlRef control = nullptr;
    ControlRef label = nullptr; // the static text (0, 2000 + list position), or null
};

// What the host needs to find the pane's pieces again.
struct PaneParts {
    WindowRef window = nullptr;
    ControlRef tabControl = nullptr;
    std::vector<PaneRowRef> rows;
};

struct ChoiceView {
    std::string key;  // the PPD's choice keyword
    std::string text; // as the menu shows it (a check box: the PPD's translation)
    bool enabled = true;
};

// The other side of a row's conflict: a setting that one UIConstraints line
// forbids together with the row's choice.
struct ConflictSide {
    std::string key, choice;  // the PPD's keywords
    std::string title, text;  // as the dialog shows them: the row's title and choice, else the PPD's texts
    long tab = 0;             // the tab of its row (from 1); 0 for a key without a row
    bool installable = false; // an option of the PPD's InstallableOptions group
};

struct RowView {
    long index = 0;
    std::string key;
    std::string title; // the label's text (popup) or the check box's title
    bool popup = true;
    long value = 0;        // the control's value
    std::string choice;    // the choice keyword that value stands for
    bool conflict = false; // drawn bold italic
    bool visible = false;  // it and its ancestors visible
    bool enabled = true;
    long tab = 0;     // the tab whose user pane holds it (from 1); 0 outside any tab
    std::string help; // the help tag of its control, empty when it has none
    std::vector<ChoiceView> choices;
    // What its custom choice asks for (PrinterCustomValues.h): "custom" for a
    // custom option's values, "customSize" for PageSize's range; "" for none.
    std::string customField;
    std::string customJson;                  // that object, serialized
    std::vector<ConflictSide> conflictsWith; // drawn in conflict: what its choice conflicts with
};

struct PaneSnapshot {
    std::vector<std::string> tabTitles;
    long selectedTab = 0; // the tab control's value, from 1; 0 without a tab control
    std::vector<RowView> rows;
    bool logoPresent = false;
    bool logoVisible = false;
};

// Reads one row from its controls as they stand (its tab from tabControl,
// which may be null).
RowView ReadPaneRow(const PaneRowRef& ref, ControlRef tabControl, const PrinterPPD& printer);

// Reads every row, the tabs and the logo from the controls as they stand,
// and what each row in conflict conflicts with (PaneConflicts.h).
PaneSnapshot ReadPane(const PaneParts& parts, const PrinterPPD& printer);

// The pane drawn as text: the tabs that hold rows, the selected one in
// brackets and one holding a row in conflict after "!", then each visible
// row, its key beside its title and each choice's keyword before its text
// ("Paper Type (MediaType): … { [Plain=Plain Paper] | … }"), as set takes
// them; a conflicting row starts with "!" and shows its choice as *choice*,
// disabled choices carry "(disabled)"; then a line for each row in conflict
// on another tab, naming what it conflicts with.
std::string DrawPane(const PaneSnapshot& pane);

// True when a control's style is bold italic (the pane's conflict style).
bool IsConflictStyle(const ControlFontStyleRec& style);

#endif
