// The dialog's command table, and the parser, help and dispatch that read it.
#include "DialogCommands.h"

#include "ConflictResolver.h"
#include "Dialog.h"
#include "DialogJobs.h"
#include "InstalledOptionsChanger.h"
#include "Presets.h"
#include "PrinterChooser.h"
#include "UserDefaults.h"

#include <HIToolbox/HIToolbox.h>

#include <algorithm>

// The commands (see the header).
const std::vector<DialogCommands::Entry>& DialogCommands::Table()
{
    using C = DialogCommands;
    using A = ArgumentKind;
    // One command a row, its help lines under it.
    // clang-format off
    static const std::vector<Entry> table = {
        {"show", {}, "show", {"draw the pane"}, false, &C::Show},
        {"set", {A::kRowKey, A::kRowChoice}, "set KEY CHOICE",
         {"choose CHOICE in the row of KEY (a check box takes True or False); a custom",
          "option's values as Custom.VALUE or {NAME=VALUE ...}, a custom paper size",
          "as Custom.WIDTHxLENGTH[mm|cm|in]"}, false, &C::Set},
        {"open", {A::kRowKey}, "open KEY", {"open the row's menu and list its items with their icons"}, false,
         &C::Open},
        {"tab", {A::kTab}, "tab N", {"select tab N (from 1)"}, false, &C::Tab},
        {"print", {}, "print", {"press Print (with --printer, a job goes to the queue); held back, it",
                                "lists the changes that would clear the conflict"}, false, &C::Print},
        {"suggest", {}, "suggest", {"list the changes that would clear the conflict, making none"}, false,
         &C::Suggest},
        {"resolve", {}, "resolve", {"make the first change listed to clear the conflict"}, false, &C::Resolve},
        {"cancel", {}, "cancel", {"press Cancel"}, false, &C::Cancel},
        {"sync-in", {}, "sync-in", {"Sync from the print settings ticket to the pane"}, false, &C::SyncIn},
        {"sync-out", {}, "sync-out", {"Sync from the pane to the print settings ticket"}, false, &C::SyncOut},
        {"summary", {}, "summary", {"the dialog's summary of the pane"}, false, &C::Summary},
        {"install", {A::kInstallableKey, A::kInstallableChoice}, "install KEY CHOICE",
         {"install CHOICE of the printer's installable option KEY (the pane is",
          "set up again, keeping the choices still free)"}, false, &C::Install},
        {"printers", {}, "printers", {"list the queues of the CUPS server"}, false, &C::Printers},
        {"printer", {A::kQueue}, "printer NAME",
         {"change to the server's queue NAME (the pane is set up again on its PPD,",
          "keeping the choices it has too)"}, false, &C::Printer},
        {"copies", {A::kFree}, "copies N", {"the dialog's number of copies (1 to 9999)"}, false, &C::JobSetting},
        {"collate", {A::kYesNo}, "collate yes|no", {"with more than one copy, whether each copy comes whole"}, false,
         &C::JobSetting},
        {"pages", {A::kFree}, "pages RANGES",
         {"the pages to print, e.g. 1-3,7 (rising, apart); all for every page"}, false, &C::JobSetting},
        {"number-up", {A::kFree}, "number-up N", {"pages per sheet: 1, 2, 4, 6, 9 or 16"}, false, &C::JobSetting},
        {"orientation", {A::kFree}, "orientation O",
         {"portrait, landscape, reverse-landscape or reverse-portrait"}, false, &C::JobSetting},
        {"page-set", {A::kFree}, "page-set all|odd|even", {"every page, or only the odd or the even ones"}, false,
         &C::JobSetting},
        {"reverse", {A::kYesNo}, "reverse yes|no", {"print the last page first"}, false, &C::JobSetting},
        {"fit", {A::kYesNo}, "fit yes|no", {"scale each page to fit the paper"}, false, &C::JobSetting},
        {"presets", {}, "presets", {"list the printer's presets and your own for this printer"}, false,
         &C::ListPresets},
        {"preset", {A::kFree}, "preset NAME",
         {"apply preset NAME: each of its choices made as you would make it"}, false, &C::ApplyPreset},
        {"save-preset", {A::kFree}, "save-preset NAME",
         {"save the current settings as your preset NAME for this printer", "model"}, false, &C::SavePreset},
        {"delete-preset", {A::kFree}, "delete-preset NAME", {"delete your preset NAME"}, false, &C::DeletePreset},
        {"save-defaults", {}, "save-defaults", {"save the current choices as your defaults for the queue (as",
                                                "lpoptions does; lp and the next dialog start from them)"}, false,
         &C::SaveDefaults},
        {"reset", {}, "reset", {"go back to the printer's defaults"}, false, &C::Reset},
        {"cancel-job", {}, "cancel-job", {"cancel the job Print sent, while it is pending or processing"}, false,
         &C::CancelJob},
        {"help", {}, "help", {"this list"}, true, &C::Help},
        {"quit", {}, "quit", {"end the dialog"}, true, nullptr},
    };
    // clang-format on
    return table;
}

