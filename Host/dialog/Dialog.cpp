// The print dialog: window, entry points in order, and the person's commands.
#include "Dialog.h"

#include <PPDText/PPDRules.h>
#include <PlatformDriving/PlatformDriving.h>

#include "CFConversions.h"
#include "DialogSteps.h"
#include "PaneConflicts.h"

#include <algorithm>
#include <map>
#include <sstream>

enum {
    kHostPaneSignature = 0x70646568, // 'pdeh': the parent user pane's ID signature
    kTabsSignature = 0x74616273,     // 'tabs'
    kTabControlNumber = 5000,
    kRowLabelBase = 2000,
    kRowIDLimit = 1000 // rows carry IDs (0, j) below this; the nib's own start at 1000
};

Dialog::Dialog(LoadedPane& pane, HostSession& session, PrinterPPD& printer)
    : pane_(pane), session_(session), printer_(printer)
{
}

Dialog::~Dialog()
{
    Terminate();
    DisposeDialogWindow();
}

// The PDE interface's table, or null when the pane is not loaded.
const PlugInIntfVTable* Dialog::Table() const
{
    return pane_.pde != nullptr ? pane_.pde->vtable : nullptr;
}

// The print dialog's title in a language, as the system's own dialog words
// it; English for a language without one here.
static CFStringRef DialogTitle(const std::string& language)
{
    static const struct {
        const char* language;
        CFStringRef title;
    } kTitles[] = {{"fr", CFSTR("Imprimer")}, {"de", CFSTR("Drucken")}, {"ja", CFSTR("プリント")}};
    std::string base = language.substr(0, language.find('_'));
    for (const auto& entry : kTitles)
        if (base == entry.language)
            return entry.title;
    return CFSTR("Print");
}

// Makes the dialog window and its parent user pane (see the header).
bool Dialog::CreateWindow(const Rect& paneBounds, const std::string& language, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    DisposeDialogWindow();
    Rect content = {0, 0, static_cast<SInt16>(std::max<int>(paneBounds.bottom, 0) + 20),
                    static_cast<SInt16>(std::max<int>(paneBounds.right, 0) + 20)};
    OSStatus status = CreateNewWindow(
        kMovableModalWindowClass, kWindowStandardHandlerAttribute | kWindowCompositingAttribute, &content, &window_);
    if (status == noErr)
        status = SetWindowTitleWithCFString(window_, DialogTitle(language));
    if (status == noErr)
        status = CreateUserPaneControl(window_, &paneBounds, 0, &parentPane_);
    if (status == noErr) {
        ControlID id = {kHostPaneSignature, 1};
        status = SetControlID(parentPane_, &id);
    }
    if (status != noErr) {
        *error = "cannot make the dialog window (status " + std::to_string(status) + ")";
        DisposeDialogWindow();
        return false;
    }
    parts_.window = window_;
    return true;
}

// Calls Prologue (see the header).
PrologueRecord Dialog::RunPrologue(SInt32 packedVersion)
{
    PrologueRecord record;
    const PlugInIntfVTable* table = Table();
    if (table == nullptr || table->Prologue == nullptr)
        return record;
    OSType creator = 0;
    CFStringRef kind = nullptr, title = nullptr;
    UInt32 maxH = 0, maxV = 0;
    record.ran = true;
    record.status = table->Prologue(&context_, &creator, &kind, &title, &maxH, &maxV);
    if (record.status != noErr)
        context_ = nullptr;
    record.creator = FourCharCodeText(creator);
    record.kind = StringFromCF(kind);
    record.title = StringFromCF(title); // the context keeps the title; nothing to release
    record.maxH = maxH;
    record.maxV = maxV;
    record.cupsOK = IsPPDReadThroughCups(packedVersion);
    cupsPath_ = record.cupsOK;
    return record;
}

// Calls Initialize and Open, then finds the rows (see the header).
OSStatus Dialog::RunInitialize()
{
    const PlugInIntfVTable* table = Table();
    if (table == nullptr || context_ == nullptr || table->Initialize == nullptr)
        return paramErr;
    PMPDEFlags flags = 0;
    initialized_ = true;
    OSStatus status = table->Initialize(context_, &flags, nullptr, parentPane_, session_.session);
    if (status != noErr)
        return status;
    if (table->Open != nullptr) {
        table->Open(context_);
        opened_ = true;
    }
    FindRows();
    return status;
}

