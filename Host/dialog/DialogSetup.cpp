// The printer's setup in the dialog: its installable options, and the
// session made again when they change.
#include "DialogSetup.h"

#include "CFConversions.h"
#include "DialogRun.h"

#include <algorithm>
#include <cstring>

// The installable option key, or null (see the header).
const ppd_option_t* FindInstallableOption(const PrinterPPD& printer, const std::string& key)
{
    const ppd_group_t* group = PPDInstallableGroup(printer);
    for (int o = 0; group != nullptr && o < group->num_options; o++)
        if (key == group->options[o].keyword)
            return &group->options[o];
    return nullptr;
}

// The installable options' keywords, for messages (see the header).
std::string InstallableOptionList(const PrinterPPD& printer)
{
    const ppd_group_t* group = PPDInstallableGroup(printer);
    std::string list;
    for (int o = 0; group != nullptr && o < group->num_options; o++)
        list += (list.empty() ? "" : ", ") + std::string(group->options[o].keyword);
    return list.empty() ? "none" : list;
}

// The choice installed for option (see the header).
std::string InstalledChoiceOf(const ppd_option_t& option, const InstalledOptions& installed)
{
    for (auto entry = installed.rbegin(); entry != installed.rend(); ++entry)
        if (entry->first == option.keyword)
            return entry->second;
    return option.defchoice;
}

// installed with key set to choice (see the header).
InstalledOptions WithInstalledChoice(const InstalledOptions& installed, const std::string& key,
                                     const std::string& choice)
{
    InstalledOptions changed;
    std::copy_if(installed.begin(), installed.end(), std::back_inserter(changed),
                 [&key](const std::pair<std::string, std::string>& entry) { return entry.first != key; });
    changed.emplace_back(key, choice);
    return changed;
}

// The installable options as JSON (see the header).
nlohmann::json InstallableOptionsToJson(const PrinterPPD& printer, const InstalledOptions& installed)
{
    nlohmann::json options = nlohmann::json::array();
    const ppd_group_t* group = PPDInstallableGroup(printer);
    for (int o = 0; group != nullptr && o < group->num_options; o++) {
        const ppd_option_t& option = group->options[o];
        nlohmann::json choices = nlohmann::json::array();
        for (int c = 0; c < option.num_choices; c++)
            choices.push_back({{"key", option.choices[c].choice},
                               {"text", PPDTextAsUTF8(printer, option.choices[c].text, option.choices[c].choice)}});
        options.push_back({{"key", option.keyword},
                           {"text", PPDTextAsUTF8(printer, option.text, option.keyword)},
                           {"installed", InstalledChoiceOf(option, installed)},
                           {"choices", choices}});
    }
    return options;
}

// Puts the print settings ticket's PPD dictionary back to settings; a failure
// to do so leaves the ticket as the pane last wrote it.
static void PutBackSettings(HostSession& session, CFDictionaryRef settings)
{
    std::string ignored;
    if (settings != nullptr)
        PutSessionSettings(session, settings, &ignored);
}

// Makes the session again with other installed options, as a print dialog
// does when the printer's setup changes (see the header).
bool DialogRun::ChangeSetup(const InstalledOptions& installed, std::string* error)
{
    SessionRequest next = request_;
    next.installed = installed;
    return SetUpAgain(next, nullptr, error);
}

// The pane set up again on a new session, and with incoming on another
// printer (see the header).
bool DialogRun::SetUpAgain(const SessionRequest& nextRequest, IncomingPrinter* incoming, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    // The user's choices, as the old pane writes them into the ticket.
    CFMutableDictionaryRef ticket = SessionPPDDictionary(session_);
    ScopedCF<CFDictionaryRef> before(ticket != nullptr ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, ticket)
                                                       : nullptr);
    if (before.Get() == nullptr) {
        *error = "the print settings ticket has no PPD dictionary";
        return false;
    }
    OSStatus status = dialog_.Sync(0);
    ScopedCF<CFDictionaryRef> choices(CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, ticket));
    if (status != noErr || choices.Get() == nullptr) {
        PutBackSettings(session_, before.Get());
        *error = "the Sync to the ticket failed with status " + std::to_string(status);
        return false;
    }

    // The new session first: while it cannot be made, the old one stays.
    SessionRequest next = nextRequest;
    next.settingsPath.clear();
    HostSession made;
    PrinterPPD& nextPrinter = incoming != nullptr ? incoming->printer : printer_;
    if (!BuildHostSession(next, nextPrinter, made, error) || !PutSessionSettings(made, choices.Get(), error)) {
        ReleaseHostSession(made);
        std::string ignored;
        if (incoming == nullptr)
            MarkInstalledOptions(request_, printer_, &ignored);
        dialog_.Sync(0); // marks the old pane's rows again
        PutBackSettings(session_, before.Get());
        return false;
    }

    TakePaneDown();
    session_ = made;
    bool swapped = incoming == nullptr || SwapPrinter(*incoming, error);
    HostReport started;
    if (swapped && OpenPane(next, false, started) == 0) {
        request_ = next;
        return true;
    }
    if (swapped)
        *error = started.error;
    // The new pane did not come up: the old setup again, with the choices.
    TakePaneDown();
    std::string ignored;
    if (incoming != nullptr && swapped)
        SwapPrinter(*incoming, &ignored);
    SessionRequest previous = request_;
    previous.settingsPath.clear();
    HostSession old;
    if (BuildHostSession(previous, printer_, old, &ignored) && PutSessionSettings(old, choices.Get(), &ignored)) {
        session_ = old;
        HostReport restarted;
        if (OpenPane(previous, false, restarted) == 0)
            PutBackSettings(session_, before.Get());
    } else {
        ReleaseHostSession(old);
    }
    return false;
}
