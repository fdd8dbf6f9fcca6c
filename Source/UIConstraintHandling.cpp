// Constraint feedback: marking every row into the PPD, the conflict style of
// the rows' controls, caution icons in open menus, and the alert that holds
// printing back while a conflict remains.
#include "UIConstraintHandling.h"

#include "PrintSettingRows.h"

#include <PPDText/PPDRules.h>

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

// libcups marks its PPD interface deprecated; this file is one of its users.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

static const EventTypeSpec menuSpec[] = {{kEventClassMenu, kEventMenuOpening}, {kEventClassMenu, kEventMenuClosed}};
static const EventTypeSpec controlSpec[] = {{kEventClassControl, kEventControlHit}};
static const EventTypeSpec commandSpec[] = {{kEventClassCommand, kEventCommandProcess}};

// Writes string as a NUL-terminated UTF-8 keyword into buffer; false (and an
// empty buffer) when it is missing or does not fit.
static bool GetKeywordCString(CFStringRef string, char* buffer, CFIndex bufferSize)
{
    buffer[0] = '\0';
    if (string == NULL)
        return false;
    return CFStringGetCString(string, buffer, bufferSize, kCFStringEncodingUTF8);
}

// Marks every row's current choice into the PPD, key by key in the option
// model's order, then restyles the rows by their conflict state.
void PPDMarkAllOption(PrintSetting* myContext)
{
    if (myContext == NULL || myContext->popupCtlArray == NULL || myContext->ppd == NULL)
        return;
    CPPDInformation* ppd = myContext->ppd;

    const std::vector<pst_UIHeader>& headers = ppd->GetUIHeaders();
    const int keyCount = (int)headers.size();
    std::vector<pst_PopupCtl> rows = GetPopupControls(myContext->popupCtlArray, keyCount);
    std::vector<std::pair<std::string, std::string>> cupsRows;
    std::vector<CFStringRef> keys;
    std::vector<CFStringRef> choices;
    std::vector<std::string> unmarked; // keys without a free choice (CUPS path)
    if (myContext->cupsOK) {
        cupsRows.reserve(keyCount);
    } else {
        keys.reserve(keyCount);
        choices.reserve(keyCount);
    }
    for (int i = 0; i < keyCount; i++) {
        pst_UIHeader header = headers[i];
        pst_PopupCtl row = rows[i];
        if (header == NULL)
            continue;
        // A key without a row keeps its PPD default: libcups holds it marked
        // already, the compiled path's selection is given it here.
        CFStringRef optionKey = row != NULL ? GetRowChoiceKeyword(header, row, GetControl32BitValue(row->ctl))
                                            : (myContext->cupsOK ? NULL : header->default_option);
        if (optionKey == NULL)
            continue;

        if (myContext->cupsOK) {
            // libcups marks the custom page size with its dimensions.
            char caKey[kKeywordBufferSize];
            if (myContext->ppd_CUPS == NULL || !GetKeywordCString(header->ui_key, caKey, sizeof(caKey)))
                continue;
            // A key whose every choice is ruled out is left unmarked.
            if (header->noFreeChoice) {
                unmarked.emplace_back(caKey);
                continue;
            }
            // A custom option's values may be longer than a keyword.
            CFStringRef marked = ppd->GetChoiceKeywordWithSize(header, optionKey);
            std::vector<char> caOption(
                (size_t)CFStringGetMaximumSizeForEncoding(CFStringGetLength(marked), kCFStringEncodingUTF8) + 1);
            if (!GetKeywordCString(marked, caOption.data(), (CFIndex)caOption.size()))
                continue;
            cupsRows.emplace_back(caKey, caOption.data());
        } else {
            keys.push_back(header->ui_key);
            choices.push_back(optionKey);
        }
    }
    if (myContext->cupsOK) {
        CPPDInformation::MarkChoicesIntoPPD(myContext->ppd_CUPS, cupsRows);
        CPPDInformation::UnmarkOptionsInPPD(myContext->ppd_CUPS, unmarked);
    } else
        ppd->SetSelectionsToPPDContext(keys.data(), choices.data(), (int)keys.size());

    SetUIConstraintIntoTitle(ppd, myContext->ppd_CUPS, myContext->popupCtlArray);
}

