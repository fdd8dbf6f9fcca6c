/* Carbon event handlers: targets, installation and removal, dispatch newest
 * first with the eventNotHandledErr pass-through, CallNextEventHandler, the
 * standard behaviour of window targets and the log of dispatched events. */
#include "HIToolbox/HIToolboxPrivate.h"

#include <algorithm>
#include <new>

static CFTypeID handlerTypeID()
{
    static const CFTypeID id = cfRegisterType("EventHandler");
    return id;
}

/* An unattached handler record that listens for nothing. */
OpaqueEventHandlerRef::OpaqueEventHandlerRef()
    : CFObject(handlerTypeID()), target(nullptr), proc(nullptr), userData(nullptr), removed(false)
{
}

/* Leaves the registry. */
OpaqueEventHandlerRef::~OpaqueEventHandlerRef()
{
    hiUnregister(this);
}

/* True when the handler listens for the class/kind pair. */
bool OpaqueEventHandlerRef::listensTo(UInt32 eventClass, UInt32 eventKind) const
{
    for (const EventTypeSpec& spec : types) {
        if (spec.eventClass == eventClass && spec.eventKind == eventKind)
            return true;
    }
    return false;
}

/* A target without handlers, registered as live. */
OpaqueEventTargetRef::OpaqueEventTargetRef(HITargetKind targetKind, CFObject* targetOwner)
    : kind(targetKind), owner(targetOwner), dispatchDepth(0), dead(false)
{
    hiRegister(this, HIKind::Target);
}

/* Frees whatever handlers are left (the owner is being freed). */
OpaqueEventTargetRef::~OpaqueEventTargetRef()
{
    hiUnregister(this);
    for (OpaqueEventHandlerRef* handler : handlers)
        CFRelease(handler);
    handlers.clear();
}

/* Frees the handlers marked removed when no dispatch runs on target. */
void hiTargetSweep(OpaqueEventTargetRef* target)
{
    if (target == nullptr || target->dispatchDepth > 0)
        return;
    std::vector<OpaqueEventHandlerRef*> kept;
    std::vector<OpaqueEventHandlerRef*> gone;
    for (OpaqueEventHandlerRef* handler : target->handlers) {
        (handler->removed ? gone : kept).push_back(handler);
    }
    target->handlers.swap(kept);
    for (OpaqueEventHandlerRef* handler : gone)
        CFRelease(handler);
}

/* Marks every handler of target removed and frees them unless a dispatch runs. */
void hiTargetDispose(OpaqueEventTargetRef* target)
{
    if (target == nullptr)
        return;
    target->dead = true;
    hiUnregister(target);
    for (OpaqueEventHandlerRef* handler : target->handlers) {
        if (!handler->removed) {
            handler->removed = true;
            hiUnregister(handler);
        }
    }
    hiTargetSweep(target);
}

/* UPPs are the procedures themselves. */
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine)
{
    return userRoutine;
}

/* Nothing to free: a UPP is the procedure itself. */
void DisposeEventHandlerUPP(EventHandlerUPP userUPP)
{
    (void)userUPP;
}

/* Installs a handler for inList's event types on inTarget; the target owns it.
 * paramErr for a dead target, a NULL procedure or a missing type list. */
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, UInt32 inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef)
{
    if (outRef)
        *outRef = nullptr;
    if (!hiIsLive(inTarget, HIKind::Target) || inTarget->dead)
        return paramErr;
    if (inHandler == nullptr || (inNumTypes > 0 && inList == nullptr))
        return paramErr;

    OpaqueEventHandlerRef* handler = cfNew<OpaqueEventHandlerRef>();
    if (handler == nullptr)
        return memFullErr;
    try {
        handler->types.assign(inList, inList + inNumTypes);
        inTarget->handlers.push_back(handler);
    } catch (...) {
        CFRelease(handler);
        return memFullErr;
    }
    handler->target = inTarget;
    handler->proc = inHandler;
    handler->userData = inUserData;
    hiRegister(handler, HIKind::Handler);
    if (outRef)
        *outRef = handler;
    return noErr;
}

/* Removes an installed handler; safe while it runs.  paramErr when it is not installed. */
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef)
{
    if (!hiIsLive(inHandlerRef, HIKind::Handler))
        return paramErr;
    inHandlerRef->removed = true;
    hiUnregister(inHandlerRef);
    hiTargetSweep(inHandlerRef->target);
    return noErr;
}

/* ---- Dispatch ----------------------------------------------------------- */

