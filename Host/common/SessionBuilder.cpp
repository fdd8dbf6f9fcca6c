// Building the print session that the dialog hands the pane.
#include "SessionBuilder.h"

#include <PPDText/PPDText.h>

#include "CFConversions.h"
#include "HostFiles.h"
#include "OwnFolders.h"
#include "PrinterCustomValues.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#define kHostClientID CFSTR("com.velqo.pde-host")

// Stores a ticket in the session under key, as a pointer-wide CFNumber.
static OSStatus PutTicketInSession(PMPrintSession session, CFStringRef key, PMTicketRef ticket)
{
    ScopedCF<CFNumberRef> number(PMCreateNumberFromTicket(ticket));
    if (number.Get() == nullptr)
        return kPMGeneralError;
    return PMSessionSetDataInSession(session, key, number.Get());
}

// Marks the defaults and the installed options (see the header).
bool MarkInstalledOptions(const SessionRequest& request, PrinterPPD& printer, std::string* error)
{
    ppdMarkDefaults(printer.ppd);
    for (const auto& installed : request.installed) {
        ppd_option_t* option = ppdFindOption(printer.ppd, installed.first.c_str());
        if (option == nullptr) {
            *error = "--installed " + installed.first + "=" + installed.second + ": the PPD has no option " +
                     installed.first;
            return false;
        }
        if (PPDChoiceIndex(option, installed.second) < 0) {
            *error = "--installed " + installed.first + "=" + installed.second + ": option " + installed.first +
                     " has no choice " + installed.second;
            return false;
        }
        ppdMarkOption(printer.ppd, installed.first.c_str(), installed.second.c_str());
    }
    return true;
}

