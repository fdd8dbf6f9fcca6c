// The print dialog: window, entry points in order, and the person's commands.
#include "Dialog.h"

#include <PlatformDriving/PlatformDriving.h>

#include "CFConversions.h"
#include "DialogSteps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

enum {
    kHostPaneSignature = 0x70646568, // 'pdeh': the parent user pane's ID signature
    kTabsSignature = 0x74616273,     // 'tabs'
    kTabControlNumber = 5000,
    kRowLabelBase = 2000,
    kRowIDLimit = 1000 // rows carry IDs (0, j) below this; the nib's own start at 1000
};

// How many words follow each command.
static int CommandArity(const std::string& name, bool allowSession)
{
    static const std::map<std::string, int> arities = {
        {"show", 0},    {"set", 2},      {"open", 1},    {"tab", 1},     {"print", 0},      {"cancel", 0},
        {"sync-in", 0}, {"sync-out", 0}, {"summary", 0}, {"install", 2}, {"resolve", 0},    {"printers", 0},
        {"printer", 1}, {"copies", 1},   {"collate", 1}, {"pages", 1},   {"cancel-job", 0},
    };
    auto found = arities.find(name);
    if (found != arities.end())
        return found->second;
    if (allowSession && (name == "help" || name == "quit"))
        return 0;
    return -1;
}

// Groups command words into commands (see the header).
bool ParseCommands(const std::vector<std::string>& words, bool allowSession, std::vector<HostCommand>* commands,
                   std::string* error)
{
    if (commands == nullptr || error == nullptr)
        return false;
    commands->clear();
    error->clear();
    for (size_t i = 0; i < words.size();) {
        int arity = CommandArity(words[i], allowSession);
        if (arity < 0) {
            *error = "unknown command \"" + words[i] +
                     "\" (commands: show, set KEY CHOICE, open KEY, tab N, print, "
                     "cancel, sync-in, sync-out, summary, install KEY CHOICE, resolve, printers, printer NAME, "
                     "copies N, collate yes|no, pages RANGES, cancel-job)";
            return false;
        }
        if (i + static_cast<size_t>(arity) >= words.size() && arity > 0) {
            *error =
                "command \"" + words[i] + "\" needs " + std::to_string(arity) + " argument" + (arity > 1 ? "s" : "");
            return false;
        }
        HostCommand command;
        command.name = words[i];
        command.args.assign(words.begin() + static_cast<long>(i) + 1, words.begin() + static_cast<long>(i) + 1 + arity);
        commands->push_back(command);
        i += static_cast<size_t>(arity) + 1;
    }
    return true;
}

// The commands and what they do, for "help".
std::string CommandHelp()
{
    return "Commands:\n"
           "  show              draw the pane\n"
           "  set KEY CHOICE    choose CHOICE in the row of KEY (a check box takes True or False)\n"
           "  open KEY          open the row's menu and list its items with their icons\n"
           "  tab N             select tab N (from 1)\n"
           "  print             press Print (with --printer, a job goes to the queue); held back, it\n"
           "                    lists the changes that would clear the conflict\n"
           "  resolve           make the first change listed to clear the conflict\n"
           "  cancel            press Cancel\n"
           "  sync-in           Sync from the print settings ticket to the pane\n"
           "  sync-out          Sync from the pane to the print settings ticket\n"
           "  summary           the dialog's summary of the pane\n"
           "  install KEY CHOICE\n"
           "                    install CHOICE of the printer's installable option KEY (the pane is\n"
           "                    set up again, keeping the choices still free)\n"
           "  printers          list the queues of the CUPS server\n"
           "  printer NAME      change to the server's queue NAME (the pane is set up again on its PPD,\n"
           "                    keeping the choices it has too)\n"
           "  copies N          the dialog's number of copies (1 to 9999)\n"
           "  collate yes|no    with more than one copy, whether each copy comes whole\n"
           "  pages RANGES      the pages to print, e.g. 1-3,7 (rising, apart); all for every page\n"
           "  cancel-job        cancel the job Print sent, while it is pending or processing\n"
           "  help              this list\n"
           "  quit              end the dialog\n";
}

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
    record.cupsOK = SystemHasCups(packedVersion);
    return record;
}

// True when the pane reads the PPD through CUPS on this system version: the
// packed version printed in hex and read back as decimal is above 1029.
bool SystemHasCups(SInt32 packedVersion)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(packedVersion));
    return std::atoi(digits) - 1029 > 0;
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

// The pane as it stands.
PaneSnapshot Dialog::Snapshot() const
{
    return ReadPane(parts_, printer_);
}

// A refusal (see DialogSteps.h).
StepResult Refused(const HostCommand& command, const std::string& reason)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    step.ok = false;
    step.message = reason;
    return step;
}

// A step that went through (see DialogSteps.h).
StepResult Done(const HostCommand& command, const std::string& text)
{
    StepResult step;
    step.command = command.name;
    step.args = command.args;
    step.text = text;
    return step;
}