// Collects the controls with IDs (0, j), j below kRowIDLimit, inside control.
static void CollectRowControls(ControlRef control, std::map<SInt32, ControlRef>& rows, int depth)
{
    UInt16 count = 0;
    if (depth > 64 || CountSubControls(control, &count) != noErr)
        return;
    // A counter as wide as the count would wrap at its maximum and never end.
    for (UInt32 i = 1; i <= count; i++) {
        ControlRef child = nullptr;
        if (GetIndexedSubControl(control, static_cast<UInt16>(i), &child) != noErr || child == nullptr)
            continue;
        ControlID id = {0, 0};
        if (GetControlID(child, &id) == noErr && id.signature == 0 && id.id >= 0 && id.id < kRowIDLimit &&
            rows.find(id.id) == rows.end())
            rows[id.id] = child;
        CollectRowControls(child, rows, depth + 1);
    }
}

// Why the pane can have built no row for key: its choices do not fit a popup,
// or its control is missing from the pane's window.
static std::string MissingRowReason(const RowKey& key)
{
    std::vector<std::string> tooMany = TooManyChoicesTexts({key});
    if (!tooMany.empty())
        return tooMany.front();
    return key.key + " has no row (the pane's window lacks its control, or the row could not be built)";
}

// Finds the tab control and the rows: row j is the control (0, j) in the
// parent pane, for the j-th key of the bundle's list that the PPD offers; a
// key without a control (0, j) has no row and is named in the row warning.
void Dialog::FindRows()
{
    parts_.rows.clear();
    rowWarning_.clear();
    ControlID tabID = {kTabsSignature, kTabControlNumber};
    if (GetControlByID(window_, &tabID, &parts_.tabControl) != noErr)
        parts_.tabControl = nullptr;

    CFTypeRef keyList = CFBundleGetValueForInfoDictionaryKey(PaneBundle(pane_), CFSTR("PMPPDKeysSupported"));
    std::vector<RowKey> keys = keyList != nullptr && CFGetTypeID(keyList) == CFArrayGetTypeID()
                                   ? RowKeysFromPPD(printer_, static_cast<CFArrayRef>(keyList))
                                   : std::vector<RowKey>();
    std::map<SInt32, ControlRef> controls;
    CollectRowControls(parentPane_, controls, 0);

    std::vector<std::string> problems;
    for (size_t j = 0; j < keys.size(); j++) {
        auto found = controls.find(static_cast<SInt32>(j));
        if (found == controls.end()) {
            problems.push_back(MissingRowReason(keys[j]));
            continue;
        }
        PaneRowRef row;
        row.index = static_cast<long>(j);
        row.key = keys[j];
        row.control = found->second;
        ControlID labelID = {0, static_cast<SInt32>(kRowLabelBase + keys[j].listPosition)};
        if (GetControlByID(window_, &labelID, &row.label) != noErr)
            row.label = nullptr;
        parts_.rows.push_back(row);
        controls.erase(found);
    }
    if (!controls.empty())
        problems.push_back("the pane built " + std::to_string(controls.size()) +
                           " rows past the PPD's keys of the bundle's list; they are not shown");
    for (const std::string& problem : problems)
        rowWarning_ += (rowWarning_.empty() ? "" : "; ") + problem;
}

// The first row of key, or null.
const PaneRowRef* Dialog::FindRow(const std::string& key) const
{
    for (const PaneRowRef& row : parts_.rows)
        if (row.key.key == key)
            return &row;
    return nullptr;
}

// Reads the row of key (see the header).
bool Dialog::ReadRow(const std::string& key, RowView* row) const
{
    const PaneRowRef* ref = FindRow(key);
    if (ref == nullptr || row == nullptr)
        return false;
    *row = ReadPaneRow(*ref, parts_.tabControl, printer_);
    return true;
}

// The PPD option of key's row (see the header).
const ppd_option_t* Dialog::RowOption(const std::string& key) const
{
    const PaneRowRef* ref = FindRow(key);
    return ref != nullptr ? ref->key.option : nullptr;
}