// Draws the control of every row whose key is in conflict in bold italic and
// every other row's control in its standard font; a row already drawn so is
// left as it is.
void SetUIConstraintIntoTitle(CPPDInformation* ppd, ppd_file_t* ppd_CUPS, CFMutableArrayRef popupArray)
{
    if (ppd == NULL || popupArray == NULL)
        return;

    ControlFontStyleRec fontStyle;
    memset(&fontStyle, 0, sizeof(fontStyle));
    fontStyle.flags = 0;
    fontStyle.style = bold | italic;

    const std::vector<pst_UIHeader>& headers = ppd->GetUIHeaders();
    const int keyCount = (int)headers.size();
    std::vector<pst_PopupCtl> rows = GetPopupControls(popupArray, keyCount);
    for (int i = 0; i < keyCount; i++) {
        pst_PopupCtl row = rows[i];
        pst_UIHeader header = headers[i];
        if (row == NULL || header == NULL)
            continue;

        if (ppd_CUPS != NULL) {
            char caKey[kKeywordBufferSize];
            ppd_option_t* option = NULL;
            if (GetKeywordCString(header->ui_key, caKey, sizeof(caKey)))
                option = ppdFindOption(ppd_CUPS, caKey);
            fontStyle.flags = (option != NULL && option->conflicted) ? kControlUseFaceMask : 0;
        } else {
            fontStyle.flags = header->selection.flagConstraint ? kControlUseFaceMask : 0;
        }
        if (row->styledCtl == row->ctl && row->styledFlags == fontStyle.flags)
            continue;
        if (SetControlFontStyle(row->ctl, &fontStyle) == noErr) {
            row->styledCtl = row->ctl;
            row->styledFlags = fontStyle.flags;
        }
        Draw1Control(row->ctl);
    }
}

// Gives each item of an opening menu whose choice would conflict the caution
// icon, and removes every icon when no item conflicts.
void SetCautionIconIntoMenu(MenuRef menuRef, PrintSetting* myContext)
{
    if (menuRef == NULL || myContext == NULL || myContext->ppd == NULL)
        return;
    CPPDInformation* ppd = myContext->ppd;

    IconRef iconRef = NULL;
    OSErr iconStatus = GetIconRef(kOnSystemDisk, kSystemIconsCreator, kAlertCautionIcon, &iconRef);
    if (iconStatus != noErr)
        iconRef = NULL;

    pst_UIHeader header = ppd->GetUIHeader(ppd->GetKeyAtIndex(GetMenuID(menuRef)));
    if (header != NULL) {
        bool isConstraint = false;
        int itemCount = CountMenuItems(menuRef);
        // Items beyond the key's choices stand for nothing and never conflict.
        int choiceCount = header->option != NULL ? (itemCount < header->numOption ? itemCount : header->numOption) : 0;
        std::vector<bool> conflicts(itemCount, false);
        char caKey[kKeywordBufferSize];
        if (myContext->cupsOK) {
            // The CUPS test, for every item whose keywords can be passed on, at once.
            std::vector<std::string> choices;
            std::vector<int> items;
            for (int j = 0; j < choiceCount; j++) {
                char caOption[kKeywordBufferSize];
                if (myContext->ppd_CUPS != NULL && GetKeywordCString(header->ui_key, caKey, sizeof(caKey)) &&
                    GetKeywordCString(header->option[j].option_key, caOption, sizeof(caOption))) {
                    choices.push_back(caOption);
                    items.push_back(j);
                }
            }
            std::vector<bool> answers;
            if (!choices.empty())
                ppd->AreChoicesConflicted(myContext->ppd_CUPS, caKey, choices, &answers);
            for (size_t n = 0; n < items.size(); n++)
                conflicts[(size_t)items[n]] = answers[n];
        } else {
            for (int j = 0; j < choiceCount; j++)
                conflicts[(size_t)j] = ppd->IsPPDChoiceConflicted(header->ui_key, header->option[j].option_key);
        }
        for (int j = 0; j < itemCount; j++) {
            if (conflicts[(size_t)j]) {
                SetMenuItemIconHandle(menuRef, j + 1, kMenuIconRefType, (Handle)iconRef);
                isConstraint = true;
            } else {
                SetMenuItemIconHandle(menuRef, j + 1, kMenuIconRefType, NULL);
            }
        }
        if (!isConstraint) {
            for (int j = 0; j < itemCount; j++)
                SetMenuItemIconHandle(menuRef, j + 1, kMenuNoIcon, NULL);
        }
    }

    if (iconStatus == noErr)
        ReleaseIconRef(iconRef);
}