// Fills the printer information ticket; false with the reason in *error.
static bool FillPrinterInfo(const SessionRequest& request, const PrinterPPD& printer, PMTicketRef ticket,
                            std::string* error)
{
    ScopedCF<CFStringRef> model(CreateCFString(request.modelName));
    if (model.Get() == nullptr) {
        *error = "the model name \"" + request.modelName + "\" is not UTF-8";
        return false;
    }
    OSStatus status = PMTicketSetCFString(ticket, kHostClientID, kPMMakeAndModelNameKey, model.Get(), false);
    if (status == noErr)
        status = PMTicketSetBoolean(ticket, kHostClientID, kPMIsPostScriptDriverKey, request.postScript, false);
    if (status == noErr && !request.cupsPath && !request.language.empty()) {
        ScopedCF<CFStringRef> language(CreateCFString(request.language));
        status = language.Get() != nullptr
                     ? PMTicketSetCFString(ticket, kHostClientID, kPMPrinterLanguageKey, language.Get(), false)
                     : static_cast<OSStatus>(memFullErr);
    }
    if (status == noErr && !request.cupsPath) {
        // The compiled-PPD library finds the PPD and the installed options here.
        char resolved[4096];
        std::string path = realpath(printer.path.c_str(), resolved) != nullptr ? resolved : printer.path;
        ScopedCF<CFStringRef> ppdPath(CreateCFString(path));
        ScopedCF<CFMutableDictionaryRef> installed(CFDictionaryCreateMutable(
            kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        if (ppdPath.Get() == nullptr || installed.Get() == nullptr) {
            *error = "the PPD path \"" + path + "\" is not UTF-8";
            return false;
        }
        for (const auto& option : request.installed) {
            ScopedCF<CFStringRef> key(CreateCFString(option.first));
            ScopedCF<CFStringRef> choice(CreateCFString(option.second));
            if (key.Get() != nullptr && choice.Get() != nullptr)
                CFDictionarySetValue(installed.Get(), key.Get(), choice.Get());
        }
        status = PMTicketSetCFString(ticket, kHostClientID, kPMPrinterPPDPathKey, ppdPath.Get(), false);
        if (status == noErr)
            status = PMTicketSetCFDictionary(ticket, kHostClientID, kPMInstalledOptionsKey, installed.Get(), false);
    }
    if (status != noErr) {
        *error = "cannot fill the printer information ticket (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

// Names a paper given only by its size, as a page setup names its papers
// from the printer's PPD: the PPD's first size of those dimensions (within
// libcups's tolerance) by its name and its own dimensions, else "wWhL" when
// the custom page size range holds it.  False, with the reason and the range
// in *error, for a size outside the range; a PPD without a custom page size
// keeps any other size under its "wWhL" name, which stderr says it does not
// take.
static bool NamePaperOfSize(const PrinterPPD& printer, std::string* name, double* width, double* length,
                            std::string* error)
{
    std::string sized = PPDPaperOfSize(printer, *width, *length);
    if (!sized.empty() && PPDPaperDimensions(printer, sized, width, length)) {
        *name = sized;
        return true;
    }
    char text[256];
    std::snprintf(text, sizeof text, "w%gh%g", *width, *length);
    *name = text;
    if (PPDCustomSizeFits(printer, *width, *length))
        return true;
    CustomSizeRange range;
    if (!PPDCustomSizeRange(printer, &range)) {
        // No range to hold it against: the page setup keeps the paper, and
        // the PPD's sizes decide what prints.
        std::fprintf(stderr,
                     "pde-host: the page setup's paper, %g x %g points, is not a paper this printer takes: it is "
                     "none of the PPD's page sizes and the PPD has no custom page size\n",
                     *width, *length);
        return true;
    }
    std::snprintf(text, sizeof text,
                  "--paper-size: %g x %g points is not a paper this printer takes: it is none of the PPD's page "
                  "sizes and outside its custom page size range (%g x %g to %g x %g points)",
                  *width, *length, range.minWidth, range.minLength, range.maxWidth, range.maxLength);
    *error = text;
    return false;
}

// Makes the paper info ticket inside the page format ticket; false with the
// reason in *error. The chosen paper is recorded in session.
static bool FillPageFormat(const SessionRequest& request, const PrinterPPD& printer, HostSession& session,
                           std::string* error)
{
    std::string name = request.paperName;
    double width = request.paperWidth, length = request.paperLength;
    if (!request.paperSizeGiven) {
        if (name.empty()) {
            // A default that is none of the PPD's sizes ("Unknown" in some
            // vendor PPDs) gives way to the first size the PPD lists.
            name = PPDDefaultPaper(printer);
            if (!PPDPaperDimensions(printer, name, &width, &length)) {
                std::string first = PPDFirstPaper(printer);
                if (!first.empty()) {
                    std::fprintf(stderr,
                                 "pde-host: the PPD's default PageSize \"%s\" is none of its page sizes; "
                                 "using its first, \"%s\"\n",
                                 name.c_str(), first.c_str());
                    name = first;
                }
            }
        }
        if (name.empty()) {
            *error = "the PPD has no default PageSize; give --paper NAME or --paper-size WxH";
            return false;
        }
        if (!PPDPaperDimensions(printer, name, &width, &length)) {
            *error = "paper \"" + name + "\" is not a page size of the PPD; give --paper-size WxH for it";
            return false;
        }
    } else if (name.empty() && !NamePaperOfSize(printer, &name, &width, &length, error)) {
        return false;
    }

    PMTicketRef paper = nullptr;
    OSStatus status = PMTicketCreate(kCFAllocatorDefault, kPMPaperInfoTicketType, &paper);
    ScopedCF<CFTypeRef> paperHolder(paper);
    ScopedCF<CFStringRef> paperName(CreateCFString(name));
    if (status == noErr && paperName.Get() == nullptr) {
        *error = "the paper name \"" + name + "\" is not UTF-8";
        return false;
    }
    if (status == noErr)
        status = PMTicketSetCFString(paper, kHostClientID, kPMPPDNameKey, paperName.Get(), false);
    if (status == noErr)
        status = PMTicketSetCFString(paper, kHostClientID, kPMPaperNameKey, paperName.Get(), false);
    if (status == noErr) {
        // The unadjusted page: top, left, bottom, right in points.
        double edges[4] = {0, 0, length, width};
        CFNumberRef numbers[4] = {};
        for (int i = 0; i < 4; i++)
            numbers[i] = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &edges[i]);
        ScopedCF<CFArrayRef> rect(
            CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(numbers), 4, &kCFTypeArrayCallBacks));
        for (CFNumberRef number : numbers)
            if (number != nullptr)
                CFRelease(number);
        status = rect.Get() != nullptr
                     ? PMTicketSetCFArray(paper, kHostClientID, kPMUnadjustedPageRectKey, rect.Get(), false)
                     : static_cast<OSStatus>(memFullErr);
    }
    if (status == noErr)
        status = PMTicketSetTicket(session.pageFormat, kPMPaperInfoTicket, paper, 0);
    if (status != noErr) {
        *error = "cannot fill the page format ticket (status " + std::to_string(status) + ")";
        return false;
    }
    session.paperName = name;
    session.paperWidth = width;
    session.paperLength = length;
    return true;
}

// Puts the starting choices into the print settings ticket's PPD
// dictionary; false with the reason in *error.
static bool PutStartingChoices(const SessionRequest& request, HostSession& session, std::string* error)
{
    CFMutableDictionaryRef ppdDict = SessionPPDDictionary(session);
    if (ppdDict == nullptr) {
        *error = "the print settings ticket has no PPD dictionary";
        return false;
    }
    for (const auto& choice : request.startingChoices) {
        ScopedCF<CFStringRef> key(
            CFStringCreateWithCString(kCFAllocatorDefault, choice.first.c_str(), kCFStringEncodingUTF8));
        ScopedCF<CFStringRef> value(
            CFStringCreateWithCString(kCFAllocatorDefault, choice.second.c_str(), kCFStringEncodingUTF8));
        if (key.Get() != nullptr && value.Get() != nullptr)
            CFDictionarySetValue(ppdDict, key.Get(), value.Get());
    }
    return true;
}

// Copies every entry of the settings file's root dictionary into the print
// settings ticket's PPD dictionary, over the starting choices; false with
// the reason in *error.
static bool LoadSettingsFile(const std::string& path, HostSession& session, std::string* error)
{
    std::string readError;
    ScopedCF<CFDataRef> data(CreateDataFromFile(path, kPDFilePrintSettings, &readError));
    if (data.Get() == nullptr) {
        *error = "cannot read the print settings: " + readError;
        return false;
    }
    CFStringRef reason = nullptr;
    ScopedCF<CFTypeRef> list(
        CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data.Get(), kCFPropertyListImmutable, &reason));
    ScopedCF<CFStringRef> reasonHolder(reason);
    if (list.Get() == nullptr) {
        *error = "\"" + path + "\" is not an XML property list";
        if (reason != nullptr)
            *error += ": " + StringFromCF(reason);
        return false;
    }
    if (CFGetTypeID(list.Get()) != CFDictionaryGetTypeID()) {
        *error = "\"" + path + "\": the root of the property list is not a dictionary";
        return false;
    }
    CFMutableDictionaryRef ppdDict = SessionPPDDictionary(session);
    ScopedCF<CFMutableDictionaryRef> merged(
        ppdDict != nullptr ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, ppdDict) : nullptr);
    if (merged.Get() == nullptr) {
        *error = "the print settings ticket has no PPD dictionary";
        return false;
    }
    CFDictionaryApplyFunction(
        static_cast<CFDictionaryRef>(list.Get()),
        [](const void* key, const void* value, void* into) {
            CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(into), key, value);
        },
        merged.Get());
    return PutSessionSettings(session, merged.Get(), error);
}

