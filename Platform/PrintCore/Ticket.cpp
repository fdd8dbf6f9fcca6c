// Job tickets: typed values under string keys, nested tickets, the PPD
// dictionary, and tickets carried in CFNumbers at pointer width.
#include "PrintCore/PrintCorePrivate.h"

#include <cstdint>
#include <unordered_set>

namespace
{

std::unordered_set<const void*>& LiveTickets()
{
    static std::unordered_set<const void*> tickets;
    return tickets;
}

// The number type that holds an address exactly on this platform.
constexpr CFNumberType kPointerNumberType = sizeof(void*) == 8 ? kCFNumberSInt64Type : kCFNumberSInt32Type;

// Finds the live ticket behind ticket and the text of key: kPMInvalidTicket
// for a bad ticket, kPMInvalidKey for a key that is not a string.
OSStatus ResolveEntry(PMTicketRef ticket, CFStringRef key, OpaquePMTicketRef** record, const std::string** name)
{
    *record = PMTicketFromRef(ticket);
    if (*record == nullptr)
        return kPMInvalidTicket;
    *name = cfStringText(key);
    if (*name == nullptr)
        return kPMInvalidKey;
    return noErr;
}

// Stores value (retained) under key in the ticket, replacing an earlier one.
// kPMInvalidTicket for a bad ticket, kPMInvalidKey for a bad key,
// kPMInvalidValue when value is NULL or not of type expectedType.
OSStatus StoreValue(PMTicketRef ticket, CFStringRef key, CFTypeRef value, CFTypeID expectedType)
{
    OpaquePMTicketRef* record = nullptr;
    const std::string* name = nullptr;
    OSStatus status = ResolveEntry(ticket, key, &record, &name);
    if (status != noErr)
        return status;
    if (value == nullptr || CFGetTypeID(value) != expectedType)
        return kPMInvalidValue;
    CFRetain(value);
    auto found = record->values.find(*name);
    if (found != record->values.end()) {
        CFRelease(found->second);
        found->second = value;
    } else {
        record->values.emplace(*name, value);
    }
    return noErr;
}

// Reads the value under key into *value (borrowed) when it has type
// expectedType (any type for 0).  *value is NULL on failure: kPMInvalidTicket,
// kPMInvalidKey, kPMKeyNotFound, or kPMInvalidValue for a value of another type.
OSStatus FetchValue(PMTicketRef ticket, CFStringRef key, CFTypeID expectedType, CFTypeRef* value)
{
    if (value == nullptr)
        return kPMInvalidParameter;
    *value = nullptr;
    OpaquePMTicketRef* record = nullptr;
    const std::string* name = nullptr;
    OSStatus status = ResolveEntry(ticket, key, &record, &name);
    if (status != noErr)
        return status;
    auto found = record->values.find(*name);
    if (found == record->values.end())
        return kPMKeyNotFound;
    if (expectedType != 0 && CFGetTypeID(found->second) != expectedType)
        return kPMInvalidValue;
    *value = found->second;
    return noErr;
}

} // namespace

// Answers the type ID of tickets, registered on first use.
CFTypeID PMTicketTypeID()
{
    static const CFTypeID typeID = cfRegisterType("PMTicket");
    return typeID;
}

// Makes an empty ticket of ticketType with an empty PPD dictionary and
// registers it as live.
OpaquePMTicketRef::OpaquePMTicketRef(CFStringRef ticketType)
    : CFObject(PMTicketTypeID()), type(nullptr), ppdDict(nullptr)
{
    ppdDict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks);
    if (ppdDict == nullptr)
        throw std::bad_alloc();
    if (ticketType != nullptr)
        type = static_cast<CFStringRef>(CFRetain(ticketType));
    LiveTickets().insert(this);
}

// Releases everything the ticket holds and forgets it.
OpaquePMTicketRef::~OpaquePMTicketRef()
{
    LiveTickets().erase(this);
    for (auto& entry : values)
        CFRelease(entry.second);
    for (auto& entry : tickets)
        for (PMTicketRef nested : entry.second)
            CFRelease(nested);
    CFRelease(ppdDict);
    if (type != nullptr)
        CFRelease(type);
}

// Answers the ticket behind a reference, NULL when it is not a live ticket.
OpaquePMTicketRef* PMTicketFromRef(const void* ticket)
{
    if (ticket == nullptr || LiveTickets().count(ticket) == 0)
        return nullptr;
    return cfCast<OpaquePMTicketRef>(ticket, PMTicketTypeID());
}

