// Print sessions and their session data, and retain/release of Printing
// Manager objects.
#include "PrintCore/PrintCorePrivate.h"

#include <unordered_set>

namespace
{

std::unordered_set<const void*>& LiveSessions()
{
    static std::unordered_set<const void*> sessions;
    return sessions;
}

} // namespace

// Answers the type ID of print sessions, registered on first use.
CFTypeID PMPrintSessionTypeID()
{
    static const CFTypeID typeID = cfRegisterType("PMPrintSession");
    return typeID;
}

// Makes an empty session and registers it as live.
OpaquePMPrintSession::OpaquePMPrintSession() : CFObject(PMPrintSessionTypeID())
{
    LiveSessions().insert(this);
}

// Releases the session's data and forgets the session.
OpaquePMPrintSession::~OpaquePMPrintSession()
{
    LiveSessions().erase(this);
    for (auto& entry : data)
        CFRelease(entry.second);
}

// Answers the session behind a reference, NULL when it is not a live session.
OpaquePMPrintSession* PMSessionFromRef(PMPrintSession session)
{
    if (session == nullptr || LiveSessions().count(session) == 0)
        return nullptr;
    return cfCast<OpaquePMPrintSession>(session, PMPrintSessionTypeID());
}

// Creates an empty print session owned by the caller; paramErr for a NULL
// out-parameter, memFullErr when it cannot be made.
OSStatus PMCreateSession(PMPrintSession* printSession)
{
    if (printSession == nullptr)
        return paramErr;
    *printSession = nullptr;
    OpaquePMPrintSession* session = cfNew<OpaquePMPrintSession>();
    if (session == nullptr)
        return memFullErr;
    *printSession = session;
    return noErr;
}

// Releases a Printing Manager object (CFRelease); paramErr for NULL.
OSStatus PMRelease(CFTypeRef object)
{
    if (object == nullptr)
        return paramErr;
    CFRelease(object);
    return noErr;
}

// Answers the value stored under key (borrowed) in *data; kPMKeyNotFound when
// nothing is stored, kPMInvalidParameter for a bad session, key or out-parameter.
OSStatus PMSessionGetDataFromSession(PMPrintSession printSession, CFStringRef key, CFTypeRef* data)
{
    if (data == nullptr)
        return kPMInvalidParameter;
    *data = nullptr;
    OpaquePMPrintSession* session = PMSessionFromRef(printSession);
    const std::string* name = cfStringText(key);
    if (session == nullptr || name == nullptr)
        return kPMInvalidParameter;
    auto found = session->data.find(*name);
    if (found == session->data.end())
        return kPMKeyNotFound;
    *data = found->second;
    return noErr;
}

// Stores data (retained) under key, replacing an earlier value;
// kPMInvalidParameter for a bad session, key or NULL data.
OSStatus PMSessionSetDataInSession(PMPrintSession printSession, CFStringRef key, CFTypeRef data)
{
    OpaquePMPrintSession* session = PMSessionFromRef(printSession);
    const std::string* name = cfStringText(key);
    if (session == nullptr || name == nullptr || data == nullptr)
        return kPMInvalidParameter;
    CFRetain(data);
    auto found = session->data.find(*name);
    if (found != session->data.end()) {
        CFRelease(found->second);
        found->second = data;
    } else {
        session->data.emplace(*name, data);
    }
    return noErr;
}
