/* Carbon events: creation, retain and release, class and kind, and
 * parameters stored by value under a name and a type. */
#include "HIToolbox/HIToolboxPrivate.h"

#include <cstring>

/* Largest parameter kept, far beyond any real event's. */
static const UInt32 kMaxParameterSize = 1u << 20;

static CFTypeID eventTypeID()
{
    static const CFTypeID id = cfRegisterType("Event");
    return id;
}

/* An event of class/kind without parameters. */
OpaqueEventRef::OpaqueEventRef(UInt32 cls, UInt32 kind, EventTime at)
    : CFObject(eventTypeID()), eventClass(cls), eventKind(kind), when(at)
{
}

/* Leaves the registry. */
OpaqueEventRef::~OpaqueEventRef()
{
    hiUnregister(this);
}

/* True for parameter types whose value holds an address: never handed out cut short. */
static bool typeHoldsAddress(EventParamType type)
{
    return type == typeControlRef || type == typeMenuRef || type == typeWindowRef || type == typeHICommand;
}

/* The one size a value of an address-holding type may have; 0 for other types. */
static UInt32 requiredSize(EventParamType type)
{
    if (type == typeControlRef || type == typeMenuRef || type == typeWindowRef)
        return sizeof(void*);
    if (type == typeHICommand)
        return sizeof(HICommand);
    return 0;
}

/* Makes a new event owned by the caller; paramErr for a NULL out-parameter. */
OSStatus CreateEvent(CFAllocatorRef inAllocator, UInt32 inClassID, UInt32 inKind, EventTime inWhen,
                     EventAttributes inAttributes, EventRef* outEvent)
{
    (void)inAllocator;
    (void)inAttributes;
    if (outEvent == nullptr)
        return paramErr;
    *outEvent = nullptr;
    OpaqueEventRef* event = cfNew<OpaqueEventRef>(inClassID, inKind, inWhen);
    if (event == nullptr)
        return memFullErr;
    hiRegister(event, HIKind::Event);
    *outEvent = event;
    return noErr;
}

/* Drops one reference to the event. */
void ReleaseEvent(EventRef inEvent)
{
    if (!hiIsLive(inEvent, HIKind::Event))
        return;
    CFRelease(inEvent);
}

/* Adds a reference; answers the event, or NULL for a dead one. */
EventRef RetainEvent(EventRef inEvent)
{
    if (!hiIsLive(inEvent, HIKind::Event))
        return nullptr;
    CFRetain(inEvent);
    return inEvent;
}

/* The event's class; 0 for a dead event. */
UInt32 GetEventClass(EventRef inEvent)
{
    return hiIsLive(inEvent, HIKind::Event) ? inEvent->eventClass : 0;
}

/* The event's kind; 0 for a dead event. */
UInt32 GetEventKind(EventRef inEvent)
{
    return hiIsLive(inEvent, HIKind::Event) ? inEvent->eventKind : 0;
}

/* Stores a copy of inSize bytes under inName, replacing an earlier value.
 * paramErr for a reference or command whose size is not its type's (an
 * address is never stored cut short). */
OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, UInt32 inSize,
                           const void* inDataPtr)
{
    if (!hiIsLive(inEvent, HIKind::Event))
        return paramErr;
    if ((inSize > 0 && inDataPtr == nullptr) || inSize > kMaxParameterSize)
        return paramErr;
    UInt32 required = requiredSize(inType);
    if (required != 0 && inSize != required)
        return paramErr;
    try {
        HIEventParameter parameter;
        parameter.type = inType;
        const UInt8* bytes = static_cast<const UInt8*>(inDataPtr);
        if (inSize > 0)
            parameter.bytes.assign(bytes, bytes + inSize);
        inEvent->parameters[inName] = std::move(parameter);
    } catch (...) {
        return memFullErr;
    }
    return noErr;
}

/* Copies the parameter into outData.  eventParameterNotFoundErr when it is
 * missing or of another type; paramErr when a value holding an address does
 * not fit the buffer (it is never cut short). */
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, UInt32 inBufferSize, UInt32* outActualSize, void* outData)
{
    if (outActualType)
        *outActualType = 0;
    if (outActualSize)
        *outActualSize = 0;
    if (!hiIsLive(inEvent, HIKind::Event))
        return paramErr;

    auto found = inEvent->parameters.find(inName);
    if (found == inEvent->parameters.end())
        return eventParameterNotFoundErr;
    const HIEventParameter& parameter = found->second;
    if (parameter.type != inDesiredType)
        return eventParameterNotFoundErr;

    UInt32 size = (UInt32)parameter.bytes.size();
    if (outData != nullptr) {
        if (typeHoldsAddress(parameter.type) && inBufferSize < size)
            return paramErr;
        UInt32 copied = inBufferSize < size ? inBufferSize : size;
        if (copied > 0)
            memcpy(outData, parameter.bytes.data(), copied);
    }
    if (outActualType)
        *outActualType = parameter.type;
    if (outActualSize)
        *outActualSize = size;
    return noErr;
}
