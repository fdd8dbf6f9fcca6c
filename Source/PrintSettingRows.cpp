// The pane's rows: a popup button or a check box per key of the option
// model.  Finding a row by its key's model index, reading the choice its
// control stands for, setting it from a choice keyword, hiding it, and
// showing a row that has no free choice.
#include "PrintSettingRows.h"

// Row `index` of the pane, or NULL when the key at that model index has no
// row (popupCtlArray holds one slot per key, NULL for a key without a row).
pst_PopupCtl GetPopupControlAtIndex(CFArrayRef popupCtlArray, CFIndex index)
{
    if (popupCtlArray == NULL || index < 0 || index >= CFArrayGetCount(popupCtlArray))
        return NULL;
    return (pst_PopupCtl)CFArrayGetValueAtIndex(popupCtlArray, index);
}

// The rows at indices 0 to count-1, NULL where the array holds none.
std::vector<pst_PopupCtl> GetPopupControls(CFArrayRef popupCtlArray, CFIndex count)
{
    std::vector<pst_PopupCtl> rows(count > 0 ? (size_t)count : 0, NULL);
    if (!rows.empty() && popupCtlArray != NULL)
        CFArrayGetValues(popupCtlArray, CFRangeMake(0, count), (const void**)rows.data());
    return rows;
}

// The choice keyword that a row's control value stands for: choice value-1 of
// a popup row (choice 0 below 1), "True" or "False" for a check box; NULL
// when the value lies beyond the key's choices.
CFStringRef GetRowChoiceKeyword(pst_UIHeader header, pst_PopupCtl row, SInt32 value)
{
    if (header == NULL || row == NULL)
        return NULL;
    if (row->menu == NULL)
        return value != 0 ? CFSTR("True") : CFSTR("False");
    SInt32 choice = value < 1 ? 0 : value - 1;
    if (header->option == NULL || choice >= header->numOption)
        return NULL;
    return header->option[choice].option_key;
}

// The key's choice a check-box value stands for, found among the key's first
// two choices by its keyword "True" or "False"; NULL when neither has it.
pst_UIOption FindCheckBoxChoice(pst_UIHeader header, SInt32 value)
{
    if (header == NULL || header->option == NULL)
        return NULL;
    CFStringRef wanted = value != 0 ? CFSTR("True") : CFSTR("False");
    for (int j = 0; j < 2 && j < header->numOption; j++) {
        CFStringRef optionKey = header->option[j].option_key;
        if (optionKey != NULL && CFStringCompare(optionKey, wanted, 0) == kCFCompareEqualTo)
            return &header->option[j];
    }
    return NULL;
}

// Hides a key's label and row control (when found) without drawing.
void HideRowControls(ControlRef label, ControlRef control)
{
    if (label != NULL && IsValidControlHandle(label))
        SetControlVisibility(label, false, false);
    if (control != NULL)
        SetControlVisibility(control, false, false);
}

// Disables a row with the localized text reasonKey as the help tag of its
// label and control.
static void DisableRowWithReason(pst_PrintSetting myContext, pst_PopupCtl row, CFStringRef reasonKey)
{
    DisableControl(row->ctl);
    CFStringRef reason = CFBundleCopyLocalizedString(myContext->bundleRef, reasonKey, reasonKey, NULL);
    if (reason == NULL)
        return;
    HMHelpContentRec help = {};
    help.version = kMacHelpVersion;
    help.content[kHMMinimumContentIndex].contentType = kHMCFStringContent;
    help.content[kHMMinimumContentIndex].u.tagCFString = reason;
    help.content[kHMMaximumContentIndex].contentType = kHMNoContent;
    if (row->str != NULL)
        HMSetControlHelpContent(row->str, &help);
    HMSetControlHelpContent(row->ctl, &help);
    CFRelease(reason);
}

// Shows a row whose every choice the installed options rule out: its control
// disabled, the reason as the help tag of its label and control.
void ShowRowWithoutFreeChoice(pst_PrintSetting myContext, pst_PopupCtl row)
{
    DisableRowWithReason(myContext, row, CFSTR("No Free Choice"));
}

// True when the installed options rule out one state of a check-box row:
// a check box cannot grey one state, so the row is held on the other.
bool IsCheckBoxStateRuledOut(pst_UIHeader header, pst_PopupCtl row)
{
    if (header == NULL || row == NULL || row->menu != NULL || header->noFreeChoice)
        return false;
    pst_UIOption on = FindCheckBoxChoice(header, 1), off = FindCheckBoxChoice(header, 0);
    return (on != NULL && on->isConflict) || (off != NULL && off->isConflict);
}

// Disables a check box held on its one free state, the reason as its help tag.
void ShowCheckBoxHeldByInstalledOptions(pst_PrintSetting myContext, pst_PopupCtl row)
{
    DisableRowWithReason(myContext, row, CFSTR("One State Ruled Out"));
}

// Sets a row to the first of its key's choices, in PPD order, that the
// installed options leave free; false, the control untouched, when none is.
bool ApplyFirstFreeChoiceToRow(CPPDInformation* ppd, CFStringRef key, pst_PopupCtl row)
{
    pst_UIHeader header = ppd->GetUIHeader(key);
    if (header == NULL || header->option == NULL || row == NULL)
        return false;
    for (int j = 0; j < header->numOption; j++) {
        if (!header->option[j].isConflict && ApplyChoiceToRow(ppd, key, row, header->option[j].option_key))
            return true;
    }
    return false;
}

// Sets a row from a choice keyword: a popup to the key's choice of that
// keyword (PageSize's "Custom" for a custom size "Custom.WIDTHxLENGTH" the
// PPD's range holds, which then becomes the size "Custom" stands for; the
// "Custom" of a custom option for values it takes, which it then stands
// for), a
// check box to whether it is "True"; false when a popup's key has no such
// choice, or when the choice is one the installed options rule out.
bool ApplyChoiceToRow(CPPDInformation* ppd, CFStringRef key, pst_PopupCtl row, CFStringRef optionKey)
{
    if (row->menu == NULL) {
        bool isTrue = optionKey != NULL && CFStringCompare(optionKey, CFSTR("True"), 0) == kCFCompareEqualTo;
        pst_UIOption choice = FindCheckBoxChoice(ppd->GetUIHeader(key), isTrue ? 1 : 0);
        if (choice != NULL && choice->isConflict)
            return false;
        SetControlValue(row->ctl, isTrue ? 1 : 0);
        return true;
    }
    if (optionKey == NULL)
        return false;
    double customWidth = 0, customLength = 0;
    SInt32 keyIndex = ppd->FindPPDKeyPairsMatch(key, optionKey);
    bool customSize = false;
    if (keyIndex == -1) {
        keyIndex = ppd->FindCustomPageSizeChoice(key, optionKey, &customWidth, &customLength);
        customSize = keyIndex != -1;
    }
    bool customValues = false;
    if (keyIndex == -1) {
        keyIndex = ppd->FindCustomValueChoice(key, optionKey);
        customValues = keyIndex != -1;
    }
    if (keyIndex == -1 || ppd->GetUIHeader(key)->option[keyIndex].isConflict)
        return false;
    SetControlValue(row->ctl, (SInt16)(keyIndex + 1));
    if (customSize)
        ppd->SetCustomPageSize(customWidth, customLength);
    if (customValues)
        ppd->SetCustomValues(ppd->GetUIHeader(key), optionKey);
    return true;
}