// The entry of the command named name, or null.
static const DialogCommands::Entry* FindCommand(const std::string& name)
{
    // The match is exact and case-sensitive, so "Show" is not found. The pointer returned stays
    // valid for the whole run, because the table is a static that is never changed after it is
    // built.
    for (const DialogCommands::Entry& entry : DialogCommands::Table())
        if (name == entry.name)
            return &entry;
    return nullptr;
}

// Groups command words into commands (see the header).
bool ParseCommands(const std::vector<std::string>& words, bool atPrompt, std::vector<HostCommand>* commands,
                   std::string* error)
{
    if (commands == nullptr || error == nullptr)
        return false;
    // Both outputs start empty, so nothing is left from an earlier call. After a failure, the
    // commands grouped before the bad word are still in *commands: "show bogus" leaves "show"
    // there. Callers must go by the return value, not by whether the list is empty.
    commands->clear();
    error->clear();
    // The loop header does not advance i, since the step depends on the command. The last line of
    // the body moves it past the name and its arguments, so i stands on a command's name at the
    // start of each pass.
    for (size_t i = 0; i < words.size();) {
        const DialogCommands::Entry* entry = FindCommand(words[i]);
        // A prompt-only command given elsewhere gets the same answer as an unknown word, and
        // CommandList, quoted in the message, leaves those commands out too.
        if (entry == nullptr || (entry->atPromptOnly && !atPrompt)) {
            *error = "unknown command \"" + words[i] + "\" (commands: " + CommandList() + ")";
            return false;
        }
        size_t arity = entry->arguments.size();
        // The last argument would be at index i + arity, so that index has to exist. "set
        // PageSize" has i = 0, arity 2 and two words; 2 >= 2, so it is refused with "needs 2
        // arguments". With arity 0 the first test cannot hold, as i is below the size.
        if (i + arity >= words.size() && arity > 0) {
            *error =
                "command \"" + words[i] + "\" needs " + std::to_string(arity) + " argument" + (arity > 1 ? "s" : "");
            return false;
        }
        HostCommand command;
        command.name = words[i];
        // The arguments are taken as they are, even when one is spelled like a command: in
        // "save-preset show", "show" is the preset's name. The range ends before index i + 1 +
        // arity, which the check above keeps within words.
        command.args.assign(words.begin() + static_cast<long>(i) + 1, words.begin() + static_cast<long>(i + 1 + arity));
        commands->push_back(command);
        // For "tab 2 show", i goes from 0 to 2, where "show" is read as the next name, and then to
        // 3, which ends the loop.
        i += arity + 1;
    }
    return true;
}