/* One running dispatch: the handlers to call, newest first, and where it stands. */
struct OpaqueEventHandlerCallRef {
    OpaqueEventTargetRef* target;
    OpaqueEventRef* event;
    std::vector<OpaqueEventHandlerRef*> chain;
    size_t next;
    bool standardDone;
};

/* The dispatches running now, innermost last. */
static std::vector<OpaqueEventHandlerCallRef*>& runningDispatches()
{
    static std::vector<OpaqueEventHandlerCallRef*> running;
    return running;
}

/* The window's standard handling of a command: OK prints, cancel cancels. */
static OSStatus windowStandardBehaviour(OpaqueEventRef* event)
{
    if (event->eventClass != kEventClassCommand || event->eventKind != kEventCommandProcess) {
        return eventNotHandledErr;
    }
    HICommand command = {};
    OSStatus status =
        GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
    if (status != noErr)
        return eventNotHandledErr;
    if (command.commandID == kHICommandOK) {
        ++hiRecords().prints;
        return noErr;
    }
    if (command.commandID == kHICommandCancel) {
        ++hiRecords().cancels;
        return noErr;
    }
    return eventNotHandledErr;
}

/* Calls the rest of the chain of call, then the standard behaviour once;
 * answers the first status other than eventNotHandledErr. */
static OSStatus runChain(OpaqueEventHandlerCallRef* call)
{
    OSStatus status = eventNotHandledErr;
    while (call->next < call->chain.size()) {
        if (call->target->dead)
            return status;
        OpaqueEventHandlerRef* handler = call->chain[call->next++];
        if (handler->removed || !handler->listensTo(call->event->eventClass, call->event->eventKind))
            continue;
        /* A handler whose memory ran out failed the event: nothing is thrown
         * through the dispatch, which keeps its books straight. */
        try {
            status = handler->proc(call, call->event, handler->userData);
        } catch (const std::bad_alloc&) {
            return memFullErr;
        }
        if (status != eventNotHandledErr)
            return status;
    }
    if (call->standardDone || call->target->dead)
        return status;
    call->standardDone = true;
    if (call->target->kind == HITargetKind::Window)
        return windowStandardBehaviour(call->event);
    return eventNotHandledErr;
}

/* Sends inEvent to inTarget's handlers, newest first, then to its standard behaviour. */
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget)
{
    if (!hiIsLive(inEvent, HIKind::Event))
        return paramErr;
    if (!hiIsLive(inTarget, HIKind::Target) || inTarget->dead)
        return paramErr;

    OpaqueEventHandlerCallRef call = {inTarget, inEvent, {}, 0, false};
    try {
        hiRecords().eventLog.push_back({inEvent->eventClass, inEvent->eventKind, inTarget});
        call.chain.assign(inTarget->handlers.rbegin(), inTarget->handlers.rend());
        runningDispatches().push_back(&call);
    } catch (...) {
        return memFullErr;
    }

    /* Keep the owner, the event and the chain's handlers alive while handlers run. */
    CFRetain(inTarget->owner);
    CFRetain(inEvent);
    for (OpaqueEventHandlerRef* handler : call.chain)
        CFRetain(handler);
    ++inTarget->dispatchDepth;

    OSStatus status = runChain(&call);

    --inTarget->dispatchDepth;
    for (OpaqueEventHandlerRef* handler : call.chain)
        CFRelease(handler);
    runningDispatches().pop_back();
    hiTargetSweep(inTarget);
    CFRelease(inEvent);
    CFRelease(inTarget->owner);
    return status;
}

/* Passes the event on to the remaining handlers and the standard behaviour. */
OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent)
{
    std::vector<OpaqueEventHandlerCallRef*>& running = runningDispatches();
    if (std::find(running.begin(), running.end(), inCallRef) == running.end())
        return paramErr;
    if (inEvent != inCallRef->event)
        return paramErr;
    return runChain(inCallRef);
}

/* Sends a new event of class/kind with a direct object of type/size to target. */
OSStatus hiSendSimpleEvent(EventTargetRef target, UInt32 eventClass, UInt32 eventKind, EventParamType type, UInt32 size,
                           const void* directObject)
{
    EventRef event = nullptr;
    OSStatus status = CreateEvent(nullptr, eventClass, eventKind, 0, kEventAttributeNone, &event);
    if (status != noErr)
        return status;
    status = SetEventParameter(event, kEventParamDirectObject, type, size, directObject);
    if (status == noErr)
        status = SendEventToEventTarget(event, target);
    ReleaseEvent(event);
    return status;
}