// Answers a new CFNumber holding the ticket's address at pointer width, NULL
// for a NULL or dead ticket.
CFNumberRef PMCreateNumberFromTicket(PMTicketRef ticket)
{
    if (PMTicketFromRef(ticket) == nullptr)
        return nullptr;
    intptr_t address = reinterpret_cast<intptr_t>(ticket);
    return CFNumberCreate(kCFAllocatorDefault, kPointerNumberType, &address);
}

// Reads back a ticket from a number made by PMCreateNumberFromTicket; false
// (ticket NULL) for a number that is not of pointer width or does not hold
// the address of a live ticket.
Boolean PMGetTicketFromNumber(CFNumberRef number, PMTicketRef* ticket)
{
    if (ticket == nullptr)
        return false;
    *ticket = nullptr;
    if (number == nullptr || CFGetTypeID(number) != CFNumberGetTypeID())
        return false;
    if (CFNumberIsFloatType(number) || CFNumberGetType(number) != kPointerNumberType)
        return false;
    intptr_t address = 0;
    if (!CFNumberGetValue(number, kPointerNumberType, &address))
        return false;
    PMTicketRef candidate = reinterpret_cast<PMTicketRef>(address);
    if (PMTicketFromRef(candidate) == nullptr)
        return false;
    *ticket = candidate;
    return true;
}

// Creates an empty ticket of ticketType owned by the caller; paramErr for a
// NULL out-parameter, memFullErr when it cannot be made.
OSStatus PMTicketCreate(CFAllocatorRef allocator, CFStringRef ticketType, PMTicketRef* newTicket)
{
    (void)allocator;
    if (newTicket == nullptr)
        return paramErr;
    *newTicket = nullptr;
    if (ticketType != nullptr && cfStringText(ticketType) == nullptr)
        return paramErr;
    OpaquePMTicketRef* ticket = cfNew<OpaquePMTicketRef>(ticketType);
    if (ticket == nullptr)
        return memFullErr;
    *newTicket = ticket;
    return noErr;
}

// Answers the ticket's type (borrowed, may be NULL); kPMInvalidTicket for a bad ticket.
OSStatus PMTicketGetType(PMTicketRef ticket, CFStringRef* ticketType)
{
    if (ticketType == nullptr)
        return kPMInvalidParameter;
    *ticketType = nullptr;
    OpaquePMTicketRef* record = PMTicketFromRef(ticket);
    if (record == nullptr)
        return kPMInvalidTicket;
    *ticketType = record->type;
    return noErr;
}

// Stores a boolean under key.
OSStatus PMTicketSetBoolean(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, Boolean value, Boolean locked)
{
    (void)clientID;
    (void)locked;
    return StoreValue(ticket, key, value ? kCFBooleanTrue : kCFBooleanFalse, CFBooleanGetTypeID());
}

// Reads the boolean under key; *value is false unless the read succeeds.
OSStatus PMTicketGetBoolean(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key, Boolean* value)
{
    (void)nodeIndex1;
    (void)nodeIndex2;
    if (value == nullptr)
        return kPMInvalidParameter;
    *value = false;
    CFTypeRef stored = nullptr;
    OSStatus status = FetchValue(ticket, key, CFBooleanGetTypeID(), &stored);
    if (status == noErr)
        *value = CFBooleanGetValue(static_cast<CFBooleanRef>(stored));
    return status;
}

// Stores a string (retained) under key.
OSStatus PMTicketSetCFString(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, CFStringRef value,
                             Boolean locked)
{
    (void)clientID;
    (void)locked;
    return StoreValue(ticket, key, value, CFStringGetTypeID());
}

// Reads the string under key (borrowed).
OSStatus PMTicketGetCFString(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                             CFStringRef* value)
{
    (void)nodeIndex1;
    (void)nodeIndex2;
    return FetchValue(ticket, key, CFStringGetTypeID(), reinterpret_cast<CFTypeRef*>(value));
}

// Stores an array (retained) under key.
OSStatus PMTicketSetCFArray(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, CFArrayRef value, Boolean locked)
{
    (void)clientID;
    (void)locked;
    return StoreValue(ticket, key, value, CFArrayGetTypeID());
}

