// The Print Settings pane: the pane context, the PDE entry points and the
// helpers that reach the print session and the bundle's resources and build
// the tab control, the rows and the logo.
#include "PrintSetting.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "PrintSettingRows.h"
#include "TabHandling.h"
#include "UIConstraintHandling.h"

#include <PPDText/PPDRules.h>

// libcups marks its PPD interface deprecated; this file is one of its users.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

const SInt32 imageList[] = {1, 3001};
const PictureList pictureList = {1, {"VQLG.png"}};

// ---- Context and prologue ----------------------------------------------------

// Allocates a zero-filled context holding the plug-in's own bundle; 0, or
// -9530 with NULL stored when memory runs out.  When the bundle cannot be
// found by its identifier the context keeps a NULL bundleRef: the title then
// falls back to its key, and Initialize fails with -9530 at the product check.
static OSStatus InitContext(hst_PrintSetting context)
{
    if (context == NULL)
        return kPrintSettingContextErr;
    *context = (pst_PrintSetting)malloc(sizeof(st_PrintSetting));
    if (*context == NULL)
        return kPrintSettingContextErr;
    memset(*context, 0, sizeof(st_PrintSetting));
    (*context)->lastTabIndex = 1;
    (*context)->bundleRef = CFBundleGetBundleWithIdentifier(kPrintSettingBundleID);
    return noErr;
}

// True when the packed system version ('sysv') is 10.3.0 or later, read by
// the rule the host shares (IsPPDReadThroughCups).  A version that cannot be
// read counts as 0, a system without CUPS.
static bool IsCUPSSystem(void)
{
    SInt32 response = 0;
    Gestalt(gestaltSystemVersion, &response);
    return IsPPDReadThroughCups(response);
}

// First entry point: creates the context and reports creator, kind, title and
// largest size; -9530 with nothing written when no context can be made or
// there is no place to hand it out.
OSStatus Prologue(PMPDEContext* context, OSType* creator, CFStringRef* userOptionKind, CFStringRef* title, UInt32* maxH,
                  UInt32* maxV)
{
    // A context the host cannot receive could never be freed.
    if (context == NULL)
        return kPrintSettingContextErr;
    pst_PrintSetting myContext = NULL;
    if (InitContext(&myContext) != noErr)
        return kPrintSettingContextErr;

    *context = (PMPDEContext)myContext;
    if (maxH != NULL)
        *maxH = kPrintSettingMaxH;
    if (maxV != NULL)
        *maxV = kPrintSettingMaxV;

    myContext->cupsOK = IsCUPSSystem();

    myContext->strTitle =
        CFBundleCopyLocalizedString(myContext->bundleRef, kPrintSettingTitleKey, kPrintSettingTitleKey, NULL);
    if (myContext->strTitle != NULL && title != NULL)
        *title = myContext->strTitle;
    if (userOptionKind != NULL)
        *userOptionKind = kPrintSettingKind;
    if (creator != NULL)
        *creator = kPlugInCreator;
    return noErr;
}

// ---- Print session, printer match and bundle resources -----------------------

// Stores the ticket kept in the session under `ticket` through container; 0,
// or -30891 (container untouched) when the session holds no such ticket.
// Ticket references travel as CFNumbers at pointer width.
static OSStatus GetTicketFromSession(PMPrintSession printSession, CFStringRef ticket, void* container)
{
    if (container == NULL)
        return kPrintSettingNoTicketErr;
    CFTypeRef data = NULL;
    if (PMSessionGetDataFromSession(printSession, ticket, &data) != noErr || data == NULL ||
        CFGetTypeID(data) != CFNumberGetTypeID())
        return kPrintSettingNoTicketErr;

    intptr_t address = 0;
    CFNumberGetValue((CFNumberRef)data, sizeof(void*) == 8 ? kCFNumberSInt64Type : kCFNumberSInt32Type, &address);
    if (address == 0)
        return kPrintSettingNoTicketErr;
    PMTicketRef ticketRef = (PMTicketRef)address;
    memcpy(container, &ticketRef, sizeof(ticketRef));
    return noErr;
}

// Stores the session's CUPS PPD (NULL when there is none) through ppd;
// returns the session's status.  The PPD's address travels in a CFData of at
// least pointer size.
static OSStatus GetPPDRefFromSession(PMPrintSession printSession, ppd_file_t** ppd)
{
    if (ppd == NULL)
        return paramErr;
    *ppd = NULL;
    CFTypeRef data = NULL;
    OSStatus status = PMSessionGetDataFromSession(printSession, kPMPPDReferenceKey, &data);
    if (status == noErr && data != NULL && CFGetTypeID(data) == CFDataGetTypeID() &&
        CFDataGetLength((CFDataRef)data) >= (CFIndex)sizeof(ppd_file_t*)) {
        const UInt8* bytes = CFDataGetBytePtr((CFDataRef)data);
        if (bytes != NULL)
            memcpy(ppd, bytes, sizeof(*ppd));
    }
    return status;
}

