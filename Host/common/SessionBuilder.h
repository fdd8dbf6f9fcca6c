// The print session that the dialog hands the pane: printer information,
// page format (with its paper) and print settings tickets, and on the CUPS
// path the printer's libcups PPD.
#ifndef HOST_SESSIONBUILDER_H
#define HOST_SESSIONBUILDER_H

#include <PrintCore/PrintCore.h>

#include "HostFiles.h"
#include "PrinterPPD.h"

#include <string>
#include <utility>
#include <vector>

// What the session is made from.
struct SessionRequest {
    bool cupsPath = true;  // hand the PPD over as "kPMPPDReference"; else name it for the compiled-PPD library
    std::string modelName; // make-and-model name
    bool postScript = true;
    std::vector<std::pair<std::string, std::string>> installed;
    std::string paperName; // empty: the PPD's default paper, or with a size the PPD's size of those dimensions
    bool paperSizeGiven = false;
    double paperWidth = 0, paperLength = 0;
    // Choices the ticket starts with, after the PPD's defaults and before
    // the settings file's entries (the user's defaults for a queue).
    std::vector<std::pair<std::string, std::string>> startingChoices;
    std::string settingsPath; // empty: a PPD dictionary of the starting choices only
    std::string language;     // "ll" or "ll_CC": the PPD's texts in it (UserLanguage.h); empty: as the PPD writes them
};

// The session and its tickets; all owned (the session holds its own references too).
struct HostSession {
    PMPrintSession session = nullptr;
    PMTicketRef printerInfo = nullptr;
    PMTicketRef pageFormat = nullptr;
    PMTicketRef printSettings = nullptr;
    std::string paperName; // the paper the page format names
    double paperWidth = 0, paperLength = 0;
    std::vector<std::pair<std::string, std::string>> installed; // the request's installed options
};

// Builds the session from the request and the open PPD: marks the PPD's
// defaults and the installed options (both paths, since the host reads the PPD
// too), puts the PPD's texts in the request's language, fills the tickets and hands the PPD over: on the CUPS path to
// the pane, on the compiled path lent to the compiled-PPD library (until ClosePrinterPPD). False with the reason in
// *error on bad input; whatever was made is released.
bool BuildHostSession(const SessionRequest& request, PrinterPPD& printer, HostSession& session, std::string* error);

// Marks the PPD's defaults and then the request's installed options in the
// PPD; false with the reason in *error when an installed option names an
// option or choice the PPD lacks (the options before it stay marked).
bool MarkInstalledOptions(const SessionRequest& request, PrinterPPD& printer, std::string* error);

// Makes the print settings ticket's PPD dictionary hold exactly the entries
// of settings; false with the reason in *error when the session has no such
// dictionary (nothing changes then).
bool PutSessionSettings(HostSession& session, CFDictionaryRef settings, std::string* error);

// Releases the tickets and the session.
void ReleaseHostSession(HostSession& session);

// The print settings ticket's PPD dictionary (borrowed), or null.
CFMutableDictionaryRef SessionPPDDictionary(const HostSession& session);

// Writes the print settings ticket's PPD dictionary as an XML property list
// to path, synced to the disk unless durability says the file serves this
// run only; false with the reason in *error.
bool SaveSessionSettings(const HostSession& session, const std::string& path, std::string* error,
                         FileDurability durability = FileDurability::kSynced);

#endif