// Reads the array under key (borrowed).
OSStatus PMTicketGetCFArray(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                            CFArrayRef* value)
{
    (void)nodeIndex1;
    (void)nodeIndex2;
    return FetchValue(ticket, key, CFArrayGetTypeID(), reinterpret_cast<CFTypeRef*>(value));
}

// Stores a dictionary (retained) under key.
OSStatus PMTicketSetCFDictionary(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, CFDictionaryRef value,
                                 Boolean locked)
{
    (void)clientID;
    (void)locked;
    return StoreValue(ticket, key, value, CFDictionaryGetTypeID());
}

// Reads the dictionary under key (borrowed).
OSStatus PMTicketGetCFDictionary(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                                 CFDictionaryRef* value)
{
    (void)nodeIndex1;
    (void)nodeIndex2;
    return FetchValue(ticket, key, CFDictionaryGetTypeID(), reinterpret_cast<CFTypeRef*>(value));
}

// Puts ticketToAdd (retained) at position index of the tickets under key:
// an existing position is replaced, the position after the last appends.
// kPMInvalidTicket for a bad ticket (or one nested into itself),
// kPMInvalidKey for a bad key, kPMInvalidParameter for a position further on.
OSStatus PMTicketSetTicket(PMTicketRef ticket, CFStringRef key, PMTicketRef ticketToAdd, UInt32 index)
{
    OpaquePMTicketRef* record = PMTicketFromRef(ticket);
    if (record == nullptr || PMTicketFromRef(ticketToAdd) == nullptr || ticketToAdd == ticket)
        return kPMInvalidTicket;
    const std::string* name = cfStringText(key);
    if (name == nullptr)
        return kPMInvalidKey;
    std::vector<PMTicketRef>& list = record->tickets[*name];
    if (index > list.size()) {
        if (list.empty())
            record->tickets.erase(*name);
        return kPMInvalidParameter;
    }
    CFRetain(ticketToAdd);
    if (index == list.size()) {
        list.push_back(ticketToAdd);
    } else {
        CFRelease(list[index]);
        list[index] = ticketToAdd;
    }
    return noErr;
}

// Reads the ticket at position index under key (borrowed); kPMKeyNotFound
// when there is none at that position.
OSStatus PMTicketGetTicket(PMTicketRef ticket, CFStringRef key, UInt32 index, PMTicketRef* retrievedTicket)
{
    if (retrievedTicket == nullptr)
        return kPMInvalidParameter;
    *retrievedTicket = nullptr;
    OpaquePMTicketRef* record = nullptr;
    const std::string* name = nullptr;
    OSStatus status = ResolveEntry(ticket, key, &record, &name);
    if (status != noErr)
        return status;
    auto found = record->tickets.find(*name);
    if (found == record->tickets.end() || index >= found->second.size())
        return kPMKeyNotFound;
    *retrievedTicket = found->second[index];
    return noErr;
}

// Answers the ticket's own mutable PPD dictionary (borrowed).
OSStatus PMTicketGetPPDDict(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFMutableDictionaryRef* dict)
{
    (void)nodeIndex1;
    (void)nodeIndex2;
    if (dict == nullptr)
        return kPMInvalidParameter;
    *dict = nullptr;
    OpaquePMTicketRef* record = PMTicketFromRef(ticket);
    if (record == nullptr)
        return kPMInvalidTicket;
    *dict = record->ppdDict;
    return noErr;
}

// Reads any value stored under key (borrowed), whatever its type.
OSStatus PMTicketCopyValue(PMTicketRef ticket, CFStringRef key, CFTypeRef* value)
{
    return FetchValue(ticket, key, 0, value);
}

// Removes the value and the nested tickets under key; kPMKeyNotFound when
// there was neither.
OSStatus PMTicketRemoveKey(PMTicketRef ticket, CFStringRef key)
{
    OpaquePMTicketRef* record = nullptr;
    const std::string* name = nullptr;
    OSStatus status = ResolveEntry(ticket, key, &record, &name);
    if (status != noErr)
        return status;
    bool removed = false;
    auto value = record->values.find(*name);
    if (value != record->values.end()) {
        CFRelease(value->second);
        record->values.erase(value);
        removed = true;
    }
    auto nested = record->tickets.find(*name);
    if (nested != record->tickets.end()) {
        for (PMTicketRef child : nested->second)
            CFRelease(child);
        record->tickets.erase(nested);
        removed = true;
    }
    return removed ? OSStatus(noErr) : OSStatus(kPMKeyNotFound);
}