// Whether the printer is one of the bundle's products; 0 with the printer's
// model name handed out (owned by the caller), else -9530.
static OSStatus CheckProducts(pst_PrintSetting myContext, PMTicketRef printerInfo, CFStringRef* strMatchedModel)
{
    if (myContext == NULL || strMatchedModel == NULL)
        return kPrintSettingContextErr;
    CFDictionaryRef infoDict = CFBundleGetInfoDictionary(myContext->bundleRef);
    CFTypeRef products = infoDict != NULL ? CFDictionaryGetValue(infoDict, CFSTR("PMProductsSupported")) : NULL;
    if (products == NULL || CFGetTypeID(products) != CFArrayGetTypeID())
        return kPrintSettingContextErr;
    if (!CPPDInformation::CheckProducts(printerInfo, (CFArrayRef)products, strMatchedModel))
        return kPrintSettingContextErr;
    return noErr;
}

// Appends the bundle's PMPPDKeysSupported keys, in order, to *keyInfoArray.
static void GetKeyListFromInfo_plist(CFBundleRef inputBundle, CFMutableArrayRef* keyInfoArray)
{
    if (keyInfoArray == NULL || *keyInfoArray == NULL)
        return;
    CFDictionaryRef infoDict = CFBundleGetInfoDictionary(inputBundle);
    CFTypeRef keys = infoDict != NULL ? CFDictionaryGetValue(infoDict, CFSTR("PMPPDKeysSupported")) : NULL;
    if (keys == NULL || CFGetTypeID(keys) != CFArrayGetTypeID())
        return;
    CFIndex count = CFArrayGetCount((CFArrayRef)keys);
    for (CFIndex i = 0; i < count; i++)
        CFArrayAppendValue(*keyInfoArray, CFArrayGetValueAtIndex((CFArrayRef)keys, i));
}

// Creates the nib window laid out for the model: the lowest-numbered window
// "PrintSetting_<n>" whose list names it; 0, -9530 or the creation status.
static OSStatus CreateWindowReferenceWithModelName(pst_PrintSetting myContext, CFStringRef strMatchedModel,
                                                   IBNibRef nibRef, WindowRef* nibWindow)
{
    OSStatus result = kPrintSettingContextErr;
    if (myContext == NULL || nibWindow == NULL)
        return result;
    CFDictionaryRef infoDict = CFBundleGetInfoDictionary(myContext->bundleRef);
    CFTypeRef nibFiles = infoDict != NULL ? CFDictionaryGetValue(infoDict, CFSTR("VQBundledNibFiles")) : NULL;
    if (nibFiles == NULL || CFGetTypeID(nibFiles) != CFDictionaryGetTypeID())
        return result;

    for (CFIndex n = 0; n < CFDictionaryGetCount((CFDictionaryRef)nibFiles); n++) {
        char windowName[32];
        snprintf(windowName, sizeof(windowName), "PrintSetting_%d", (int)n);
        CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, windowName, kCFStringEncodingASCII);
        if (name == NULL)
            continue;
        CFTypeRef models = CFDictionaryGetValue((CFDictionaryRef)nibFiles, name);
        if (models != NULL && CFGetTypeID(models) == CFArrayGetTypeID()) {
            CFIndex modelCount = CFArrayGetCount((CFArrayRef)models);
            for (CFIndex m = 0; m < modelCount; m++) {
                CFTypeRef model = CFArrayGetValueAtIndex((CFArrayRef)models, m);
                if (model == NULL || CFGetTypeID(model) != CFStringGetTypeID() || strMatchedModel == NULL)
                    continue;
                if (CFStringCompare(strMatchedModel, (CFStringRef)model, 0) == kCFCompareEqualTo) {
                    result = CreateWindowFromNib(nibRef, name, nibWindow);
                    break;
                }
            }
        }
        CFRelease(name);
        if (result == noErr)
            return noErr;
    }
    return result;
}

// ---- Construction helpers ----------------------------------------------------

// Embeds inControl into inContainer and sets its visibility without drawing;
// returns the first non-zero status.
static OSStatus EmbedAndShowControl(ControlRef inControl, ControlRef inContainer, Boolean showOrHide)
{
    OSStatus status = EmbedControl(inControl, inContainer);
    if (status != noErr)
        return status;
    return SetControlVisibility(inControl, showOrHide, false);
}

// Moves a control by the given offsets (16-bit coordinates) keeping its size.
static void AdjustControlBounds(ControlRef control, SInt32 offsetV, SInt32 offsetH)
{
    Rect bounds = {0, 0, 0, 0};
    if (GetControlBounds(control, &bounds) == NULL)
        return;
    bounds.top = (SInt16)(UInt16)((UInt16)bounds.top + (UInt16)offsetV);
    bounds.bottom = (SInt16)(UInt16)((UInt16)bounds.bottom + (UInt16)offsetV);
    bounds.left = (SInt16)(UInt16)((UInt16)bounds.left + (UInt16)offsetH);
    bounds.right = (SInt16)(UInt16)((UInt16)bounds.right + (UInt16)offsetH);
    SetControlBounds(control, &bounds);
}

// Narrows a control that reaches the parent's right edge so that it ends as
// far inside that edge as it starts inside the left one; true when narrowed.
static bool AdjustControlWidth(ControlRef control, Rect parentRect)
{
    Rect bounds = {0, 0, 0, 0};
    if (GetControlBounds(control, &bounds) == NULL)
        return false;
    if (bounds.right < parentRect.right)
        return false;
    SInt32 offset = (bounds.right - parentRect.right) + (bounds.left - parentRect.left);
    bounds.right = (SInt16)(UInt16)((UInt16)bounds.right - (UInt16)offset);
    SetControlBounds(control, &bounds);
    return true;
}

