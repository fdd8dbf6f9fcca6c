/* PrintCore: print sessions with their session data, job tickets, and the
 * plug-in interface of print dialog extensions.
 *
 * A ticket is a CF object holding values under string keys: booleans,
 * strings, arrays, dictionaries, nested tickets (by index under a key) and,
 * for a print settings ticket, its PPD dictionary.  Get calls hand out
 * borrowed values and answer kPMKeyNotFound for a missing key,
 * kPMInvalidValue for a value of another type, kPMInvalidTicket for a NULL
 * or non-ticket reference. */
#ifndef PLATFORM_PRINTCORE_H
#define PLATFORM_PRINTCORE_H

#include <CoreFoundation/CFPlugInCOM.h>
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaquePMPrintSession* PMPrintSession;
typedef struct OpaquePMTicketRef* PMTicketRef;

enum {
    kPMNoError = 0,
    kPMGeneralError = -30870,
    kPMInvalidParameter = -50,
    kPMOutOfScope = -30871,
    kPMInvalidTicket = -30890,
    kPMKeyNotFound = -30891,
    kPMInvalidValue = -30892,
    kPMInvalidKey = -30893,
    kPMSyncError = -30879,
    kPMNotImplemented = -30897
};

/* Session data keys. */
#define kPDE_PMPrinterInfoTicketRef CFSTR("PMPrinterInfoTicket")
#define kPDE_PMPageFormatTicketRef CFSTR("PMPageFormatTicket")
#define kPDE_PMPrintSettingsTicketRef CFSTR("PMPrintSettingsTicket")
#define kPMPPDReferenceKey CFSTR("kPMPPDReference")

/* Ticket keys. */
#define kPMPrinterInfoTicketType CFSTR("com.apple.print.PrinterInfoTicket")
#define kPMPageFormatTicketType CFSTR("com.apple.print.PageFormatTicket")
#define kPMPrintSettingsTicketType CFSTR("com.apple.print.PrintSettingsTicket")
#define kPMPaperInfoTicketType CFSTR("com.apple.print.PaperInfoTicket")
#define kPMPaperInfoTicket CFSTR("com.apple.print.PaperInfoTicket")
#define kPMIsPostScriptDriverKey CFSTR("com.apple.print.PrinterInfo.PMIsPostScriptDriver")
#define kPMMakeAndModelNameKey CFSTR("com.apple.print.PrinterInfo.PMMakeAndModelName")
#define kPMPPDNameKey CFSTR("com.apple.print.PaperInfo.ppd.PMPaperName")
#define kPMPaperNameKey CFSTR("com.apple.print.PaperInfo.PMPaperName")
#define kPMUnadjustedPageRectKey CFSTR("com.apple.print.PaperInfo.PMUnadjustedPageRect")
/* Keys of this platform's printer information ticket, read by the
 * compiled-PPD library: the PPD file's path (a string), and the installed
 * options (a dictionary of main keyword -> choice keyword). */
#define kPMPrinterPPDPathKey CFSTR("com.velqo.platform.PrinterInfo.PPDPath")
#define kPMInstalledOptionsKey CFSTR("com.velqo.platform.PrinterInfo.InstalledOptions")
/* The language whose PPD translations the compiled-PPD library gives as
 * titles ("fr", "fr_CA"; a string); without it, the PPD's own texts. */
#define kPMPrinterLanguageKey CFSTR("com.velqo.platform.PrinterInfo.Language")

/* ---- Sessions ----------------------------------------------------------- */

OSStatus PMCreateSession(PMPrintSession* printSession);
OSStatus PMRelease(CFTypeRef object);
/* kPMKeyNotFound when nothing is stored under key; *data is borrowed. */
OSStatus PMSessionGetDataFromSession(PMPrintSession printSession, CFStringRef key, CFTypeRef* data);
/* Retains data; replaces an earlier value. */
OSStatus PMSessionSetDataInSession(PMPrintSession printSession, CFStringRef key, CFTypeRef data);

/* A CFNumber carrying a ticket's address at pointer width, and the reverse. */
CFNumberRef PMCreateNumberFromTicket(PMTicketRef ticket);
Boolean PMGetTicketFromNumber(CFNumberRef number, PMTicketRef* ticket);