// Plays one command on the pane.
StepResult Dialog::Run(const HostCommand& command)
{
    if (command.name == "show") {
        PaneSnapshot pane = Snapshot();
        StepResult step = Done(command, DrawPane(pane));
        step.detail["view"] = step.text;
        return step;
    }
    if (command.name == "set")
        return RunSet(command);
    if (command.name == "open")
        return RunOpen(command);
    if (command.name == "tab")
        return RunTab(command);
    if (command.name == "print")
        return RunCommandButton(command, kHICommandOK);
    if (command.name == "cancel")
        return RunCommandButton(command, kHICommandCancel);
    if (command.name == "sync-in")
        return RunSync(command, 1);
    if (command.name == "sync-out")
        return RunSync(command, 0);
    if (command.name == "summary")
        return RunSummary(command);
    if (command.name == "install")
        return RunInstall(command);
    if (command.name == "resolve")
        return RunResolve(command);
    if (command.name == "printers")
        return RunPrinters(command);
    if (command.name == "printer")
        return RunPrinter(command);
    if (command.name == "copies" || command.name == "collate" || command.name == "pages")
        return RunJobSetting(command);
    if (command.name == "cancel-job")
        return RunCancelJob(command);
    if (command.name == "help")
        return Done(command, CommandHelp());
    return Refused(command, "unknown command \"" + command.name + "\"");
}

// The keys that have rows, for messages.
static std::string RowKeyList(const std::vector<PaneRowRef>& rows)
{
    std::string list;
    for (const PaneRowRef& row : rows)
        list += (list.empty() ? "" : ", ") + row.key.key;
    return list.empty() ? "none" : list;
}