// Loads the bundle's PNG resource `name`; the image (owned by the caller) or NULL.
static CGImageRef GetLogoImage(CFBundleRef theBundle, CFStringRef name)
{
    if (theBundle == NULL)
        return NULL;
    CFURLRef url = CFBundleCopyResourceURL(theBundle, name, NULL, NULL);
    if (url == NULL)
        return NULL;
    CGImageRef image = NULL;
    CGDataProviderRef provider = CGDataProviderCreateWithURL(url);
    if (provider != NULL) {
        image = CGImageCreateWithPNGDataProvider(provider, NULL, false, kCGRenderingIntentDefault);
        CGDataProviderRelease(provider);
    }
    CFRelease(url);
    return image;
}

// ---- Initialize ----------------------------------------------------------------

// The title of tab `tab` (from 1): the localized string whose key is the
// decimal number of the tab's user pane, else the nib's title of the tab,
// else that key.  A new reference, or NULL.
static CFStringRef CopyTabTitle(CFBundleRef bundle, ControlRef tabControl, SInt32 tab)
{
    char keyText[16];
    snprintf(keyText, sizeof(keyText), "%d", (int)TabPaneIDNumber(tab));
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, keyText, kCFStringEncodingUTF8);
    if (key == NULL)
        return NULL;
    ControlTabInfoRecV1 nibInfo = {1, 0, NULL};
    GetControlData(tabControl, (ControlPartCode)tab, kControlTabInfoTag, sizeof(nibInfo), &nibInfo, NULL);
    CFStringRef name = CFBundleCopyLocalizedString(bundle, key, nibInfo.name != NULL ? nibInfo.name : key, NULL);
    if (nibInfo.name != NULL)
        CFRelease(nibInfo.name);
    CFRelease(key);
    return name;
}

// Takes the tab control from the nib window, titles its tabs, moves it into
// the parent pane and installs its handler; sets *isJugar when it had to be
// narrowed.  Returns the first failing status.
static OSStatus BuildTabControl(pst_PrintSetting myContext, WindowRef nibWindow, Rect parentFrameRect, bool* isJugar)
{
    ControlID tabID = {kTabControlSignature, kTabControlID};
    ControlRef tabControl = NULL;
    OSStatus status = GetControlByID(nibWindow, &tabID, &tabControl);
    if (status == noErr && tabControl == NULL)
        status = errUnknownControl;
    if (status != noErr)
        return status;
    myContext->tabControl = tabControl;

    SInt32 tabCount = CountTabsOfTabControl(tabControl);
    for (SInt32 i = 1; i <= tabCount; i++) {
        CFStringRef name = CopyTabTitle(myContext->bundleRef, tabControl, i);
        ControlTabInfoRecV1 tabInfo = {1, 0, name};
        SetControlData(tabControl, (ControlPartCode)i, kControlTabInfoTag, sizeof(tabInfo), &tabInfo);
        if (name != NULL)
            CFRelease(name);
    }

    AdjustControlBounds(tabControl, parentFrameRect.top, parentFrameRect.left);
    *isJugar = AdjustControlWidth(tabControl, parentFrameRect);
    status = EmbedAndShowControl(tabControl, myContext->parentUserPane, true);
    if (status != noErr) {
        // The tab control stays in the nib window, which is disposed shortly.
        myContext->tabControl = NULL;
        return status;
    }
    InstallTabHandler(tabControl, &myContext->tabEventHandler, myContext, &myContext->tabHandlerRef);
    return noErr;
}

// Fills row `row` (its controls found) for key `header` at model index j: a
// popup row with the key's choices or a check-box row; false when the row's
// menu cannot be emptied or its title cannot be set, and for a popup whose
// choices or menu ID do not fit its 16-bit value and ID.
static bool FillRow(pst_PrintSetting myContext, pst_PopupCtl row, pst_UIHeader header, SInt32 j, bool isJugar,
                    Rect parentFrameRect)
{
    ControlID rowID = {0, j};
    SetControlID(row->ctl, &rowID);

    if (isJugar) {
        AdjustControlWidth(row->ctl, parentFrameRect);
        AdjustControlBounds(row->ctl, 0, -30);
        if (row->str != NULL) {
            AdjustControlWidth(row->str, parentFrameRect);
            AdjustControlBounds(row->str, 0, -30);
        }
    }

    ControlKind kind = {0, 0};
    GetControlKind(row->ctl, &kind);
    if (kind.kind != kControlKindPopupButton) {
        row->str = NULL;
        row->menu = NULL;
        return SetControlTitleWithCFString(row->ctl, header->ui_string) == noErr;
    }

    if (header->numOption > kMaxPopupChoices || j > kMaxPopupRowIndex)
        return false;
    if (row->str != NULL)
        SetControlData(row->str, kControlEntireControl, kControlStaticTextCFStringTag, sizeof(CFStringRef),
                       &header->ui_string);
    row->menu = GetControlPopupMenuHandle(row->ctl);
    if (row->menu == NULL)
        return false;
    SetMenuID(row->menu, (MenuID)j);
    int placeholderCount = CountMenuItems(row->menu);
    if (placeholderCount > 0 && DeleteMenuItems(row->menu, 1, placeholderCount) != noErr)
        return false;

    for (int m = 0; header->option != NULL && m < header->numOption; m++) {
        // An untitled choice still gets its item, so items and choices stay in step.
        CFStringRef text = header->option[m].option_string != NULL ? header->option[m].option_string : CFSTR("");
        AppendMenuItemTextWithCFString(row->menu, text, kMenuItemAttrNone, 0, NULL);
        if (header->option[m].isConflict)
            DisableMenuItem(row->menu, (MenuItemIndex)(m + 1));
    }
    SetControlMinimum(row->ctl, 1);
    SetControlMaximum(row->ctl, (SInt16)header->numOption);
    InstallMenuHandler(row->menu, &myContext->menuEventHandler[j], myContext, &myContext->menuHandlerRef[j]);
    return true;
}