// Menu handler of a popup row: sets the caution icons as the menu opens and
// removes them when it closes; always -9874.
OSStatus MenuEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData)
{
    (void)inHandlerRef;
    MenuRef menu = NULL;
    if (GetEventParameter(inEvent, kEventParamDirectObject, typeMenuRef, NULL, sizeof(MenuRef), NULL, &menu) != noErr ||
        menu == NULL)
        return eventNotHandledErr;

    UInt32 kind = GetEventKind(inEvent);
    if (kind == kEventMenuOpening) {
        SetCautionIconIntoMenu(menu, (PrintSetting*)inUserData);
    } else if (kind == kEventMenuClosed) {
        // A counter as wide as the item count would wrap at its maximum.
        int itemCount = CountMenuItems(menu);
        for (int item = 1; item <= itemCount; item++)
            SetMenuItemIconHandle(menu, (MenuItemIndex)item, kMenuNoIcon, NULL);
    }
    return eventNotHandledErr;
}

// Installs MenuEventHandler on a row's menu, its UPP stored in the row's slot
// and the installed handler through handlerRef.
void InstallMenuHandler(MenuRef menuRef, EventHandlerUPP* menuEventHandler, PrintSetting* myContext,
                        EventHandlerRef* handlerRef)
{
    *menuEventHandler = NewEventHandlerUPP(MenuEventHandler);
    InstallEventHandler(GetMenuEventTarget(menuRef), *menuEventHandler, 2, menuSpec, myContext, handlerRef);
}

// Control handler of a row: marks all rows again after a hit; always -9874.
OSStatus ControlEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData)
{
    (void)inHandlerRef;
    ControlRef control = NULL;
    GetEventParameter(inEvent, kEventParamDirectObject, typeControlRef, NULL, sizeof(ControlRef), NULL, &control);
    if (GetEventKind(inEvent) == kEventControlHit)
        PPDMarkAllOption((PrintSetting*)inUserData);
    return eventNotHandledErr;
}

// Installs ControlEventHandler on a row's control, its UPP stored in the
// row's slot and the installed handler through handlerRef.
void InstallControlHandler(ControlRef controlRef, EventHandlerUPP* controlEventHandler, PrintSetting* myContext,
                           EventHandlerRef* handlerRef)
{
    *controlEventHandler = NewEventHandlerUPP(ControlEventHandler);
    InstallEventHandler(GetControlEventTarget(controlRef), *controlEventHandler, 1, controlSpec, myContext, handlerRef);
}

// Installs ParentWindowEventHandler on the print dialog's window; the UPP and
// the installed handler's reference go to the two slots given.
void InstallParentWindowHandler(WindowRef parentWindow, PrintSetting* myContext, EventHandlerRef* parentWindowHandler,
                                EventHandlerUPP* parentWindowEvent)
{
    *parentWindowEvent = NewEventHandlerUPP(ParentWindowEventHandler);
    InstallEventHandler(GetWindowEventTarget(parentWindow), *parentWindowEvent, 1, commandSpec, myContext,
                        parentWindowHandler);
}

