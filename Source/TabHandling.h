// The tab control: exactly one of its user panes (four in the shipped nib,
// as many as the nib's tab control has tabs), the selected tab's, is visible
// and enabled.
#ifndef TABHANDLING_H
#define TABHANDLING_H

#include <Carbon/Carbon.h>

// The number of tabs, then the control ID number of each tab's user pane
// (signature 'tabs'); the decimal text of a number is its tab's title key.
extern const SInt32 tabList[];

// The tab control's value at the most recent pane switch or installation.
extern SInt32 lastTabIndex;

// The number of tabs served: tabList[0], or the tab control's count when larger.
SInt32 CountTabsOfTabControl(ControlRef tabControl);
// The control ID number of tab `tab`'s user pane: tabList[tab], then the
// numbers after tabList's last (5005, 5006, ...) for tabs beyond it.
SInt32 TabPaneIDNumber(SInt32 tab);

void SelectItemOfTabControl(ControlRef tabControl);
OSStatus TabEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData);
// Installs TabEventHandler (its UPP stored through tabEventHandler, the
// installed handler through handlerRef) and shows the current tab's pane.
void InstallTabHandler(ControlRef tabControl, EventHandlerUPP* tabEventHandler, EventHandlerRef* handlerRef);

#endif