// Builds the rows: popupCtlArray gets one slot per key of the option model,
// in its order, holding the key's row, or NULL when the window lacks the
// key's control or the row cannot be built (every other row stays on its own
// key).  Positions of the list that the model left out get no slot.
// -30870 when no row could be built, -108 without memory.
static OSStatus BuildRows(pst_PrintSetting myContext, CFArrayRef keyInfoArray, bool isJugar, Rect parentFrameRect)
{
    CPPDInformation* ppd = myContext->ppd;
    int keyCount = ppd->GetMatchPPDKeyNum();
    int slotCount = keyCount > 0 ? keyCount : 1;

    myContext->popupCtlArray = CFArrayCreateMutable(kCFAllocatorDefault, 0, NULL);
    myContext->controlEventHandler = new (std::nothrow) EventHandlerUPP[slotCount]();
    myContext->menuEventHandler = new (std::nothrow) EventHandlerUPP[slotCount]();
    myContext->controlHandlerRef = new (std::nothrow) EventHandlerRef[slotCount]();
    myContext->menuHandlerRef = new (std::nothrow) EventHandlerRef[slotCount]();
    if (myContext->popupCtlArray == NULL || myContext->controlEventHandler == NULL ||
        myContext->menuEventHandler == NULL || myContext->controlHandlerRef == NULL ||
        myContext->menuHandlerRef == NULL)
        return memFullErr;

    WindowRef rowWindow = GetControlOwner(myContext->tabControl);
    SInt32 modelIndex = 0; // the model index of the next position the model holds
    SInt32 builtRows = 0;
    CFIndex listCount = CFArrayGetCount(keyInfoArray);
    for (CFIndex i = 0; i < listCount; i++) {
        pst_UIHeader header = ppd->GetUIHeader((CFStringRef)CFArrayGetValueAtIndex(keyInfoArray, i));
        // The model holds every position whose key has a record, in list order.
        bool inModel = header != NULL && modelIndex < keyCount;
        SInt32 j = inModel ? modelIndex++ : -1;

        ControlRef control = NULL;
        ControlRef label = NULL;
        ControlID controlID = {0, (SInt32)(kRowControlBaseID + i)};
        ControlID labelID = {0, (SInt32)(kRowLabelBaseID + i)};
        if (GetControlByID(rowWindow, &controlID, &control) != noErr)
            control = NULL;
        if (GetControlByID(rowWindow, &labelID, &label) != noErr)
            label = NULL;

        // A key the PPD does not offer or a control the window lacks gets no
        // row, and its label is hidden too; a key of the model keeps its
        // slot, empty.
        pst_PopupCtl row = NULL;
        if (inModel && control != NULL)
            row = new (std::nothrow) st_PopupCtl();
        if (row != NULL) {
            row->ctl = control;
            row->str = label;
            MenuRef menu = GetControlPopupMenuHandle(control);
            MenuID oldMenuID = menu != NULL ? GetMenuID(menu) : 0;
            if (!FillRow(myContext, row, header, j, isJugar, parentFrameRect)) {
                // Give the dropped controls back their nib IDs so no two
                // controls answer another row's ID.
                SetControlID(control, &controlID);
                if (menu != NULL)
                    SetMenuID(menu, oldMenuID);
                delete row;
                row = NULL;
            }
        }
        if (row == NULL) {
            HideRowControls(label, control);
            if (inModel)
                CFArrayAppendValue(myContext->popupCtlArray, NULL);
            continue;
        }

        SetControlValue(row->ctl, 1);
        if (header->noFreeChoice)
            ShowRowWithoutFreeChoice(myContext, row);
        else if (IsCheckBoxStateRuledOut(header, row))
            ShowCheckBoxHeldByInstalledOptions(myContext, row);
        ApplyFirstFreeChoiceToRow(ppd, header->ui_key, row);
        InstallControlHandler(row->ctl, &myContext->controlEventHandler[j], myContext,
                              &myContext->controlHandlerRef[j]);
        CFArrayAppendValue(myContext->popupCtlArray, row);
        builtRows++;
    }
    return builtRows == 0 ? (OSStatus)kPrintSettingNoPPDErr : (OSStatus)noErr;
}