// Hides the row of key (see the header).
bool Dialog::HideRow(const std::string& key)
{
    const PaneRowRef* ref = FindRow(key);
    if (ref == nullptr)
        return false;
    if (ref->label != nullptr)
        SetControlVisibility(ref->label, false, false);
    SetControlVisibility(ref->control, false, false);
    return true;
}

// The pane as it stands.
PaneSnapshot Dialog::Snapshot() const
{
    return ReadPane(parts_, printer_);
}

// "show": the pane drawn as text.
StepResult Dialog::RunShow(const HostCommand& command)
{
    PaneSnapshot pane = Snapshot();
    StepResult step = Done(command, DrawPane(pane));
    step.detail["view"] = step.text;
    return step;
}

// The tab selected now (see the header).
long Dialog::SelectedTab() const
{
    return parts_.tabControl != nullptr ? GetControl32BitValue(parts_.tabControl) : 0;
}

// Selects tab again as a person's click would (see the header).
void Dialog::SelectTabAgain(long tab)
{
    if (parts_.tabControl != nullptr && tab != GetControl32BitValue(parts_.tabControl) && tab >= 1 &&
        tab <= GetControl32BitMaximum(parts_.tabControl))
        PDClickControl(parts_.tabControl, static_cast<SInt32>(tab));
}

// The keys that have rows, for messages.
static std::string RowKeyList(const std::vector<PaneRowRef>& rows)
{
    std::string list;
    for (const PaneRowRef& row : rows)
        list += (list.empty() ? "" : ", ") + row.key.key;
    return list.empty() ? "none" : list;
}

// Nothing to look at while a menu is open for a choice.
static void IgnoreOpenMenu(MenuRef, void*) {}

// Sets the row of key to choice as a person would: chooses the item of a
// popup, or clicks a check box whose state differs. False with the reason in
// *error for what a person could not do on screen.
bool Dialog::SetRowChoice(const std::string& key, const std::string& choice, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    const PaneRowRef* row = FindRow(key);
    if (row == nullptr) {
        *error = "the pane has no row for \"" + key + "\" (rows: " + RowKeyList(parts_.rows) + ")";
        return false;
    }
    PDControlState state;
    if (PDGetControlState(row->control, &state) != noErr) {
        *error = "the row of " + key + " cannot be read";
        return false;
    }
    if (!state.enabled) {
        *error = "the row of " + key + " is disabled";
        return false;
    }

    if (state.menu != nullptr) {
        int index = PPDChoiceIndex(row->key.option, choice);
        if (index < 0) {
            *error = key + " has no choice \"" + choice + "\" (choices: " + PPDChoiceList(row->key.option) + ")";
            return false;
        }
        MenuItemIndex item = static_cast<MenuItemIndex>(index + 1);
        PDMenuItemState itemState;
        if (PDGetMenuItemState(state.menu, item, &itemState) != noErr) {
            *error = "the menu of " + key + " has no item " + std::to_string(item);
            return false;
        }
        if (!itemState.enabled) {
            *error = "choice \"" + choice + "\" of " + key + " is disabled (ruled out by the installed options)";
            return false;
        }
        OSStatus status = PDChoosePopupItem(row->control, item, IgnoreOpenMenu, nullptr);
        if (status != noErr) {
            *error = "choosing item " + std::to_string(item) + " of " + key + " failed (status " +
                     std::to_string(status) + ")";
            return false;
        }
        return true;
    }
    if (choice != "True" && choice != "False") {
        *error = key + " is a check box: its choice is True or False, not \"" + choice + "\"";
        return false;
    }
    bool wanted = choice == "True";
    if ((state.value != 0) != wanted) {
        OSStatus status = PDClickControl(row->control, 0);
        if (status != noErr) {
            *error = "clicking the check box of " + key + " failed (status " + std::to_string(status) + ")";
            return false;
        }
    }
    return true;
}