// Command handler of the print dialog: on 'ok  ' with a conflict left it
// beeps, shows the alert and consumes the command (the alert's creation
// status); every other case answers -9874.
OSStatus ParentWindowEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData)
{
    (void)inHandlerRef;
    OSStatus result = eventNotHandledErr;
    PrintSetting* myContext = (PrintSetting*)inUserData;
    if (myContext == NULL)
        return result;

    HICommand command;
    memset(&command, 0, sizeof(command));
    if (GetEventParameter(inEvent, kEventParamDirectObject, typeHICommand, NULL, sizeof(HICommand), NULL, &command) !=
        noErr)
        return result;
    if (command.commandID != kHICommandOK)
        return result;

    bool conflicted;
    if (myContext->cupsOK)
        conflicted = myContext->ppd_CUPS != NULL && ppdConflicts(myContext->ppd_CUPS) != 0;
    else
        conflicted = myContext->ppd != NULL && myContext->ppd->IsPPDConflicted();
    if (!conflicted)
        return result;

    CFMutableStringRef subMessage = CFStringCreateMutable(kCFAllocatorDefault, 0);
    if (subMessage != NULL)
        CreateConflictMessage(myContext, &subMessage);
    SysBeep(1);
    result = CreateAndRunAlertWindow(kAlertCautionAlert, myContext->alertTitle,
                                     subMessage != NULL ? (CFStringRef)subMessage : CFSTR(""));
    if (subMessage != NULL)
        CFRelease(subMessage);
    return result;
}

// Where a person changes a key the alert names.
enum OptionPlace {
    kOptionPlaceRow,       // a row of the pane
    kOptionPlaceInstalled, // the printer's installable options
    kOptionPlacePageSetup, // PageSize without a row: the page setup's paper
    kOptionPlaceNone       // nowhere in this dialog (the bundle leaves the key out)
};

// The place of the CUPS PPD's keyword: a key of the option model has a row;
// else PageSize is the page setup's, and an option of the PPD's
// "InstallableOptions" group is installed.
static OptionPlace GetCupsOptionPlace(PrintSetting* myContext, const char* keyword)
{
    CPPDInformation* ppd = myContext->ppd;
    char key[PPD_MAX_NAME];
    for (int i = 0; i < ppd->GetMatchPPDKeyNum(); i++) {
        if (GetKeywordCString(ppd->GetKeyAtIndex(i), key, sizeof(key)) && strcmp(key, keyword) == 0)
            return kOptionPlaceRow;
    }
    if (strcmp(keyword, "PageSize") == 0)
        return kOptionPlacePageSetup;
    const ppd_group_t* group = FindPPDInstallableGroup(myContext->ppd_CUPS);
    for (int o = 0; group != NULL && o < group->num_options; o++) {
        if (strcmp(group->options[o].keyword, keyword) == 0)
            return kOptionPlaceInstalled;
    }
    return kOptionPlaceNone;
}

// The place of the partner of the compiled path's key in conflict (header):
// a key of the option model has a row; else PageSize is the page setup's,
// and the partner named for a choice the installed options rule out (only
// they rule choices out) is installed.
static OptionPlace GetCompiledPartnerPlace(PrintSetting* myContext, pst_UIHeader header)
{
    CPPDInformation* ppd = myContext->ppd;
    Mindex partner = header->selection.invalMIndex;
    for (int i = 0; i < ppd->GetMatchPPDKeyNum(); i++) {
        pst_UIHeader other = ppd->GetUIHeader(ppd->GetKeyAtIndex(i));
        if (other != NULL && other->mIndex == partner)
            return kOptionPlaceRow;
    }
    if (partner == ppd->GetCompiledKeyIndex(CFSTR("PageSize")))
        return kOptionPlacePageSetup;
    for (int j = 0; header->option != NULL && j < header->numOption; j++) {
        if (header->option[j].oIndex == header->selection.oIndex && header->option[j].isConflict)
            return kOptionPlaceInstalled;
    }
    return kOptionPlaceNone;
}