// The choices of an option, for messages.
static std::string ChoiceList(const ppd_option_t* option)
{
    std::string list;
    for (int i = 0; option != nullptr && i < option->num_choices; i++)
        list += (list.empty() ? "" : ", ") + std::string(option->choices[i].choice);
    return list;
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
            *error = key + " has no choice \"" + choice + "\" (choices: " + ChoiceList(row->key.option) + ")";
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

// "set KEY CHOICE": sets the row as a person would (SetRowChoice) and reports
// the row and the rows in conflict afterwards.
StepResult Dialog::RunSet(const HostCommand& command)
{
    const std::string& key = command.args[0];
    std::string error;
    if (!SetRowChoice(key, command.args[1], &error))
        return Refused(command, error);
    const PaneRowRef* row = FindRow(key);

    // The snapshot lists the rows in the order of parts_.rows.
    PaneSnapshot pane = Snapshot();
    const RowView& after = pane.rows[static_cast<size_t>(row - parts_.rows.data())];
    StepResult step = Done(command, key + ": " + after.choice + (after.conflict ? " (in conflict)" : "") + "\n");
    step.detail["row"] = after.index;
    step.detail["value"] = after.value;
    step.detail["choice"] = after.choice;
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

// The printer's installable options now (see the header).
nlohmann::json Dialog::InstallableJson() const
{
    return InstallableOptionsToJson(printer_, session_.installed);
}

// "install KEY CHOICE": installs CHOICE of the printer's installable option
// KEY; the session is made again with it (SetupChanger), the tab selected
// before is selected again, and the step names the rows whose choice changed
// with it.
StepResult Dialog::RunInstall(const HostCommand& command)
{
    const std::string& key = command.args[0];
    const std::string& choice = command.args[1];
    PaneSnapshot before = Snapshot();
    bool change = false;
    std::string error;
    if (!InstallChoice(key, choice, &change, &error))
        return Refused(command, error);

    PaneSnapshot after = Snapshot();
    std::string text = change ? "Installed " + key + ": " + choice + "; the pane was set up again\n"
                              : key + " is installed as " + choice + " already\n";
    nlohmann::json conflicts = nlohmann::json::array();
    nlohmann::json changed = RowsChangedBetween(before, after, &text, &conflicts);
    StepResult step = Done(command, text);
    nlohmann::json installed = nlohmann::json::object();
    for (const nlohmann::json& installable : InstallableJson())
        installed[installable["key"].get<std::string>()] = installable["installed"];
    step.detail["installed"] = installed;
    step.detail["changed"] = changed;
    step.detail["conflicts"] = conflicts;
    return step;
}

// Installs choice of the installable option key (see the header).
bool Dialog::InstallChoice(const std::string& key, const std::string& choice, bool* changed, std::string* error)
{
    if (changed == nullptr || error == nullptr)
        return false;
    *changed = false;
    const ppd_option_t* option = FindInstallableOption(printer_, key);
    if (option == nullptr) {
        *error = "the printer has no installable option \"" + key +
                 "\" (installable options: " + InstallableOptionList(printer_) + ")";
        return false;
    }
    if (PPDChoiceIndex(option, choice) < 0) {
        *error = key + " has no choice \"" + choice + "\" (choices: " + ChoiceList(option) + ")";
        return false;
    }
    if (!setupChanger_) {
        *error = "this dialog cannot change the printer's setup";
        return false;
    }
    if (InstalledChoiceOf(*option, session_.installed) == choice)
        return true;

    long selectedTab = parts_.tabControl != nullptr ? GetControl32BitValue(parts_.tabControl) : 0;
    std::string why;
    if (!setupChanger_(WithInstalledChoice(session_.installed, key, choice), &why)) {
        *error = "the printer's setup stays as it was: " + why;
        return false;
    }
    *changed = true;
    // The new pane opens on its first tab: the person's tab is selected again.
    if (parts_.tabControl != nullptr && selectedTab != GetControl32BitValue(parts_.tabControl) && selectedTab >= 1 &&
        selectedTab <= GetControl32BitMaximum(parts_.tabControl))
        PDClickControl(parts_.tabControl, static_cast<SInt32>(selectedTab));
    return true;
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
    for (size_t i = 0; i < items.size(); i++) {
        const OpenMenuItem& item = items[i];
        nlohmann::json entry = {{"index", i + 1}, {"text", item.text}, {"enabled", item.enabled}};
        if (option != nullptr && static_cast<int>(i) < option->num_choices)
            entry["key"] = option->choices[i].choice;
        if (!item.icon.empty())
            entry["icon"] = item.icon;
        list.push_back(entry);
        text << "  " << (i + 1) << ". " << item.text << (item.icon == "caution" ? "  [caution]" : "")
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
    if (commandID == kHICommandOK && !printed) {
        Resolution resolution = FindSuggestions();
        if (resolution.conflicted) {
            step.detail["suggestions"] = SuggestionsToJson(resolution.suggestions);
            step.detail["search"] = SearchToJson(resolution, timeSearches_);
            step.text += ResolutionText(resolution);
        }
    }
    if (commandID == kHICommandOK && printed && printQueue_ != nullptr)
        SendPrintJob(step);
    return step;
}

// The word for a queue failure in the JSON report (see the header).
const char* QueueFailureWord(QueueFailure failure)
{
    switch (failure) {
    case QueueFailure::None:
        return "none";
    case QueueFailure::BadInput:
        return "bad-input";
    case QueueFailure::NoServer:
        return "no-server";
    case QueueFailure::NoQueue:
        return "no-queue";
    case QueueFailure::JobRefused:
        return "refused";
    case QueueFailure::JobFailed:
        return "failed";
    case QueueFailure::WaitTimedOut:
        return "timed-out";
    }
    return "unknown";
}

// Print went ahead: the pane's rows go into the ticket as at the end of a
// dialog, and the ticket's PPD choices go to the queue as a job.
void Dialog::SendPrintJob(StepResult& step)
{
    lastJobError_ = QueueError();
    SubmittedJob job;
    OSStatus status = Sync(0);
    bool sent = false;
    if (status != noErr) {
        lastJobError_.failure = QueueFailure::BadInput;
        lastJobError_.message =
            "the Sync to the ticket before printing failed with status " + std::to_string(status) + "; no job was sent";
    } else {
        PrintQueue queue = *printQueue_;
        queue.settings = jobSettings_;
        sent = PrintToQueue(queue, SessionPPDDictionary(session_), printer_, &job, &lastJobError_);
    }

    if (job.id > 0) {
        lastJob_ = job;
        step.detail["job"] = JobToJson(job);
        bool cancelled = !sent && job.state == "canceled"; // refused part-way
        // A server that stopped answering mid-way may hold a job not wholly sent.
        bool maybeLeft = !sent && !cancelled && lastJobError_.failure == QueueFailure::NoServer;
        step.text += "Job " + std::to_string(job.id) +
                     (cancelled   ? " cancelled on " + job.queue
                      : maybeLeft ? " may be left on " + job.queue
                                  : " sent to " + job.queue + (job.state.empty() ? "" : ", " + JobStateText(job))) +
                     ".\n";
    }
    if (!sent) {
        step.ok = false;
        step.message = lastJobError_.message;
        step.detail["jobFailure"] = QueueFailureWord(lastJobError_.failure);
    }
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

// Fills the report's end state: the pane, the summary, the ticket, beeps, alerts and prints.
void RecordEndState(Dialog& dialog, const HostSession& session, HostReport& report)
{
    report.pane = dialog.Snapshot();
    report.havePane = true;
    report.summary = dialog.Summary(&report.summaryStatus);
    report.haveSummary = true;
    report.ticket = JsonFromPropertyList(SessionPPDDictionary(session));
    if (!report.ticket.is_object())
        report.ticket = nlohmann::json::object();
    report.installable = dialog.InstallableJson();
    report.printers = dialog.PrintersJson();
    report.beeps = PDGetBeepCount();
    for (long i = 0; i < PDGetAlertCount(); i++) {
        AlertType type = 0;
        CFStringRef title = nullptr, message = nullptr;
        if (PDGetAlert(i, &type, &title, &message) == noErr)
            report.alerts.push_back(AlertRecord{type, StringFromCF(title), StringFromCF(message)});
    }
    report.printed = PDGetPrintCount();
    report.cancelled = PDGetCancelCount();
}