// Makes the print settings ticket's PPD dictionary hold exactly the entries
// of settings (see the header).
bool PutSessionSettings(HostSession& session, CFDictionaryRef settings, std::string* error)
{
    if (error == nullptr)
        return false;
    CFMutableDictionaryRef ppdDict = SessionPPDDictionary(session);
    if (ppdDict == nullptr || settings == nullptr) {
        *error = "the print settings ticket has no PPD dictionary";
        return false;
    }
    CFIndex count = CFDictionaryGetCount(settings);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    if (count > 0)
        CFDictionaryGetKeysAndValues(settings, keys.data(), values.data());
    CFDictionaryRemoveAllValues(ppdDict);
    for (CFIndex i = 0; i < count; i++)
        CFDictionarySetValue(ppdDict, keys[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
    return true;
}

// Builds the session (see the header).
bool BuildHostSession(const SessionRequest& request, PrinterPPD& printer, HostSession& session, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    ReleaseHostSession(session);
    if (printer.ppd == nullptr) {
        *error = "no PPD";
        return false;
    }
    if (!MarkInstalledOptions(request, printer, error))
        return false;
    // The host's record shows the language's texts to the pane on the CUPS
    // path and to the host's own readers; the compiled-PPD library looks the
    // same translations up itself (kPMPrinterLanguageKey).
    if (!request.language.empty())
        LocalizePPDTexts(printer.ppd, request.language.c_str());
    // The compiled-PPD library copies the pane's view from the host's parse
    // (it reads no marks) instead of parsing the file a second time.
    if (!request.cupsPath)
        LendPrinterPPD(printer);

    OSStatus status = PMCreateSession(&session.session);
    if (status == noErr)
        status = PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &session.printerInfo);
    if (status == noErr)
        status = PMTicketCreate(kCFAllocatorDefault, kPMPageFormatTicketType, &session.pageFormat);
    if (status == noErr)
        status = PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &session.printSettings);
    if (status == noErr)
        status = PutTicketInSession(session.session, kPDE_PMPrinterInfoTicketRef, session.printerInfo);
    if (status == noErr)
        status = PutTicketInSession(session.session, kPDE_PMPageFormatTicketRef, session.pageFormat);
    if (status == noErr)
        status = PutTicketInSession(session.session, kPDE_PMPrintSettingsTicketRef, session.printSettings);
    if (status == noErr && request.cupsPath) {
        // The session carries the address of the PPD record at full pointer width.
        ppd_file_t* record = printer.ppd;
        UInt8 bytes[sizeof record];
        std::memcpy(bytes, &record, sizeof record);
        ScopedCF<CFDataRef> reference(CFDataCreate(kCFAllocatorDefault, bytes, sizeof bytes));
        status = reference.Get() != nullptr
                     ? PMSessionSetDataInSession(session.session, kPMPPDReferenceKey, reference.Get())
                     : static_cast<OSStatus>(memFullErr);
    }
    if (status != noErr) {
        *error = "cannot create the print session (status " + std::to_string(status) + ")";
        ReleaseHostSession(session);
        return false;
    }
    if (!FillPrinterInfo(request, printer, session.printerInfo, error) ||
        !FillPageFormat(request, printer, session, error) || !PutStartingChoices(request, session, error) ||
        (!request.settingsPath.empty() && !LoadSettingsFile(request.settingsPath, session, error))) {
        ReleaseHostSession(session);
        return false;
    }
    session.installed = request.installed;
    return true;
}