/* ---- Tickets ------------------------------------------------------------ */

OSStatus PMTicketCreate(CFAllocatorRef allocator, CFStringRef ticketType, PMTicketRef* newTicket);
OSStatus PMTicketGetType(PMTicketRef ticket, CFStringRef* ticketType);
OSStatus PMTicketSetBoolean(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, Boolean value, Boolean locked);
OSStatus PMTicketGetBoolean(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key, Boolean* value);
OSStatus PMTicketSetCFString(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, CFStringRef value,
                             Boolean locked);
OSStatus PMTicketGetCFString(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                             CFStringRef* value);
OSStatus PMTicketSetCFArray(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, CFArrayRef value,
                            Boolean locked);
OSStatus PMTicketGetCFArray(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                            CFArrayRef* value);
OSStatus PMTicketSetCFDictionary(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, CFDictionaryRef value,
                                 Boolean locked);
OSStatus PMTicketGetCFDictionary(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                                 CFDictionaryRef* value);
/* Puts ticketToAdd (retained) at position index under key; index 0 replaces the first. */
OSStatus PMTicketSetTicket(PMTicketRef ticket, CFStringRef key, PMTicketRef ticketToAdd, UInt32 index);
OSStatus PMTicketGetTicket(PMTicketRef ticket, CFStringRef key, UInt32 index, PMTicketRef* retrievedTicket);
/* The ticket's own mutable PPD dictionary (main keyword -> choice keyword),
 * created empty with the ticket; changes to it change the ticket. */
OSStatus PMTicketGetPPDDict(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFMutableDictionaryRef* dict);
/* Any stored value (borrowed), whatever its type; kPMKeyNotFound when missing. */
OSStatus PMTicketCopyValue(PMTicketRef ticket, CFStringRef key, CFTypeRef* value);
/* Removes the value under key. */
OSStatus PMTicketRemoveKey(PMTicketRef ticket, CFStringRef key);

/* ---- Print dialog extensions -------------------------------------------- */

#define kPMPDEType "BDB091F4-E57F-11D3-B5CC-0050E4603277"
#define kPMPDEInterface "A996FD7E-B738-11D3-8519-0050E4603277"

typedef void* PMPDEContext;
typedef UInt32 PMPDEFlags;
typedef void* PMPDERef;

typedef struct PMPlugInAPIVersion {
    UInt32 buildVersionMajor;
    UInt32 buildVersionMinor;
    UInt32 baseVersionMajor;
    UInt32 baseVersionMinor;
} PMPlugInAPIVersion;

typedef struct PMPlugInHeaderInterface PMPlugInHeaderInterface;
typedef struct PMPlugInHeader {
    OSStatus (*Retain)(PMPlugInHeaderInterface* obj);
    OSStatus (*Release)(PMPlugInHeaderInterface** objPtr);
    OSStatus (*GetAPIVersion)(PMPlugInHeaderInterface* obj, PMPlugInAPIVersion* versionPtr);
} PMPlugInHeader;
struct PMPlugInHeaderInterface {
    const PMPlugInHeader* vtable;
};

/* The function table of a print dialog extension's interface object. */
typedef struct PlugInIntfVTable {
    PMPlugInHeader plugInHeader;
    OSStatus (*Prologue)(PMPDEContext* context, OSType* creator, CFStringRef* userOptionKind, CFStringRef* title,
                         UInt32* maxH, UInt32* maxV);
    OSStatus (*Initialize)(PMPDEContext context, PMPDEFlags* flags, PMPDERef ref,
                           struct OpaqueControlRef* parentUserPane, PMPrintSession printSession);
    OSStatus (*Sync)(PMPDEContext context, PMPrintSession printSession, Boolean syncDirection);
    OSStatus (*GetSummaryText)(PMPDEContext context, CFArrayRef* titleArray, CFArrayRef* summaryArray);
    OSStatus (*Open)(PMPDEContext context);
    OSStatus (*Close)(PMPDEContext context);
    OSStatus (*Terminate)(PMPDEContext context, OSStatus status);
} PlugInIntfVTable;

typedef struct PlugInIntf {
    PlugInIntfVTable* vtable;
} PlugInIntf;

#ifdef __cplusplus
}
#endif

#endif
