// The dialog's commands in one table: each command's name, the words it
// takes, its usage line and help, where it may be given, and what plays it.
// The command-line parser, the help texts and the dispatch all read the
// table; nothing else lists the commands.
#ifndef HOST_DIALOGCOMMANDS_H
#define HOST_DIALOGCOMMANDS_H

#include "DialogSteps.h"

#include <string>
#include <vector>

class ConflictResolver;
class Dialog;
class DialogJobs;
class InstalledOptionsChanger;
class PrinterChooser;
class Presets;
class UserDefaults;

// Groups command words into commands. With atPrompt, the words come from a
// person at the terminal, where "help" and "quit" are commands too. False
// with the reason in *error.
bool ParseCommands(const std::vector<std::string>& words, bool atPrompt, std::vector<HostCommand>* commands,
                   std::string* error);

// The commands and what they do, for "help": a line or more each.
std::string CommandHelp();

// The commands of the command line with their arguments, comma-separated
// ("show, set KEY CHOICE, …"), for the usage texts.
std::string CommandList();

// True when command ends a person's session at the terminal ("quit").
bool EndsPrompt(const HostCommand& command);

// What a command's argument stands for, so that the prompt can offer its
// values: a row's key or one of its choices, an installable option or one of
// its choices, a queue of the server, a tab, yes or no, or free text.
enum class ArgumentKind { kRowKey, kRowChoice, kInstallableKey, kInstallableChoice, kQueue, kTab, kYesNo, kFree };

// Plays commands on the dialog's parts, each through the table.
class DialogCommands
{
  public:
    DialogCommands(Dialog& dialog, DialogJobs& jobs, ConflictResolver& resolver, InstalledOptionsChanger& changer,
                   PrinterChooser& chooser, Presets& presets, UserDefaults& defaults);

    // Plays one command; a command the table does not play is refused.
    StepResult Play(const HostCommand& command);

    // Whether command gives a secret value (a "set" of a custom choice whose
    // option has a password or passcode): a line that holds one is neither
    // kept in a history nor shown as typed.
    bool SetsSecret(const HostCommand& command) const;

    // The words that can stand where a person is typing partial after the
    // whole words before it at the prompt: a command's name, or the value
    // of the argument the table says comes there (the pane's keys and a
    // key's choices, the installable options, the server's queues, the
    // tabs), each starting with partial, in the table's or the pane's order.
    std::vector<std::string> Completions(const std::vector<std::string>& before, const std::string& partial);

    // One command of the table.
    struct Entry {
        const char* name;
        std::vector<ArgumentKind> arguments; // the words that follow the name
        const char* usage;                   // the name with its arguments, "set KEY CHOICE"
        std::vector<const char*> help;       // what it does, a line each
        bool atPromptOnly;                   // only a person at the terminal gives it ("help", "quit")
        StepResult (DialogCommands::*play)(const HostCommand&); // null: the prompt itself ends ("quit")
    };

    // The commands in the order help lists them.
    static const std::vector<Entry>& Table();

  private:
    StepResult Show(const HostCommand& command);
    StepResult Set(const HostCommand& command);
    StepResult Open(const HostCommand& command);
    StepResult Tab(const HostCommand& command);
    StepResult Print(const HostCommand& command);
    StepResult Resolve(const HostCommand& command);
    StepResult Suggest(const HostCommand& command);
    StepResult Cancel(const HostCommand& command);
    StepResult SyncIn(const HostCommand& command);
    StepResult SyncOut(const HostCommand& command);
    StepResult Summary(const HostCommand& command);
    StepResult Install(const HostCommand& command);
    StepResult Printers(const HostCommand& command);
    StepResult Printer(const HostCommand& command);
    StepResult JobSetting(const HostCommand& command);
    StepResult CancelJob(const HostCommand& command);
    StepResult ListPresets(const HostCommand& command);
    StepResult ApplyPreset(const HostCommand& command);
    StepResult SavePreset(const HostCommand& command);
    StepResult DeletePreset(const HostCommand& command);
    StepResult SaveDefaults(const HostCommand& command);
    StepResult Reset(const HostCommand& command);
    StepResult Help(const HostCommand& command);
    std::vector<std::string> ArgumentValues(ArgumentKind kind, const std::vector<std::string>& earlier);

    Dialog& dialog_;
    DialogJobs& jobs_;
    ConflictResolver& resolver_;
    InstalledOptionsChanger& changer_;
    PrinterChooser& chooser_;
    Presets& presets_;
    UserDefaults& defaults_;
};

#endif
