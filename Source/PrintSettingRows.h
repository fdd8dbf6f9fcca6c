// The pane's rows (st_PopupCtl, one per key of the option model that has
// controls in the window): finding them, reading and setting the choice
// their controls show, and hiding or disabling them while the pane is built.
#ifndef PRINTSETTINGROWS_H
#define PRINTSETTINGROWS_H

#include <Carbon/Carbon.h>

#include "CPPDInformation.h"
#include "PrintSetting.h"

#include <vector>

// Row `index` of the pane, or NULL when the key at that model index has no
// row or the index lies outside popupCtlArray.
pst_PopupCtl GetPopupControlAtIndex(CFArrayRef popupCtlArray, CFIndex index);
// The rows at indices 0 to count-1, NULL where the array holds none.
std::vector<pst_PopupCtl> GetPopupControls(CFArrayRef popupCtlArray, CFIndex count);

// The choice keyword a row's control value stands for (borrowed), or NULL
// when the value names no choice of the key.
CFStringRef GetRowChoiceKeyword(pst_UIHeader header, pst_PopupCtl row, SInt32 value);
// The key's choice (borrowed) that a check-box value stands for: the one of
// its first two choices named "True" (value not 0) or "False"; NULL when
// neither is.
pst_UIOption FindCheckBoxChoice(pst_UIHeader header, SInt32 value);
// Sets a row's control to the choice keyword optionKey of key (see the
// source for the custom page size); false, the control untouched, when the
// key has no such choice or the installed options rule it out.
bool ApplyChoiceToRow(CPPDInformation* ppd, CFStringRef key, pst_PopupCtl row, CFStringRef optionKey);

// Hides a key's label and control, either of them NULL when not found.
void HideRowControls(ControlRef label, ControlRef control);
// Disables the row of a key whose every choice the installed options rule
// out, with the reason as the help tag of its label and control.
void ShowRowWithoutFreeChoice(pst_PrintSetting myContext, pst_PopupCtl row);
// True when the installed options rule out one state of a check-box row.
bool IsCheckBoxStateRuledOut(pst_UIHeader header, pst_PopupCtl row);
// Disables such a check box, held on its free state, with the reason as the
// help tag of its label and control.
void ShowCheckBoxHeldByInstalledOptions(pst_PrintSetting myContext, pst_PopupCtl row);
// Sets a row to its key's first choice that the installed options leave
// free; false, the control untouched, when there is none.
bool ApplyFirstFreeChoiceToRow(CPPDInformation* ppd, CFStringRef key, pst_PopupCtl row);

#endif