// The help text (see the header): each usage in a column of its own, its
// help beside it, or under it when the usage fills the column.
std::string CommandHelp()
{
    // The width of the usage column, without the two spaces before it; help text therefore starts
    // after 20 characters, which is the length of indent.
    static const size_t kUsageColumn = 18;
    const std::string indent(2 + kUsageColumn, ' ');
    std::string text = "Commands:\n";
    for (const DialogCommands::Entry& entry : DialogCommands::Table()) {
        std::string usage = entry.usage;
        text += "  " + usage;
        // A usage of exactly 18 characters also goes to the line-break branch, as no space would
        // be left before its help. "set KEY CHOICE" (14) gets 4 spaces of padding, while "install
        // KEY CHOICE" (18) has its help on the next line.
        if (usage.size() < kUsageColumn)
            text += std::string(kUsageColumn - usage.size(), ' ');
        else
            text += "\n" + indent;
        // The first help line needs no indent, because either branch above has already brought the
        // text to the column. The newline comes with each help line, so an entry must have at
        // least one for the next usage to start on a line of its own.
        for (size_t line = 0; line < entry.help.size(); line++)
            text += (line > 0 ? indent : "") + entry.help[line] + "\n";
    }
    return text;
}

// The command line's commands (see the header).
std::string CommandList()
{
    std::string list;
    for (const DialogCommands::Entry& entry : DialogCommands::Table())
        if (!entry.atPromptOnly)
            list += (list.empty() ? "" : ", ") + std::string(entry.usage);
    return list;
}

// True for the command that ends the prompt (see the header).
bool EndsPrompt(const HostCommand& command)
{
    const DialogCommands::Entry* entry = FindCommand(command.name);
    // The null play pointer is what marks the ending command, not its name. An unknown command
    // gives false, so it does not end the prompt.
    return entry != nullptr && entry->play == nullptr;
}

// Only references are kept, so all seven parts must outlive this object.
DialogCommands::DialogCommands(Dialog& dialog, DialogJobs& jobs, ConflictResolver& resolver,
                               InstalledOptionsChanger& changer, PrinterChooser& chooser, Presets& presets,
                               UserDefaults& defaults)
    : dialog_(dialog), jobs_(jobs), resolver_(resolver), changer_(changer), chooser_(chooser), presets_(presets),
      defaults_(defaults)
{
}

// Plays one command through the table (see the header).
StepResult DialogCommands::Play(const HostCommand& command)
{
    const Entry* entry = FindCommand(command.name);
    // This check must come before the call below, since calling through a null member pointer is
    // undefined. It also means "quit" is refused here, so the prompt has to test EndsPrompt before
    // it hands a command to Play. atPromptOnly is not checked here; ParseCommands does that.
    if (entry == nullptr || entry->play == nullptr)
        return Refused(command, "unknown command \"" + command.name + "\"");
    // The step is kept in a variable so that the collate box can be brought in line after the
    // command has run and before the caller sees the result. That happens after every command
    // played, whether or not it succeeded.
    StepResult step = (this->*(entry->play))(command);
    jobs_.FollowCollateRow(); // "set Collate" and "sync-in" move the box too
    return step;
}

// Whether the command gives a secret value (see the header).
bool DialogCommands::SetsSecret(const HostCommand& command) const
{
    // The order of the tests matters: the size is checked before args[0] and args[1] are read, as
    // a command need not have come through ParseCommands. A "set" to a plain choice does not
    // count, even when the row's option can take secret values.
    return command.name == "set" && command.args.size() == 2 && IsPPDCustomKeyword(command.args[1].c_str()) &&
           dialog_.TakesSecretValues(command.args[0]);
}

StepResult DialogCommands::Show(const HostCommand& command)
{
    return dialog_.RunShow(command);
}

StepResult DialogCommands::Set(const HostCommand& command)
{
    return dialog_.RunSet(command);
}

StepResult DialogCommands::Open(const HostCommand& command)
{
    return dialog_.RunOpen(command);
}

