// The tab control: follows clicks on the tabs and shows the user pane of the
// selected tab, hiding and disabling the others.
#include "TabHandling.h"

const SInt32 tabList[] = {4, 5001, 5002, 5003, 5004};

static const EventTypeSpec tabSpec[] = {{kEventClassControl, kEventControlHit}};

// The number of tabs the pane serves on this tab control: tabList's count, or
// the tab control's own count when its nib gives it more tabs.
SInt32 CountTabsOfTabControl(ControlRef tabControl)
{
    SInt32 count = tabControl != NULL ? GetControlMaximum(tabControl) : 0;
    return count > tabList[0] ? count : tabList[0];
}

// The control ID number of tab `tab`'s user pane (from 1): tabList's for the
// tabs it names, then the numbers that follow its last one.
SInt32 TabPaneIDNumber(SInt32 tab)
{
    if (tab >= 1 && tab <= tabList[0])
        return tabList[tab];
    return tabList[tabList[0]] + (tab - tabList[0]);
}

// Shows the user pane of the tab control's current value and hides and
// disables the others; remembers the value in the context's lastTabIndex.
void SelectItemOfTabControl(ControlRef tabControl, PrintSetting* myContext)
{
    SInt16 value = GetControlValue(tabControl);
    myContext->lastTabIndex = value;

    WindowRef window = GetControlOwner(tabControl);
    ControlRef selectedPane = NULL;
    SInt32 tabCount = CountTabsOfTabControl(tabControl);
    for (SInt32 i = 1; i <= tabCount; i++) {
        ControlID paneID = {kTabControlSignature, TabPaneIDNumber(i)};
        ControlRef pane = NULL;
        if (GetControlByID(window, &paneID, &pane) != noErr || pane == NULL)
            continue;
        if (i == value) {
            selectedPane = pane;
        } else {
            SetControlVisibility(pane, false, false);
            DisableControl(pane);
        }
    }

    if (selectedPane != NULL) {
        EnableControl(selectedPane);
        SetControlVisibility(selectedPane, true, true);
    }
    Draw1Control(tabControl);
}

// Control-hit handler of the tab control (inUserData the pane's context):
// switches the user pane when the hit changed the selected tab; 0 when it
// switched, else -9874.
OSStatus TabEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData)
{
    (void)inHandlerRef;
    PrintSetting* myContext = (PrintSetting*)inUserData;
    OSStatus result = eventNotHandledErr;
    if (myContext == NULL)
        return result;

    ControlRef control = NULL;
    if (GetEventParameter(inEvent, kEventParamDirectObject, typeControlRef, NULL, sizeof(ControlRef), NULL, &control) !=
            noErr ||
        control == NULL)
        return result;

    ControlID controlID = {0, 0};
    if (GetControlID(control, &controlID) != noErr)
        return result;
    if (controlID.id == kTabControlID && GetControlValue(control) != myContext->lastTabIndex) {
        result = noErr;
        SelectItemOfTabControl(control, myContext);
    }
    return result;
}

// Installs TabEventHandler on the tab control with the context as its user
// data (its UPP stored through tabEventHandler, the installed handler through
// handlerRef) and shows the current tab's user pane.
void InstallTabHandler(ControlRef tabControl, EventHandlerUPP* tabEventHandler, PrintSetting* myContext,
                       EventHandlerRef* handlerRef)
{
    *tabEventHandler = NewEventHandlerUPP(TabEventHandler);
    InstallEventHandler(GetControlEventTarget(tabControl), *tabEventHandler, 1, tabSpec, myContext, handlerRef);
    myContext->lastTabIndex = GetControlValue(tabControl);
    SelectItemOfTabControl(tabControl, myContext);
}