// Says on the console that the logo `name` is left out, and why.
static void ReportLogo(const char* name, const char* why)
{
    char text[256];
    snprintf(text, sizeof(text), "Print Settings: the logo %s %s; it is left out", name, why);
    CFStringRef message = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
    if (message != NULL) {
        CFShow(message);
        CFRelease(message);
    }
}

// Places the logo views beside the tabs, hidden until Open; a logo whose
// image is missing, unreadable or larger than its place is left out and
// reported on the console.  Returns the first failing status.
static OSStatus BuildLogo(pst_PrintSetting myContext, WindowRef nibWindow, bool isJugar, Rect parentFrameRect)
{
    SInt32 logoCount = imageList[0];
    myContext->image = new (std::nothrow) ControlRef[logoCount]();
    myContext->imageEventHandler = new (std::nothrow) EventHandlerUPP[logoCount]();
    if (myContext->image == NULL || myContext->imageEventHandler == NULL)
        return memFullErr;

    for (SInt32 m = 0; m < logoCount; m++) {
        ControlID placeholderID = {0, imageList[m + 1]};
        ControlRef placeholder = NULL;
        OSStatus status = GetControlByID(nibWindow, &placeholderID, &placeholder);
        if (status == noErr && placeholder == NULL)
            status = errUnknownControl;
        if (status != noErr)
            return status;

        CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, pictureList.names[m], kCFStringEncodingUTF8);
        CGImageRef image = GetLogoImage(myContext->bundleRef, name);
        if (name != NULL)
            CFRelease(name);
        if (image == NULL) {
            ReportLogo(pictureList.names[m], "could not be loaded");
            continue;
        }
        // A logo larger than its place would cover the rows.
        Rect place = {0, 0, 0, 0};
        GetControlBounds(placeholder, &place);
        if (CGImageGetWidth(image) > (size_t)(place.right - place.left) ||
            CGImageGetHeight(image) > (size_t)(place.bottom - place.top)) {
            ReportLogo(pictureList.names[m], "is larger than its place in the pane");
            CGImageRelease(image);
            continue;
        }
        status = HIImageViewCreate(image, &myContext->image[m]);
        CGImageRelease(image);
        if (status != noErr) {
            myContext->image[m] = NULL;
            return status;
        }

        ControlRef view = myContext->image[m];
        Rect bounds = {0, 0, 0, 0};
        AdjustControlBounds(placeholder, parentFrameRect.top, parentFrameRect.left);
        GetControlBounds(placeholder, &bounds);
        SetControlBounds(view, &bounds);
        Rect bestRect = bounds;
        SInt16 baseLine = 0;
        GetBestControlRect(view, &bestRect, &baseLine);
        SetControlBounds(view, &bestRect);
        if (isJugar)
            AdjustControlBounds(view, 0, -30);
        status = HIViewAddSubview(HIViewGetRoot(GetControlOwner(myContext->parentUserPane)), view);
        if (status != noErr) {
            // Not in any window: the view is still ours to free.
            CFRelease(view);
            myContext->image[m] = NULL;
            return status;
        }
        SetControlVisibility(view, false, false);
    }
    return noErr;
}

// Whether the key's option is in conflict with the current marks.
static bool IsKeyConflicted(pst_PrintSetting myContext, pst_UIHeader header)
{
    if (!myContext->cupsOK)
        return header->selection.flagConstraint != 0;
    char caKey[kKeywordBufferSize];
    if (!CFStringGetCString(header->ui_key, caKey, sizeof(caKey), kCFStringEncodingUTF8))
        return false;
    ppd_option_t* option = ppdFindOption(myContext->ppd_CUPS, caKey);
    return option != NULL && option->conflicted;
}

// Whether choosing `choice` for the key would put it in conflict.
static bool IsChoiceConflicted(pst_PrintSetting myContext, pst_UIHeader header, pst_UIOption choice)
{
    if (!myContext->cupsOK)
        return myContext->ppd->IsPPDChoiceConflicted(header->ui_key, choice->option_key);
    char caKey[kKeywordBufferSize];
    char caOption[kKeywordBufferSize];
    if (!CFStringGetCString(header->ui_key, caKey, sizeof(caKey), kCFStringEncodingUTF8) ||
        choice->option_key == NULL ||
        !CFStringGetCString(choice->option_key, caOption, sizeof(caOption), kCFStringEncodingUTF8))
        return true;
    return myContext->ppd->IsPPDChoiceConflicted(myContext->ppd_CUPS, caKey, caOption);
}