StepResult DialogCommands::Tab(const HostCommand& command)
{
    return dialog_.RunTab(command);
}

// "print": Print pressed; held back, the changes that would clear the
// conflict are offered; gone ahead, the job goes to the queue.
StepResult DialogCommands::Print(const HostCommand& command)
{
    StepResult step = dialog_.RunCommandButton(command, kHICommandOK);
    // A step without a "printed" entry counts as held back. Just one of the two branches runs, so
    // a job is sent only when the step says outright that Print went ahead.
    if (!step.detail.value("printed", false))
        resolver_.SuggestFor(step);
    else
        jobs_.Send(step);
    return step;
}

StepResult DialogCommands::Resolve(const HostCommand& command)
{
    return resolver_.RunResolve(command);
}

StepResult DialogCommands::Suggest(const HostCommand& command)
{
    return resolver_.RunSuggest(command);
}

StepResult DialogCommands::Cancel(const HostCommand& command)
{
    // This is the same button path as Print with another command ID, but nothing follows it: no
    // job is sent and no changes are suggested.
    return dialog_.RunCommandButton(command, kHICommandCancel);
}

StepResult DialogCommands::SyncIn(const HostCommand& command)
{
    return dialog_.RunSync(command, 1);
}

StepResult DialogCommands::SyncOut(const HostCommand& command)
{
    // The pane is written to the ticket first and the collate box's value is put in after it,
    // whatever status the sync gave. The step returned describes the sync alone.
    StepResult step = dialog_.RunSync(command, 0);
    jobs_.PutCollateIntoTicket(); // a Collate without a row, as the box says
    return step;
}

StepResult DialogCommands::Summary(const HostCommand& command)
{
    return dialog_.RunSummary(command);
}

StepResult DialogCommands::Install(const HostCommand& command)
{
    return changer_.RunInstall(command);
}

StepResult DialogCommands::Printers(const HostCommand& command)
{
    return chooser_.RunPrinters(command);
}

StepResult DialogCommands::Printer(const HostCommand& command)
{
    return chooser_.RunPrinter(command);
}

// Eight table entries share this handler, from "copies" to "fit". The command is passed on whole
// because its name is the only thing that tells them apart.
StepResult DialogCommands::JobSetting(const HostCommand& command)
{
    return jobs_.RunJobSetting(command);
}

StepResult DialogCommands::CancelJob(const HostCommand& command)
{
    return jobs_.RunCancelJob(command);
}

StepResult DialogCommands::ListPresets(const HostCommand& command)
{
    return presets_.RunList(command);
}

StepResult DialogCommands::ApplyPreset(const HostCommand& command)
{
    return presets_.RunApply(command);
}

StepResult DialogCommands::SavePreset(const HostCommand& command)
{
    return presets_.RunSave(command);
}

StepResult DialogCommands::DeletePreset(const HostCommand& command)
{
    return presets_.RunDelete(command);
}

StepResult DialogCommands::SaveDefaults(const HostCommand& command)
{
    return defaults_.RunSaveDefaults(command);
}

StepResult DialogCommands::Reset(const HostCommand& command)
{
    return defaults_.RunReset(command);
}

StepResult DialogCommands::Help(const HostCommand& command)
{
    // The text is built from the table on each call, so a new entry there shows up in the help
    // without a change here.
    return Done(command, CommandHelp());
}

