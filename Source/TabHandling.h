// The tab control: exactly one of its user panes (four in the shipped nib,
// as many as the nib's tab control has tabs), the selected tab's, is visible
// and enabled.
#ifndef TABHANDLING_H
#define TABHANDLING_H

#include <Carbon/Carbon.h>

#include "PrintSetting.h"

// The number of tabs, then the control ID number of each tab's user pane
// (signature 'tabs'); the decimal text of a number is its tab's title key.
extern const SInt32 tabList[];

// The number of tabs served: tabList[0], or the tab control's count when larger.
SInt32 CountTabsOfTabControl(ControlRef tabControl);
// The control ID number of tab `tab`'s user pane: tabList[tab], then the
// numbers after tabList's last (5005, 5006, ...) for tabs beyond it.
SInt32 TabPaneIDNumber(SInt32 tab);

// Shows the user pane of the tab control's current value, hiding the others,
// and keeps the value as the context's lastTabIndex.
void SelectItemOfTabControl(ControlRef tabControl, PrintSetting* myContext);
// The tab control's hit handler, its user data the pane's context: 0 when
// the hit changed the tab and the pane was switched, else -9874.
OSStatus TabEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData);
// Installs TabEventHandler with myContext as its user data (its UPP stored
// through tabEventHandler, the installed handler through handlerRef) and
// shows the current tab's pane.
void InstallTabHandler(ControlRef tabControl, EventHandlerUPP* tabEventHandler, PrintSetting* myContext,
                       EventHandlerRef* handlerRef);

#endif