// When the marks conflict, moves the first conflicting key to its first
// conflict-free choice (never one the installed options rule out) and marks
// all rows again.
static void ResolveFirstConflict(pst_PrintSetting myContext)
{
    CPPDInformation* ppd = myContext->ppd;
    bool conflicted = myContext->cupsOK ? ppdConflicts(myContext->ppd_CUPS) != 0 : ppd->IsPPDConflicted();
    if (!conflicted)
        return;

    // The first key in conflict that has a row: a key without one cannot be moved.
    for (int i = 0; i < ppd->GetMatchPPDKeyNum(); i++) {
        pst_UIHeader header = ppd->GetUIHeader(ppd->GetKeyAtIndex(i));
        pst_PopupCtl row = GetPopupControlAtIndex(myContext->popupCtlArray, i);
        if (header == NULL || row == NULL || !IsKeyConflicted(myContext, header))
            continue;

        for (int c = 0; header->option != NULL && c < header->numOption; c++) {
            if (header->option[c].isConflict || IsChoiceConflicted(myContext, header, &header->option[c]))
                continue;
            if (row->menu != NULL) {
                SetControlValue(row->ctl, (SInt16)(c + 1));
            } else {
                // A check box shows "True" as 1 and "False" as 0, whatever
                // the order of the key's choices.
                CFStringRef optionKey = header->option[c].option_key;
                bool isTrue = optionKey != NULL && CFStringCompare(optionKey, CFSTR("True"), 0) == kCFCompareEqualTo;
                SetControlValue(row->ctl, isTrue ? 1 : 0);
            }
            break;
        }
        break;
    }
    PPDMarkAllOption(myContext);
}

// Builds the pane for the session's printer into the context: option model,
// tab control, rows, logo, alert handler; then loads the ticket's choices and
// resolves a first conflict.  0, or the first failing status.
OSStatus Initialize(PMPDEContext context, PMPDEFlags* flags, PMPDERef ref, ControlRef parentUserPane,
                    PMPrintSession printSession)
{
    (void)flags;
    (void)ref;
    pst_PrintSetting myContext = (pst_PrintSetting)context;
    if (myContext == NULL || printSession == NULL)
        return kPrintSettingContextErr;
    myContext->session = printSession;

    PMTicketRef printerInfo = NULL;
    PMTicketRef pageFormat = NULL;
    GetTicketFromSession(printSession, kPDE_PMPrinterInfoTicketRef, &printerInfo);
    GetTicketFromSession(printSession, kPDE_PMPageFormatTicketRef, &pageFormat);

    CFStringRef strMatchedModel = NULL;
    OSStatus status = CheckProducts(myContext, printerInfo, &strMatchedModel);
    if (status != noErr)
        return status;

    // The option model.
    CFMutableArrayRef keyInfoArray = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (keyInfoArray == NULL) {
        CFRelease(strMatchedModel);
        return memFullErr;
    }
    GetKeyListFromInfo_plist(myContext->bundleRef, &keyInfoArray);
    myContext->ppd = new (std::nothrow) CPPDInformation();
    if (myContext->ppd == NULL) {
        status = memFullErr;
    } else if (myContext->cupsOK) {
        GetPPDRefFromSession(printSession, &myContext->ppd_CUPS);
        if (myContext->ppd_CUPS == NULL)
            status = kPrintSettingNoPPDErr;
        else
            status = myContext->ppd->InitMember_CUPS(myContext->ppd_CUPS, keyInfoArray, pageFormat);
    } else {
        status = myContext->ppd->InitMember_NonCUPS(keyInfoArray, printerInfo, pageFormat);
    }
    if (status != noErr) {
        CFRelease(strMatchedModel);
        CFRelease(keyInfoArray);
        return status;
    }

    // The model's nib window.
    IBNibRef nibRef = NULL;
    WindowRef nibWindow = NULL;
    status = CreateNibReferenceWithCFBundle(myContext->bundleRef, kPrintSettingNibName, &nibRef);
    if (status == noErr)
        status = CreateWindowReferenceWithModelName(myContext, strMatchedModel, nibRef, &nibWindow);

    myContext->parentUserPane = parentUserPane;
    myContext->printDialog = GetControlOwner(parentUserPane);
    Rect parentFrameRect = {0, 0, 0, 0};
    GetControlBounds(parentUserPane, &parentFrameRect);

    bool isJugar = false;
    if (status == noErr)
        status = BuildTabControl(myContext, nibWindow, parentFrameRect, &isJugar);
    if (status == noErr)
        status = BuildRows(myContext, keyInfoArray, isJugar, parentFrameRect);
    if (status == noErr)
        status = BuildLogo(myContext, nibWindow, isJugar, parentFrameRect);
    if (status == noErr) {
        myContext->alertTitle =
            CFBundleCopyLocalizedString(myContext->bundleRef, CFSTR("Alert Title"), CFSTR("Alert Title"), NULL);
        myContext->alertMessage =
            CFBundleCopyLocalizedString(myContext->bundleRef, CFSTR("Alert Message"), CFSTR("Alert Message"), NULL);
        if (myContext->alertTitle != NULL && myContext->alertMessage != NULL)
            InstallParentWindowHandler(myContext->printDialog, myContext, &myContext->parentWindowHandlerRef,
                                       &myContext->parentWindowHandler);
    }

    CFRelease(strMatchedModel);
    CFRelease(keyInfoArray);
    if (nibWindow != NULL)
        DisposeWindow(nibWindow);
    if (nibRef != NULL)
        DisposeNibReference(nibRef);

    if (status == noErr)
        status = Sync(context, printSession, 1);
    if (status == noErr)
        ResolveFirstConflict(myContext);
    return status;
}

// ---- Sync ------------------------------------------------------------------------