// The localized name of a place other than a row (new), or NULL for a row.
static CFStringRef CopyOptionPlaceText(PrintSetting* myContext, OptionPlace place)
{
    if (place == kOptionPlaceInstalled)
        return CFBundleCopyLocalizedString(myContext->bundleRef, CFSTR("Alert Installed Option Place"),
                                           CFSTR("Installable Options"), NULL);
    if (place == kOptionPlacePageSetup)
        return CFBundleCopyLocalizedString(myContext->bundleRef, CFSTR("Alert Page Setup Place"), CFSTR("Page Setup"),
                                           NULL);
    if (place == kOptionPlaceNone)
        return CFBundleCopyLocalizedString(myContext->bundleRef, CFSTR("Alert Unlisted Option Place"),
                                           CFSTR("not in this dialog"), NULL);
    return NULL;
}

// Appends the localized message, then a line for each side of the pair: two
// spaces, the key's text, " (" and where it is changed and ")" for a key
// without a row (places[n] not NULL), ": ", the choice's text (a missing text
// is left out).  A pair without a known partner gets the first line only.
static void AppendConflictPieces(CFMutableStringRef message, CFStringRef alertMessage, CFStringRef keyText,
                                 CFStringRef optionText, CFStringRef invalKeyText, CFStringRef invalOptionText,
                                 const CFStringRef places[2])
{
    const CFStringRef sides[2][2] = {{keyText, optionText}, {invalKeyText, invalOptionText}};
    int sideCount = invalKeyText == NULL && invalOptionText == NULL ? 1 : 2;
    if (alertMessage != NULL)
        CFStringAppend(message, alertMessage);
    for (int n = 0; n < sideCount; n++) {
        CFStringAppendCString(message, "\n", kCFStringEncodingUTF8);
        CFStringAppendCString(message, "  ", kCFStringEncodingUTF8);
        if (sides[n][0] != NULL)
            CFStringAppend(message, sides[n][0]);
        if (places[n] != NULL) {
            CFStringAppendCString(message, " (", kCFStringEncodingUTF8);
            CFStringAppend(message, places[n]);
            CFStringAppendCString(message, ")", kCFStringEncodingUTF8);
        }
        CFStringAppendCString(message, ": ", kCFStringEncodingUTF8);
        if (sides[n][1] != NULL)
            CFStringAppend(message, sides[n][1]);
    }
}

// The marked choice of key when the key is in conflict now, else NULL.
static ppd_choice_t* FindConflictedMarkedChoice(CPPDInformation* ppd, ppd_file_t* ppd_CUPS, const char* key)
{
    ppd_choice_t* marked = ppdFindMarkedChoice(ppd_CUPS, key);
    if (marked == NULL)
        return NULL;
    return ppd->IsPPDChoiceConflicted(ppd_CUPS, key, marked->choice) ? marked : NULL;
}

// The first option of the PPD, in group and subgroup order, that is in
// conflict with a marked choice; its keyword goes to key (PPD_MAX_NAME bytes).
static ppd_choice_t* FindAnyConflictedMarkedChoice(CPPDInformation* ppd, ppd_file_t* ppd_CUPS, char* key)
{
    for (int g = 0; ppd_CUPS->groups != NULL && g < ppd_CUPS->num_groups; g++) {
        const ppd_group_t* group = &ppd_CUPS->groups[g];
        for (int s = -1; s < group->num_subgroups; s++) {
            const ppd_group_t* options = s < 0 ? group : &group->subgroups[s];
            for (int o = 0; options->options != NULL && o < options->num_options; o++) {
                if (!options->options[o].conflicted)
                    continue;
                snprintf(key, PPD_MAX_NAME, "%s", options->options[o].keyword);
                ppd_choice_t* marked = FindConflictedMarkedChoice(ppd, ppd_CUPS, key);
                if (marked != NULL)
                    return marked;
            }
        }
    }
    return NULL;
}

// The compiled path's key in conflict whose pair GetConflictedItem names:
// the first key of the model in conflict, or NULL.
static pst_UIHeader GetConflictedHeader(CPPDInformation* ppd)
{
    for (int k = 0; k < ppd->GetMatchPPDKeyNum(); k++) {
        pst_UIHeader header = ppd->GetUIHeader(ppd->GetKeyAtIndex(k));
        if (header != NULL && header->selection.flagConstraint)
            return header;
    }
    return NULL;
}

