// The Print Settings pane: its context record, its rows, and the entry points
// of the PDE interface with the helpers they share.
#ifndef PRINTSETTING_H
#define PRINTSETTING_H

#include <Carbon/Carbon.h>
#include <cups/ppd.h>

#include "CPPDInformation.h"

// Identity of the pane as the print dialog sees it.
#define kPrintSettingBundleID CFSTR("com.velqo.print.pde.VQPSSPDE01")
#define kPrintSettingKind CFSTR("com.velqo.print.pde.PrintSettingKind")
#define kPrintSettingTitleKey CFSTR("Print Settings")
#define kPrintSettingNibName CFSTR("PrintSetting")
enum {
    kPlugInCreator = 0x70646520, // 'pde '
    kPrintSettingMaxH = 150,
    kPrintSettingMaxV = 300
};

// Statuses the pane produces itself.
enum {
    kPrintSettingContextErr = -9530, // no context; printer not served; no window for the model
    kPrintSettingNoPPDErr = -30870,  // no CUPS PPD in the session; no row could be built
    kPrintSettingSyncErr = -30879,   // Sync without context or session
    kPrintSettingNoTicketErr = -30891
};

// Control IDs of the nib windows.
enum {
    kTabControlSignature = 0x74616273, // 'tabs'
    kTabControlID = 5000,
    kRowControlBaseID = 1000,
    kRowLabelBaseID = 2000
};

// One row of the pane: a popup button (menu set) or a check box (menu null).
typedef struct popup_control {
    ControlRef str;
    ControlRef ctl;
    MenuRef menu;
    // The control the conflict style was last given to and the style's
    // flags, so that a restyle that changes nothing is left out.
    ControlRef styledCtl;
    SInt16 styledFlags;
} st_PopupCtl, *pst_PopupCtl;

// The pane context, one per dialog; malloc'ed and zero-filled by InitContext.
typedef struct PrintSetting {
    bool cupsOK;
    PMPrintSession session;
    CFBundleRef bundleRef;
    CFStringRef strTitle;
    CPPDInformation* ppd;
    ppd_file_t* ppd_CUPS;
    WindowRef printDialog;
    ControlRef parentUserPane;
    ControlRef tabControl;
    CFMutableArrayRef popupCtlArray;
    ControlRef* image;
    CFStringRef alertTitle;
    CFStringRef alertMessage;
    EventHandlerRef parentWindowHandlerRef;
    EventHandlerUPP parentWindowHandler;
    EventHandlerUPP tabEventHandler;
    EventHandlerUPP* controlEventHandler;
    EventHandlerUPP* menuEventHandler;
    EventHandlerUPP* imageEventHandler;
    void* userData;
    // The handlers installed on the rows' controls and menus (one slot per
    // key, like the UPP arrays) and on the tab control; Terminate removes
    // them, since each holds the context as its user data.
    EventHandlerRef* controlHandlerRef;
    EventHandlerRef* menuHandlerRef;
    EventHandlerRef tabHandlerRef;
    // The tab control's value at the most recent pane switch or handler
    // installation (TabHandling), this dialog's own: a process can show
    // several dialogs, each on a tab of its own.
    SInt32 lastTabIndex;
} st_PrintSetting, *pst_PrintSetting, **hst_PrintSetting;

// Logos: the count, then the control ID number of each logo's placeholder;
// and the count, then each logo's PNG resource name.
extern const SInt32 imageList[];
struct PictureList {
    SInt32 count;
    const char* names[1];
};
extern const PictureList pictureList;

// ---- Context and prologue -------------------------------------------------

OSStatus Prologue(PMPDEContext* context, OSType* creator, CFStringRef* userOptionKind, CFStringRef* title, UInt32* maxH,
                  UInt32* maxV);

// ---- Entry points ----------------------------------------------------------

OSStatus Initialize(PMPDEContext context, PMPDEFlags* flags, PMPDERef ref, ControlRef parentUserPane,
                    PMPrintSession printSession);
OSStatus Sync(PMPDEContext context, PMPrintSession printSession, Boolean syncDirection);
OSStatus GetSummaryText(PMPDEContext context, CFArrayRef* titleArray, CFArrayRef* summaryArray);
OSStatus Open(PMPDEContext context);
OSStatus Close(PMPDEContext context);
OSStatus Terminate(PMPDEContext context, OSStatus status);

// ---- Rows --------------------------------------------------------------------

// The most choices a popup row can show: its control's maximum and its menu
// ID are 16-bit signed.
enum { kMaxPopupChoices = 32767, kMaxPopupRowIndex = 32767 };
// Keywords go to libcups through buffers of this size (PPD keywords hold at
// most 40 bytes); a keyword that does not fit is not passed on.
enum { kKeywordBufferSize = 64 };

// The functions that find, read and set the rows are in PrintSettingRows.h.

#endif