// Sets the row of key to choice by its value and a hit (see the header); a
// check box as SetRowChoice sets it.
bool Dialog::SetRowValue(const std::string& key, const std::string& choice, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    const PaneRowRef* row = FindRow(key);
    if (row == nullptr || GetControlPopupMenuHandle(row->control) == nullptr)
        return SetRowChoice(key, choice, error);
    int index = PPDChoiceIndex(row->key.option, choice);
    if (index < 0) {
        *error = key + " has no choice \"" + choice + "\"";
        return false;
    }
    SetControl32BitValue(row->control, index + 1);
    OSStatus status = PDClickControl(row->control, 0);
    if (status != noErr) {
        *error = "the hit on the row of " + key + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// Sets several rows by their values and hits the last one only (see the
// header).
bool Dialog::SetRowValues(const std::vector<std::pair<std::string, std::string>>& changes, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    for (size_t n = 0; n < changes.size(); n++) {
        const std::string& key = changes[n].first;
        const std::string& choice = changes[n].second;
        const PaneRowRef* row = FindRow(key);
        bool popup = row != nullptr && GetControlPopupMenuHandle(row->control) != nullptr;
        int index = popup ? PPDChoiceIndex(row->key.option, choice) : -1;
        if (row == nullptr || (popup && index < 0) || (!popup && choice != "True" && choice != "False")) {
            *error = "the pane has no choice \"" + choice + "\" for " + key;
            return false;
        }
        // A check box's click turns it to the other state: it is set to the
        // state before the one wanted, then clicked.
        bool last = n + 1 == changes.size();
        SInt32 value = popup ? index + 1 : (choice == "True") != last ? 1 : 0;
        SetControl32BitValue(row->control, value);
        if (!last)
            continue;
        OSStatus status = PDClickControl(row->control, 0);
        if (status != noErr) {
            *error = "the hit on the row of " + key + " failed (status " + std::to_string(status) + ")";
            return false;
        }
    }
    return true;
}

// True when some row's control is drawn in the conflict style, read from the
// controls alone (no menu text is read).
bool Dialog::AnyRowInConflict() const
{
    for (const PaneRowRef& row : parts_.rows) {
        PDControlState state;
        if (PDGetControlState(row.control, &state) == noErr && IsConflictStyle(state.style))
            return true;
    }
    return false;
}

// Gives the row of key the values of a custom choice ("Custom.VALUE",
// "{NAME=VALUE ...}", PageSize's "Custom.WIDTHxLENGTH") as the dialog's sheet
// hands them to the pane: checked against the PPD first, then through the
// print settings ticket (the pane's choices synced out, the values put in,
// synced back). False with the reason in *error, nothing changed, when the
// values or the row refuse them.
bool Dialog::SetCustomChoice(const std::string& key, const std::string& choice, std::string* error)
{
    const PaneRowRef* row = FindRow(key);
    if (row == nullptr) {
        *error = "the pane has no row for \"" + key + "\" (rows: " + RowKeyList(parts_.rows) + ")";
        return false;
    }
    PPDCustomOption option;
    if (key == "PageSize") {
        if (!CheckPrinterCustomSize(printer_, choice, error))
            return false;
    } else if (!FindPrinterCustomOption(printer_, key, &option)) {
        *error = key + " takes no values of its own (choices: " + PPDChoiceList(row->key.option) + ")";
        return false;
    } else {
        std::vector<std::string> values;
        std::vector<bool> given;
        if (!ParsePPDCustomKeyword(option, choice, &values, &given, error))
            return false;
    }
    PDControlState state;
    int index = PPDChoiceIndex(row->key.option, "Custom");
    PDMenuItemState item;
    if (index < 0 || PDGetControlState(row->control, &state) != noErr || !state.enabled || state.menu == nullptr ||
        PDGetMenuItemState(state.menu, static_cast<MenuItemIndex>(index + 1), &item) != noErr || !item.enabled) {
        *error =
            "the custom choice of " + key + " cannot be chosen now (disabled, or ruled out by the installed options)";
        return false;
    }
    CFMutableDictionaryRef ticket = SessionPPDDictionary(session_);
    ScopedCF<CFStringRef> keyString(CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8));
    ScopedCF<CFStringRef> value(CFStringCreateWithCString(kCFAllocatorDefault, choice.c_str(), kCFStringEncodingUTF8));
    if (ticket == nullptr || keyString.Get() == nullptr || value.Get() == nullptr || Sync(0) != noErr) {
        *error = "the values of " + key + " cannot be handed to the pane (the ticket's Sync failed)";
        return false;
    }
    CFDictionarySetValue(ticket, keyString.Get(), value.Get());
    OSStatus status = Sync(1);
    if (status != noErr || GetControl32BitValue(row->control) != index + 1) {
        *error = "the pane did not take the values of " + key + " (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// The command as it may be shown: a secret value of "set" masked.
HostCommand Dialog::ShownCommand(const HostCommand& command) const
{
    HostCommand shown = command;
    if (shown.name == "set" && shown.args.size() == 2)
        shown.args[1] = ShownChoice(printer_, shown.args[0], shown.args[1]);
    return shown;
}

// The keys of the rows drawn in conflict now, in row order.
std::vector<std::string> Dialog::RowsInConflict() const
{
    std::vector<std::string> keys;
    for (const PaneRowRef& row : parts_.rows) {
        PDControlState state;
        if (PDGetControlState(row.control, &state) == noErr && IsConflictStyle(state.style))
            keys.push_back(row.key.key);
    }
    return keys;
}

// "set KEY CHOICE": sets the row as a person would (SetRowChoice; a custom
// choice's values through SetCustomChoice) and reports the row and the rows
// in conflict afterwards. A secret value is never shown.
StepResult Dialog::RunSet(const HostCommand& command)
{
    const std::string& key = command.args[0];
    const std::string& choice = command.args[1];
    HostCommand shown = ShownCommand(command);
    std::string error;
    bool custom = IsPPDCustomKeyword(choice.c_str()) && PPDChoiceIndex(FindRowOption(key), choice) < 0;
    if (!(custom ? SetCustomChoice(key, choice, &error) : SetRowChoice(key, choice, &error)))
        return Refused(shown, error);
    lastSetKey_ = key;
    const PaneRowRef* row = FindRow(key);

    // The snapshot lists the rows in the order of parts_.rows.
    PaneSnapshot pane = Snapshot();
    const RowView& after = pane.rows[static_cast<size_t>(row - parts_.rows.data())];
    std::string choiceText = custom ? shown.args[1] : after.choice;
    StepResult step = Done(shown, key + ": " + choiceText + (after.conflict ? " (in conflict)" : "") + "\n");
    step.detail["row"] = after.index;
    step.detail["value"] = after.value;
    step.detail["choice"] = after.choice;
    if (custom)
        step.detail["values"] = shown.args[1];
    step.detail["conflict"] = after.conflict;
    nlohmann::json conflicts = nlohmann::json::array();
    for (const RowView& other : pane.rows)
        if (other.conflict)
            conflicts.push_back(other.key);
    step.detail["conflicts"] = conflicts;
    return step;
}

// The rows of after whose choice differs from the same key's in before (see
// the header).
nlohmann::json RowsChangedBetween(const PaneSnapshot& before, const PaneSnapshot& after, std::string* text,
                                  nlohmann::json* conflicts)
{
    nlohmann::json changed = nlohmann::json::array();
    if (text == nullptr || conflicts == nullptr)
        return changed;
    for (const RowView& row : after.rows) {
        if (row.conflict)
            conflicts->push_back(row.key);
        auto old = std::find_if(before.rows.begin(), before.rows.end(),
                                [&row](const RowView& earlier) { return earlier.key == row.key; });
        if (old == before.rows.end() || old->choice == row.choice)
            continue;
        changed.push_back({{"key", row.key}, {"before", old->choice}, {"after", row.choice}});
        *text += "  " + row.key + ": " + old->choice + " -> " + row.choice + "\n";
    }
    return changed;
}

// One item of an open menu as read while it was open.
struct OpenMenuItem {
    std::string text;
    bool enabled = true;
    std::string icon; // "caution", "none" (type 6 without an icon), "other", or "" (no icon)
};

// Reads every item of the open menu into the vector passed as userData.
static void ReadOpenMenu(MenuRef menu, void* userData)
{
    std::vector<OpenMenuItem>* items = static_cast<std::vector<OpenMenuItem>*>(userData);
    UInt32 count = CountMenuItems(menu);
    for (UInt32 item = 1; item <= count; item++) {
        PDMenuItemState state;
        OpenMenuItem read;
        if (PDGetMenuItemState(menu, static_cast<MenuItemIndex>(item), &state) == noErr) {
            read.text = StringFromCF(state.text);
            read.enabled = state.enabled != 0;
            if (state.iconType == kMenuIconRefType)
                read.icon = state.icon == nullptr ? "none" : (PDIsCautionIcon(state.icon) ? "caution" : "other");
        }
        items->push_back(read);
    }
}

// "open KEY": opens the row's menu, reads its items with their icons, closes it.
StepResult Dialog::RunOpen(const HostCommand& command)
{
    const std::string& key = command.args[0];
    const PaneRowRef* row = FindRow(key);
    if (row == nullptr)
        return Refused(command, "the pane has no row for \"" + key + "\" (rows: " + RowKeyList(parts_.rows) + ")");
    if (GetControlPopupMenuHandle(row->control) == nullptr)
        return Refused(command, key + " is a check box; it has no menu");
    std::vector<OpenMenuItem> items;
    OSStatus status = PDOpenPopupMenu(row->control, ReadOpenMenu, &items);
    if (status != noErr)
        return Refused(command, "opening the menu of " + key + " failed (status " + std::to_string(status) + ")");

    std::ostringstream text;
    text << "Menu of " << key << ":\n";
    nlohmann::json list = nlohmann::json::array();
    const ppd_option_t* option = row->key.option;
    const PaneSnapshot pane = Snapshot();
    for (size_t i = 0; i < items.size(); i++) {
        const OpenMenuItem& item = items[i];
        nlohmann::json entry = {{"index", i + 1}, {"text", item.text}, {"enabled", item.enabled}};
        if (option != nullptr && static_cast<int>(i) < option->num_choices)
            entry["key"] = option->choices[i].choice;
        if (!item.icon.empty())
            entry["icon"] = item.icon;
        std::string sidesText;
        if (item.icon == "caution" && entry.contains("key")) {
            std::vector<ConflictSide> sides = ConflictSidesOf(printer_, pane, key, entry["key"]);
            entry["conflictsWith"] = ConflictSidesToJson(sides);
            for (size_t s = 0; s < sides.size(); s++)
                sidesText += (s == 0 ? " (conflicts with " : ", ") + sides[s].title + ": " + sides[s].text;
            sidesText += sides.empty() ? "" : ")";
        }
        list.push_back(entry);
        text << "  " << (i + 1) << ". " << item.text << (item.icon == "caution" ? "  [caution]" + sidesText : "")
             << (item.enabled ? "" : " (disabled)") << "\n";
    }
    StepResult step = Done(command, text.str());
    step.detail["items"] = list;
    return step;
}

// "tab N": clicks tab N of the tab control.
StepResult Dialog::RunTab(const HostCommand& command)
{
    if (parts_.tabControl == nullptr)
        return Refused(command, "the pane has no tab control");
    char* end = nullptr;
    long tab = std::strtol(command.args[0].c_str(), &end, 10);
    long count = GetControl32BitMaximum(parts_.tabControl);
    if (end == command.args[0].c_str() || *end != '\0' || tab < 1 || tab > count)
        return Refused(command, "no tab \"" + command.args[0] + "\" (tabs 1 to " + std::to_string(count) + ")");
    OSStatus status = PDClickControl(parts_.tabControl, static_cast<SInt32>(tab));
    if (status != noErr)
        return Refused(command, "clicking tab " + command.args[0] + " failed (status " + std::to_string(status) + ")");
    long selected = GetControl32BitValue(parts_.tabControl);
    StepResult step = Done(command, "Tab " + std::to_string(selected) + " selected\n");
    step.detail["selected"] = selected;
    return step;
}

// "print" and "cancel": presses the dialog's button, reports what followed.
StepResult Dialog::RunCommandButton(const HostCommand& command, UInt32 commandID)
{
    long printsBefore = PDGetPrintCount(), cancelsBefore = PDGetCancelCount();
    long beepsBefore = PDGetBeepCount(), alertsBefore = PDGetAlertCount();
    OSStatus status = PDSendCommand(window_, commandID);
    bool printed = PDGetPrintCount() > printsBefore;
    bool cancelled = PDGetCancelCount() > cancelsBefore;

    std::ostringstream text;
    nlohmann::json alerts = nlohmann::json::array();
    for (long i = alertsBefore; i < PDGetAlertCount(); i++) {
        AlertType type = 0;
        CFStringRef title = nullptr, message = nullptr;
        if (PDGetAlert(i, &type, &title, &message) != noErr)
            continue;
        alerts.push_back({{"type", type}, {"title", StringFromCF(title)}, {"message", StringFromCF(message)}});
        text << "Alert: " << StringFromCF(title) << "\n";
        std::string explanation = StringFromCF(message);
        if (!explanation.empty())
            text << explanation << "\n";
    }
    long beeps = PDGetBeepCount() - beepsBefore;
    if (beeps > 0)
        text << "(beep)\n";
    if (commandID == kHICommandOK)
        text << (printed ? "Printed.\n" : "Printing held back.\n");
    else
        text << (cancelled ? "Cancelled.\n" : "Cancel held back.\n");

    StepResult step = Done(command, text.str());
    step.detail["status"] = status;
    step.detail["printed"] = printed;
    step.detail["cancelled"] = cancelled;
    step.detail["beeps"] = beeps;
    step.detail["alerts"] = alerts;
    return step;
}

// Sync in a direction (1: ticket to pane, 0: pane to ticket); its status.
OSStatus Dialog::Sync(Boolean direction)
{
    const PlugInIntfVTable* table = Table();
    if (table == nullptr || table->Sync == nullptr || context_ == nullptr)
        return paramErr;
    return table->Sync(context_, session_.session, direction);
}

// "sync-in" and "sync-out".
StepResult Dialog::RunSync(const HostCommand& command, Boolean direction)
{
    OSStatus status = Sync(direction);
    StepResult step = Done(command, std::string("Sync ") + (direction ? "from the ticket" : "to the ticket") +
                                        ": status " + std::to_string(status) + "\n");
    step.ok = status == noErr;
    if (!step.ok)
        step.message = "Sync returned status " + std::to_string(status);
    step.detail["status"] = status;
    return step;
}

// Copies the strings of a CF array; null or non-strings give "".
static std::vector<std::string> StringsOf(CFArrayRef array)
{
    std::vector<std::string> strings;
    for (CFIndex i = 0; array != nullptr && i < CFArrayGetCount(array); i++)
        strings.push_back(StringFromCF(CFArrayGetValueAtIndex(array, i)));
    return strings;
}

// The summary through GetSummaryText; the arrays are released here.
std::vector<SummaryPair> Dialog::Summary(OSStatus* status)
{
    std::vector<SummaryPair> pairs;
    const PlugInIntfVTable* table = Table();
    if (status != nullptr)
        *status = paramErr;
    if (table == nullptr || table->GetSummaryText == nullptr || context_ == nullptr)
        return pairs;
    CFArrayRef titles = nullptr, summaries = nullptr;
    OSStatus result = table->GetSummaryText(context_, &titles, &summaries);
    std::vector<std::string> titleTexts = StringsOf(titles), summaryTexts = StringsOf(summaries);
    if (titles != nullptr)
        CFRelease(titles);
    if (summaries != nullptr)
        CFRelease(summaries);
    for (size_t i = 0; i < titleTexts.size() && i < summaryTexts.size(); i++)
        pairs.push_back(SummaryPair{titleTexts[i], summaryTexts[i]});
    if (status != nullptr)
        *status = result;
    return pairs;
}

// "summary".
StepResult Dialog::RunSummary(const HostCommand& command)
{
    OSStatus status = noErr;
    std::vector<SummaryPair> pairs = Summary(&status);
    std::ostringstream text;
    for (const SummaryPair& pair : pairs)
        text << pair.title << ": " << pair.summary << "\n";
    StepResult step = Done(command, text.str());
    step.detail["status"] = status;
    step.detail["summary"] = SummaryToJson(pairs);
    return step;
}

// Close (when opened) and Terminate (see the header).
void Dialog::Terminate()
{
    const PlugInIntfVTable* table = Table();
    if (context_ == nullptr || table == nullptr)
        return;
    if (opened_ && table->Close != nullptr)
        table->Close(context_);
    opened_ = false;
    if (table->Terminate != nullptr)
        table->Terminate(context_, noErr);
    context_ = nullptr;
    parts_.rows.clear();
    parts_.tabControl = nullptr;
}

// Disposes the dialog window with everything in it.
void Dialog::DisposeDialogWindow()
{
    if (window_ != nullptr)
        DisposeWindow(window_);
    window_ = nullptr;
    parentPane_ = nullptr;
    parts_ = PaneParts();
}
