// Constraint feedback: marks the rows' choices into the PPD, restyles the
// controls of conflicting keys, puts caution icons on conflicting menu items,
// and holds printing back with an alert while a conflict remains.
#ifndef UICONSTRAINTHANDLING_H
#define UICONSTRAINTHANDLING_H

#include <Carbon/Carbon.h>
#include <cups/ppd.h>

#include "CPPDInformation.h"
#include "PrintSetting.h"

// ---- Marking and caution icons ---------------------------------------------

void PPDMarkAllOption(PrintSetting* myContext);
void SetUIConstraintIntoTitle(CPPDInformation* ppd, ppd_file_t* ppd_CUPS, CFMutableArrayRef popupArray);
void SetCautionIconIntoMenu(MenuRef menuRef, PrintSetting* myContext);
OSStatus MenuEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData);
// The installers store the handler's UPP in its slot and the installed
// handler through handlerRef (NULL when installing failed).
void InstallMenuHandler(MenuRef menuRef, EventHandlerUPP* menuEventHandler, PrintSetting* myContext,
                        EventHandlerRef* handlerRef);
OSStatus ControlEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData);
void InstallControlHandler(ControlRef controlRef, EventHandlerUPP* controlEventHandler, PrintSetting* myContext,
                           EventHandlerRef* handlerRef);

// ---- Conflict message and print-time alert -----------------------------------

void InstallParentWindowHandler(WindowRef parentWindow, PrintSetting* myContext, EventHandlerRef* parentWindowHandler,
                                EventHandlerUPP* parentWindowEvent);
OSStatus ParentWindowEventHandler(EventHandlerCallRef inHandlerRef, EventRef inEvent, void* inUserData);
void CreateConflictMessage(PrintSetting* myContext, CFMutableStringRef* subMessage);
bool GetConflictedItem(ppd_file_t* ppd, char* key, char* option, char* invalKey, char* invalOption);
OSStatus CreateAndRunAlertWindow(short type, CFStringRef title, CFStringRef sub);

#endif