// Appends the explanation of one conflicting pair to subMessage: PageSize is
// asked first, then InputSlot, then the pane's keys in order, then every
// other option of the PPD; the partner is named by the PPD's own texts,
// whether or not it has a row, and a side without a row says where it is
// changed (the installable options, or not in this dialog).  Nothing is
// appended when no key is in conflict.
void CreateConflictMessage(PrintSetting* myContext, CFMutableStringRef* subMessage)
{
    if (myContext == NULL || myContext->ppd == NULL || subMessage == NULL || *subMessage == NULL)
        return;
    CPPDInformation* ppd = myContext->ppd;

    if (!myContext->cupsOK) {
        CFStringRef key = NULL, option = NULL, invalKey = NULL, invalOption = NULL;
        if (!ppd->GetConflictedItem(&key, &option, &invalKey, &invalOption))
            return;
        CFStringRef places[2] = {NULL, NULL};
        pst_UIHeader conflicted = GetConflictedHeader(ppd);
        if (invalKey != NULL && conflicted != NULL)
            places[1] = CopyOptionPlaceText(myContext, GetCompiledPartnerPlace(myContext, conflicted));
        AppendConflictPieces(*subMessage, myContext->alertMessage, key, option, invalKey, invalOption, places);
        CFStringRef pieces[] = {key, option, invalKey, invalOption, places[1]};
        for (CFStringRef piece : pieces) {
            if (piece != NULL)
                CFRelease(piece);
        }
        return;
    }

    ppd_file_t* ppd_CUPS = myContext->ppd_CUPS;
    if (ppd_CUPS == NULL)
        return;

    char key[PPD_MAX_NAME];
    char invalKey[PPD_MAX_NAME];
    char invalOption[PPD_MAX_NAME];
    memset(invalKey, 0, sizeof(invalKey));
    memset(invalOption, 0, sizeof(invalOption));

    // The first key in conflict: PageSize, InputSlot, the pane's keys, then
    // any option of the PPD.
    ppd_choice_t* marked = NULL;
    static const char* const leadingKeys[] = {"PageSize", "InputSlot"};
    for (const char* leadingKey : leadingKeys) {
        snprintf(key, sizeof(key), "%s", leadingKey);
        marked = FindConflictedMarkedChoice(ppd, ppd_CUPS, key);
        if (marked != NULL)
            break;
    }
    for (int i = 0; marked == NULL && i < ppd->GetMatchPPDKeyNum(); i++) {
        if (!GetKeywordCString(ppd->GetKeyAtIndex(i), key, sizeof(key)))
            continue;
        marked = FindConflictedMarkedChoice(ppd, ppd_CUPS, key);
    }
    if (marked == NULL)
        marked = FindAnyConflictedMarkedChoice(ppd, ppd_CUPS, key);
    if (marked == NULL)
        return;

    bool paired = GetConflictedItem(ppd_CUPS, key, marked->choice, invalKey, invalOption) && invalKey[0] != '\0' &&
                  invalOption[0] != '\0';

    ppd_option_t* keyOption = ppdFindOption(ppd_CUPS, key);
    ppd_option_t* invalKeyOption = paired ? ppdFindOption(ppd_CUPS, invalKey) : NULL;
    ppd_choice_t* invalChoice = invalKeyOption != NULL ? ppdFindChoice(invalKeyOption, invalOption) : NULL;
    CFStringRef pieces[4] = {
        ppd->CreatePPDTextString(keyOption != NULL ? keyOption->text : NULL, key),
        ppd->CreatePPDTextString(marked->text, marked->choice),
        paired ? ppd->CreatePPDTextString(invalKeyOption != NULL ? invalKeyOption->text : NULL, invalKey) : NULL,
        paired ? ppd->CreatePPDTextString(invalChoice != NULL ? invalChoice->text : NULL, invalOption) : NULL};
    CFStringRef places[2] = {CopyOptionPlaceText(myContext, GetCupsOptionPlace(myContext, key)),
                             paired ? CopyOptionPlaceText(myContext, GetCupsOptionPlace(myContext, invalKey)) : NULL};
    AppendConflictPieces(*subMessage, myContext->alertMessage, pieces[0], pieces[1], pieces[2], pieces[3], places);
    for (CFStringRef piece : pieces) {
        if (piece != NULL)
            CFRelease(piece);
    }
    for (CFStringRef place : places) {
        if (place != NULL)
            CFRelease(place);
    }
}