// Whether the key is the PPD's PageSize.
static bool IsPageSizeKey(pst_UIHeader header)
{
    return header->ui_key != NULL && CFStringCompare(header->ui_key, CFSTR("PageSize"), 0) == kCFCompareEqualTo;
}

// Brings the rows and the print settings ticket's PPD dictionary into
// agreement: direction 1 ticket to pane, 0 pane to ticket; then marks all
// rows.  0, -30879 without context or session, or the ticket's status.
OSStatus Sync(PMPDEContext context, PMPrintSession printSession, Boolean syncDirection)
{
    pst_PrintSetting myContext = (pst_PrintSetting)context;
    if (myContext == NULL || printSession == NULL)
        return kPrintSettingSyncErr;

    PMTicketRef printSettings = NULL;
    OSStatus status = GetTicketFromSession(printSession, kPDE_PMPrintSettingsTicketRef, &printSettings);
    if (status != noErr)
        return status;

    CPPDInformation* ppd = myContext->ppd;
    int keyCount = ppd != NULL ? ppd->GetMatchPPDKeyNum() : 0;
    if (syncDirection == 1 || syncDirection == 0) {
        CFMutableDictionaryRef ppdDict = NULL;
        status = PMTicketGetPPDDict(printSettings, 0, 0, &ppdDict);
        for (int i = 0; status == noErr && ppdDict != NULL && i < keyCount; i++) {
            CFStringRef key = ppd->GetKeyAtIndex(i);
            pst_UIHeader header = ppd->GetUIHeader(key);
            pst_PopupCtl row = GetPopupControlAtIndex(myContext->popupCtlArray, i);
            if (key == NULL || header == NULL || row == NULL)
                continue;

            if (syncDirection == 1) {
                CFTypeRef value = CFDictionaryGetValue(ppdDict, key);
                bool applied = value != NULL && CFGetTypeID(value) == CFStringGetTypeID() &&
                               ApplyChoiceToRow(ppd, key, row, (CFStringRef)value);
                // Without a PageSize of its own the ticket keeps the paper
                // chosen in the page setup: a PPD size, or the custom size.
                if (!applied && value == NULL && IsPageSizeKey(header)) {
                    applied = ApplyChoiceToRow(ppd, key, row, ppd->GetPageFormatPaper()) ||
                              ApplyChoiceToRow(ppd, key, row, ppd->GetPageFormatCustomSize());
                }
                // A default the installed options rule out gives way to
                // the first choice they leave free.
                if (!applied)
                    applied = ApplyChoiceToRow(ppd, key, row, header->default_option);
                if (!applied)
                    ApplyFirstFreeChoiceToRow(ppd, key, row);
            } else if (header->noFreeChoice) {
                // A key whose every choice the printer lacks is sent with none.
                CFDictionaryRemoveValue(ppdDict, key);
            } else {
                // The custom page size goes with its dimensions.
                CFStringRef optionKey = GetRowChoiceKeyword(header, row, GetControlValue(row->ctl));
                if (optionKey != NULL)
                    CFDictionarySetValue(ppdDict, key, ppd->GetChoiceKeywordWithSize(header, optionKey));
            }
        }
    }

    PPDMarkAllOption(myContext);
    return status;
}

// ---- Summary text ------------------------------------------------------------------

// Hands out, for each row, its title and the text of its current choice as
// two new arrays; -9530 without context, -108 when the arrays cannot be made,
// else the status of the last menu item read.
OSStatus GetSummaryText(PMPDEContext context, CFArrayRef* titleArray, CFArrayRef* summaryArray)
{
    if (titleArray != NULL)
        *titleArray = NULL;
    if (summaryArray != NULL)
        *summaryArray = NULL;
    pst_PrintSetting myContext = (pst_PrintSetting)context;
    if (myContext == NULL)
        return kPrintSettingContextErr;
    if (titleArray == NULL || summaryArray == NULL)
        return paramErr;

    CFMutableArrayRef titles = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    CFMutableArrayRef summaries = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (titles == NULL || summaries == NULL) {
        if (titles != NULL)
            CFRelease(titles);
        if (summaries != NULL)
            CFRelease(summaries);
        return memFullErr;
    }

    OSStatus status = noErr;
    CPPDInformation* ppd = myContext->ppd;
    int keyCount = ppd != NULL ? ppd->GetMatchPPDKeyNum() : 0;
    for (int i = 0; i < keyCount; i++) {
        pst_PopupCtl row = GetPopupControlAtIndex(myContext->popupCtlArray, i);
        if (row == NULL)
            continue;

        CFStringRef title = NULL;
        if (row->str != NULL) {
            if (GetControlData(row->str, kControlEntireControl, kControlStaticTextCFStringTag, sizeof(CFStringRef),
                               &title, NULL) != noErr)
                title = NULL;
        } else if (row->ctl != NULL) {
            if (CopyControlTitleAsCFString(row->ctl, &title) != noErr)
                title = NULL;
        }
        if (title == NULL)
            continue;

        CFStringRef summary = NULL;
        if (row->menu != NULL) {
            status = CopyMenuItemTextAsCFString(row->menu, (MenuItemIndex)GetControlValue(row->ctl), &summary);
            if (status != noErr)
                summary = NULL;
        } else {
            pst_UIOption choice =
                FindCheckBoxChoice(ppd->GetUIHeader(ppd->GetKeyAtIndex(i)), GetControlValue(row->ctl));
            if (choice != NULL && choice->option_string != NULL)
                summary = CFStringCreateCopy(kCFAllocatorDefault, choice->option_string);
        }

        if (summary != NULL) {
            CFArrayAppendValue(titles, title);
            CFArrayAppendValue(summaries, summary);
            CFRelease(summary);
        }
        CFRelease(title);
    }

    *titleArray = titles;
    *summaryArray = summaries;
    return status;
}