// The words that may come where partial is typed (see the header): the
// whole words before it are walked command by command, as ParseCommands
// groups them, to find whether partial is a command's name or which of its
// arguments.
std::vector<std::string> DialogCommands::Completions(const std::vector<std::string>& before, const std::string& partial)
{
    std::vector<std::string> values;
    size_t i = 0;
    while (i < before.size()) {
        const Entry* entry = FindCommand(before[i]);
        // Without an entry there is no telling how many of the following words are arguments, so
        // nothing is offered after an unknown word.
        if (entry == nullptr)
            return {};
        size_t arity = entry->arguments.size();
        // True when the words typed so far do not complete this command, so partial is one of its
        // arguments. After "set PageSize", i = 0 and arity 2 give 2 >= 2. A command without
        // arguments never gets here, since i is below the size.
        if (i + arity >= before.size()) {
            std::vector<std::string> earlier(before.begin() + static_cast<long>(i) + 1, before.end());
            // The count of arguments already typed is the index of the one being typed: with
            // "PageSize" in earlier, index 1 is the row's choice. The test above keeps that count
            // below arity, so the index is in range.
            values = ArgumentValues(entry->arguments[earlier.size()], earlier);
            break;
        }
        i += arity + 1;
    }
    // Reached with i at the end only when each command before is complete, or when nothing was
    // typed yet; the break above leaves i on the unfinished command's name. Prompt-only commands
    // are offered too, as completion serves the prompt.
    if (i == before.size())
        for (const Entry& entry : Table())
            values.push_back(entry.name);
    std::vector<std::string> matching;
    // The prefix match is case-sensitive, and an empty partial matches every value. A value
    // shorter than partial compares unequal, so it drops out. Repeated values are offered once, at
    // their first place, which keeps the order of the source.
    for (const std::string& value : values)
        if (value.compare(0, partial.size(), partial) == 0 &&
            std::find(matching.begin(), matching.end(), value) == matching.end())
            matching.push_back(value);
    return matching;
}

// The values an argument of kind may take, given the command's arguments
// before it: read from the pane, the printer's installable options or the
// server as they stand now; none for free text.
std::vector<std::string> DialogCommands::ArgumentValues(ArgumentKind kind, const std::vector<std::string>& earlier)
{
    std::vector<std::string> values;
    switch (kind) {
    case ArgumentKind::kRowKey:
    case ArgumentKind::kRowChoice:
        // The loop may run over a member of the temporary snapshot because binding to a data
        // member keeps the whole snapshot alive. If rows became a function returning a reference,
        // the snapshot would need a variable of its own.
        for (const RowView& row : dialog_.Snapshot().rows) {
            if (kind == ArgumentKind::kRowKey)
                values.push_back(row.key);
            else if (!earlier.empty() && row.key == earlier.front())
                for (const ChoiceView& choice : row.choices)
                    values.push_back(choice.key);
        }
        break;
    case ArgumentKind::kInstallableKey:
    case ArgumentKind::kInstallableChoice:
        // This works like the rows above, but on JSON. A missing "key" reads as an empty string,
        // whereas "choices" is read with [] on a const object and so must be present in each
        // option.
        for (const nlohmann::json& option : changer_.InstallableJson()) {
            std::string key = option.value("key", "");
            if (kind == ArgumentKind::kInstallableKey)
                values.push_back(key);
            else if (!earlier.empty() && key == earlier.front())
                for (const nlohmann::json& choice : option["choices"])
                    values.push_back(choice.value("key", ""));
        }
        break;
    case ArgumentKind::kQueue: {
        std::vector<QueueSummary> queues;
        std::string error;
        // When the queues cannot be listed, the argument simply has no completions; the reason in
        // error goes no further.
        if (chooser_.ListPrinters(&queues, &error))
            for (const QueueSummary& queue : queues)
                values.push_back(queue.name);
        break;
    }
    case ArgumentKind::kTab:
        // Tabs count from 1, as "tab N" takes them: three titles give "1", "2" and "3". A pane
        // without tab titles gives none.
        for (size_t tab = 1; tab <= dialog_.Snapshot().tabTitles.size(); tab++)
            values.push_back(std::to_string(tab));
        break;
    case ArgumentKind::kYesNo:
        values = {"yes", "no"};
        break;
    // Free text has no list to offer, so the empty result leaves the person's typing as it is.
    case ArgumentKind::kFree:
        break;
    }
    return values;
}