// True when choice is one that a side of a UIConstraint naming sideChoice
// stands for: that choice, or for a side naming none, any choice but None,
// Off and False (compared without case), as libcups reads it.
static bool IsChoiceOfConstraintSide(const char* choice, const char* sideChoice)
{
    if (sideChoice[0] != '\0')
        return strcmp(choice, sideChoice) == 0;
    return strcasecmp(choice, "None") != 0 && strcasecmp(choice, "Off") != 0 && strcasecmp(choice, "False") != 0;
}

// Finds the option and choice that forbid choice `option` of `key` together
// with their marked choice: first the UIConstraints that name the pair on
// their first side, in file order, then those that name it on their second
// side (a side naming no choice standing for every choice but None, Off and
// False), then libcups's own evaluation, which also reads constraints with an
// empty choice and those naming more than two options.  True with that
// option and choice copied into invalKey and invalOption (41-byte buffers).
bool GetConflictedItem(ppd_file_t* ppd, char* key, char* option, char* invalKey, char* invalOption)
{
    if (ppd == NULL || key == NULL || option == NULL || invalKey == NULL || invalOption == NULL)
        return false;

    for (int side = 0; side < 2; side++) {
        for (int i = 0; i < ppd->num_consts; i++) {
            const ppd_const_t* constraint = &ppd->consts[i];
            const char* ownOption = side == 0 ? constraint->option1 : constraint->option2;
            const char* ownChoice = side == 0 ? constraint->choice1 : constraint->choice2;
            const char* otherOption = side == 0 ? constraint->option2 : constraint->option1;
            const char* otherChoice = side == 0 ? constraint->choice2 : constraint->choice1;
            if (strcmp(key, ownOption) != 0 || !IsChoiceOfConstraintSide(option, ownChoice))
                continue;
            ppd_choice_t* marked = ppdFindMarkedChoice(ppd, otherOption);
            if (marked == NULL || !IsChoiceOfConstraintSide(marked->choice, otherChoice))
                continue;
            snprintf(invalKey, PPD_MAX_NAME, "%s", otherOption);
            snprintf(invalOption, PPD_MAX_NAME, "%s", marked->choice);
            return true;
        }
    }

    cups_option_t* conflicting = NULL;
    int conflictingCount = cupsGetConflicts(ppd, key, option, &conflicting);
    bool found = false;
    for (int i = 0; !found && i < conflictingCount; i++) {
        if (conflicting[i].name == NULL || conflicting[i].value == NULL || conflicting[i].name[0] == '\0' ||
            conflicting[i].value[0] == '\0')
            continue;
        snprintf(invalKey, PPD_MAX_NAME, "%s", conflicting[i].name);
        snprintf(invalOption, PPD_MAX_NAME, "%s", conflicting[i].value);
        found = true;
    }
    cupsFreeOptions(conflictingCount, conflicting);
    return found;
}

// Shows a standard alert of the given type, centred over the parent window,
// and runs it until dismissed; returns the alert's creation status.
OSStatus CreateAndRunAlertWindow(short type, CFStringRef title, CFStringRef sub)
{
    AlertStdCFStringAlertParamRec alertParam;
    memset(&alertParam, 0, sizeof(alertParam));
    GetStandardAlertDefaultParams(&alertParam, kStdCFStringAlertVersionOne);
    alertParam.position = kWindowAlertPositionParentWindow;

    DialogRef dlgRef = NULL;
    OSStatus status = CreateStandardAlert(type, title, sub, &alertParam, &dlgRef);
    if (status == noErr) {
        DialogItemIndex itemHit = 0;
        AutoSizeDialog(dlgRef);
        RunStandardAlert(dlgRef, NULL, &itemHit);
    }
    return status;
}