// ---- Show, hide and teardown ----------------------------------------------------------

// Shows the logo and marks the rows into the PPD again; 0, or -9530 without context.
OSStatus Open(PMPDEContext context)
{
    pst_PrintSetting myContext = (pst_PrintSetting)context;
    if (myContext == NULL)
        return kPrintSettingContextErr;
    if (myContext->image != NULL) {
        for (SInt32 i = 0; i < imageList[0]; i++) {
            if (myContext->image[i] != NULL && !IsControlVisible(myContext->image[i]))
                SetControlVisibility(myContext->image[i], true, true);
        }
    }
    PPDMarkAllOption(myContext);
    return noErr;
}

// Hides the logo; 0, or -9530 without context.
OSStatus Close(PMPDEContext context)
{
    pst_PrintSetting myContext = (pst_PrintSetting)context;
    if (myContext == NULL)
        return kPrintSettingContextErr;
    if (myContext->image != NULL) {
        for (SInt32 i = 0; i < imageList[0]; i++) {
            if (myContext->image[i] != NULL && IsControlVisible(myContext->image[i]))
                SetControlVisibility(myContext->image[i], false, false);
        }
    }
    return noErr;
}

// Disposes each handler procedure of an array of `count` slots, then the array.
static void DisposeHandlerArray(EventHandlerUPP** handlers, int count)
{
    if (*handlers == NULL)
        return;
    for (int i = 0; i < count; i++) {
        if ((*handlers)[i] != NULL)
            DisposeEventHandlerUPP((*handlers)[i]);
    }
    delete[] * handlers;
    *handlers = NULL;
}

// Removes each installed handler of an array of `count` slots, then the array.
static void RemoveHandlerArray(EventHandlerRef** handlers, int count)
{
    if (*handlers == NULL)
        return;
    for (int i = 0; i < count; i++) {
        if ((*handlers)[i] != NULL)
            RemoveEventHandler((*handlers)[i]);
    }
    delete[] * handlers;
    *handlers = NULL;
}

// Frees everything the context owns, in a fixed order, then the context;
// 0, or -9530 without context.  The handlers on the rows, their menus and
// the tab control are removed first: they hold the context as user data and
// their controls outlive it in the dialog window.
OSStatus Terminate(PMPDEContext context, OSStatus status)
{
    (void)status;
    pst_PrintSetting myContext = (pst_PrintSetting)context;
    if (myContext == NULL)
        return kPrintSettingContextErr;

    int keyCount = myContext->ppd != NULL ? myContext->ppd->GetMatchPPDKeyNum() : 0;
    RemoveHandlerArray(&myContext->controlHandlerRef, keyCount);
    RemoveHandlerArray(&myContext->menuHandlerRef, keyCount);
    if (myContext->tabHandlerRef != NULL) {
        RemoveEventHandler(myContext->tabHandlerRef);
        myContext->tabHandlerRef = NULL;
    }

    CFStringRef* texts[] = {&myContext->strTitle, &myContext->alertTitle, &myContext->alertMessage};
    for (CFStringRef* text : texts) {
        if (*text != NULL)
            CFRelease(*text);
        *text = NULL;
    }

    // The row handler arrays hold one slot per key of the model they were made for.
    DisposeHandlerArray(&myContext->controlEventHandler, keyCount);
    DisposeHandlerArray(&myContext->menuEventHandler, keyCount);

    if (myContext->popupCtlArray != NULL) {
        CFIndex rowCount = CFArrayGetCount(myContext->popupCtlArray);
        for (CFIndex i = 0; i < rowCount; i++)
            delete (pst_PopupCtl)CFArrayGetValueAtIndex(myContext->popupCtlArray, i);
        CFRelease(myContext->popupCtlArray);
        myContext->popupCtlArray = NULL;
    }
    if (myContext->tabEventHandler != NULL) {
        DisposeEventHandlerUPP(myContext->tabEventHandler);
        myContext->tabEventHandler = NULL;
    }
    if (myContext->parentWindowHandler != NULL) {
        DisposeEventHandlerUPP(myContext->parentWindowHandler);
        if (myContext->parentWindowHandlerRef != NULL)
            RemoveEventHandler(myContext->parentWindowHandlerRef);
        myContext->parentWindowHandler = NULL;
        myContext->parentWindowHandlerRef = NULL;
    }
    DisposeHandlerArray(&myContext->imageEventHandler, imageList[0]);
    if (myContext->ppd != NULL) {
        delete myContext->ppd;
        myContext->ppd = NULL;
    }
    if (myContext->image != NULL) {
        delete[] myContext->image;
        myContext->image = NULL;
    }
    myContext->userData = NULL;
    free(myContext);
    return noErr;
}
