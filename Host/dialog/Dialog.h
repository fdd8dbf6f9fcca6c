// The print dialog: its window and the parent user pane, the pane's entry
// points in the order a print dialog calls them, and the commands a person
// plays on the pane itself (show, choose, open a menu, switch tabs, press
// Print or Cancel, sync, summary).
#ifndef HOST_DIALOG_H
#define HOST_DIALOG_H

#include "BundleLoader.h"
#include "DialogSteps.h"
#include "PaneView.h"
#include "PrinterCustomValues.h"
#include "PrinterPPD.h"
#include "Report.h"
#include "SessionBuilder.h"

#include <string>
#include <vector>

class Dialog
{
  public:
    // The dialog of the pane loaded in pane, on session and printer; all
    // three outlive it.
    Dialog(LoadedPane& pane, HostSession& session, PrinterPPD& printer);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Makes the dialog window with a parent user pane of paneBounds, titled
    // "Print" in the user's language ("ll" or "ll_CC"; English for one the
    // host has no word for); false with the reason in *error.
    bool CreateWindow(const Rect& paneBounds, const std::string& language, std::string* error);

    // Calls Prologue; the record says what it answered and the CUPS decision
    // made from packedVersion.
    PrologueRecord RunPrologue(SInt32 packedVersion);

    // Calls Initialize with the parent pane and the session and, when it
    // succeeds, Open; then finds the rows. Returns Initialize's status.
    OSStatus RunInitialize();

    // The pane as it stands.
    PaneSnapshot Snapshot() const;

    // The printer and the session the dialog shows.
    const PrinterPPD& Printer() const
    {
        return printer_;
    }
    const HostSession& Session() const
    {
        return session_;
    }

    // Sets the row of key to choice as a person would (a popup's item, a
    // check box's click); false with the reason in *error when refused.
    bool SetRowChoice(const std::string& key, const std::string& choice, std::string* error);

    // Sets the row of key to choice as the platform does once a choice is
    // made: a popup's value set and the control hit, without opening its
    // menu (also a disabled choice, to put a row back). False with the
    // reason in *error.
    bool SetRowValue(const std::string& key, const std::string& choice, std::string* error);
    // Sets the rows of several keys to their choices by their values and hits
    // the last row's control alone, so the pane reads them all in one pass,
    // as it would after a hit on each (also disabled choices, to put rows
    // back). False with the reason in *error.
    bool SetRowValues(const std::vector<std::pair<std::string, std::string>>& changes, std::string* error);

    // Reads the row of key into *row; false when the pane has no row for it.
    bool ReadRow(const std::string& key, RowView* row) const;

    // The PPD option of key's row, or null when the pane has no row for it.
    const ppd_option_t* RowOption(const std::string& key) const;

    // Hides the label and control of key's row, as the dialog does for a
    // setting it shows with a control of its own; false without the row.
    bool HideRow(const std::string& key);

    // Gives the row of key the values of a custom choice ("Custom.VALUE",
    // "{NAME=VALUE ...}", PageSize's "Custom.WIDTHxLENGTH[unit]"), checked
    // against the PPD; false with the reason (naming the range) in *error,
    // nothing changed, when refused.
    bool SetCustomChoice(const std::string& key, const std::string& choice, std::string* error);

    // The command as it may be shown or kept: a secret value of "set"
    // masked ("••••(4)").
    HostCommand ShownCommand(const HostCommand& command) const;

    // Whether some value of key's custom option is secret (a password or
    // passcode): a line that sets it is neither kept nor shown as typed.
    bool TakesSecretValues(const std::string& key) const
    {
        return KeyTakesSecretValues(printer_, key);
    }

    // True when some row is drawn in conflict (bold italic) now.
    bool AnyRowInConflict() const;
    // The keys of the rows drawn in conflict now, in row order.
    std::vector<std::string> RowsInConflict() const;
    // True when the pane reads the PPD through libcups (from RunPrologue).
    bool ReadsPPDThroughCups() const
    {
        return cupsPath_;
    }
    // The key of the row a person set last ("set"), or "" before any.
    const std::string& LastSetKey() const
    {
        return lastSetKey_;
    }

    // The tab selected now (from 1), or 0 without a tab control.
    long SelectedTab() const;

    // Selects tab as a person's click would, when it is another tab of the
    // tab control (a new pane opens on its first tab).
    void SelectTabAgain(long tab);

    // The summary through GetSummaryText; the arrays are released here.
    std::vector<SummaryPair> Summary(OSStatus* status);

    // Sync in a direction (1: ticket to pane, 0: pane to ticket); its status.
    OSStatus Sync(Boolean direction);

    // A note when the rows found differ from the keys expected, or "".
    const std::string& RowWarning() const
    {
        return rowWarning_;
    }

    // The pane's own commands, each a step for the report.
    // "show": the pane drawn as text.
    StepResult RunShow(const HostCommand& command);
    // "set KEY CHOICE": the row set as a person would (SetRowChoice), and
    // the rows in conflict afterwards.
    StepResult RunSet(const HostCommand& command);
    // "open KEY": the row's menu opened, its items read with their icons.
    StepResult RunOpen(const HostCommand& command);
    // "tab N": tab N of the tab control clicked.
    StepResult RunTab(const HostCommand& command);
    // "print" (kHICommandOK) and "cancel" (kHICommandCancel): the dialog's
    // button pressed; the step says whether it went ahead, and the beeps and
    // alerts that followed.
    StepResult RunCommandButton(const HostCommand& command, UInt32 commandID);
    // "sync-in" (direction 1) and "sync-out" (0).
    StepResult RunSync(const HostCommand& command, Boolean direction);
    // "summary".
    StepResult RunSummary(const HostCommand& command);

    // Close (when opened) and Terminate; the context is gone afterwards.
    void Terminate();

    // Disposes the dialog window with everything in it.
    void DisposeDialogWindow();

    // The dialog window, or null before CreateWindow.
    WindowRef Window() const
    {
        return window_;
    }

  private:
    void FindRows();
    const PaneRowRef* FindRow(const std::string& key) const;
    // The PPD option of key's row, or null.
    const ppd_option_t* FindRowOption(const std::string& key) const
    {
        const PaneRowRef* row = FindRow(key);
        return row != nullptr ? row->key.option : nullptr;
    }
    const PlugInIntfVTable* Table() const;

    LoadedPane& pane_;
    HostSession& session_;
    PrinterPPD& printer_;
    WindowRef window_ = nullptr;
    ControlRef parentPane_ = nullptr;
    PMPDEContext context_ = nullptr;
    bool initialized_ = false;
    bool opened_ = false;
    PaneParts parts_;
    std::string rowWarning_;
    std::string lastSetKey_;
    bool cupsPath_ = false;
};

// The rows of after whose choice differs from the same key's row in before,
// as [{key, before, after}], each also as a line "  KEY: OLD -> NEW" added
// to *text; the keys of after's rows in conflict go into *conflicts.
nlohmann::json RowsChangedBetween(const PaneSnapshot& before, const PaneSnapshot& after, std::string* text,
                                  nlohmann::json* conflicts);

#endif