// Releases the tickets and the session.
void ReleaseHostSession(HostSession& session)
{
    if (session.printSettings != nullptr)
        PMRelease(session.printSettings);
    if (session.pageFormat != nullptr)
        PMRelease(session.pageFormat);
    if (session.printerInfo != nullptr)
        PMRelease(session.printerInfo);
    if (session.session != nullptr)
        PMRelease(session.session);
    session = HostSession();
}

// The print settings ticket's PPD dictionary (borrowed), or null.
CFMutableDictionaryRef SessionPPDDictionary(const HostSession& session)
{
    CFMutableDictionaryRef dict = nullptr;
    if (session.printSettings == nullptr || PMTicketGetPPDDict(session.printSettings, 0, 0, &dict) != noErr)
        return nullptr;
    return dict;
}

// Writes the PPD dictionary as an XML property list (see the header).
bool SaveSessionSettings(const HostSession& session, const PrinterPPD& printer, const std::string& path,
                         std::string* error, FileDurability durability)
{
    if (error == nullptr)
        return false;
    error->clear();
    CFMutableDictionaryRef dict = SessionPPDDictionary(session);
    if (dict == nullptr) {
        *error = "the print settings ticket has no PPD dictionary";
        return false;
    }
    // Passwords and passcodes stay in the ticket only: the file keeps the
    // custom choice without them.
    ScopedCF<CFDictionaryRef> kept(CopyWithoutSecrets(printer, dict));
    if (kept.Get() == nullptr) {
        *error = "cannot copy the print settings to write them";
        return false;
    }
    ScopedCF<CFDataRef> data(CFPropertyListCreateXMLData(kCFAllocatorDefault, kept.Get()));
    if (data.Get() == nullptr) {
        *error = "cannot write the print settings as a property list";
        return false;
    }
    // What killed runs left beside the file while writing it goes first (a
    // file for this run only lives in a folder that goes with the run).
    std::filesystem::path target(path);
    std::string name = target.filename().string();
    if (durability == FileDurability::kSynced)
        RemoveStaleTemporaries(
            target.has_parent_path() ? target.parent_path().string() : ".",
            [&name](const std::string& base) { return base == name; }, kStaleTemporarySeconds);
    return WriteWholeFile(path, CFDataGetBytePtr(data.Get()), static_cast<size_t>(CFDataGetLength(data.Get())), error,
                          durability);
}
