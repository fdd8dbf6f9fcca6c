/* What PrintCore's own files share: the layout of sessions and tickets.
 *
 * Both are CF objects.  A session keeps its data (retained) under string
 * keys.  A ticket keeps its type, its values (retained) under string keys,
 * its nested tickets as lists under string keys (a namespace of their own),
 * and its PPD dictionary.  Live tickets and sessions are registered so that a
 * reference read back from a number or passed in by a caller is checked
 * before it is used. */
#ifndef PLATFORM_PRINTCORE_PRINTCOREPRIVATE_H
#define PLATFORM_PRINTCORE_PRINTCOREPRIVATE_H

#include <PrintCore/PrintCore.h>

#include "CoreFoundation/CFPrivate.h"

#include <map>
#include <string>
#include <vector>

CFTypeID PMPrintSessionTypeID();
CFTypeID PMTicketTypeID();

struct OpaquePMPrintSession final : CFObject {
    OpaquePMPrintSession();
    ~OpaquePMPrintSession() override;

    std::map<std::string, CFTypeRef> data; /* retained */
};

struct OpaquePMTicketRef final : CFObject {
    explicit OpaquePMTicketRef(CFStringRef ticketType);
    ~OpaquePMTicketRef() override;

    CFStringRef type;                                        /* retained, may be NULL */
    std::map<std::string, CFTypeRef> values;                 /* retained */
    std::map<std::string, std::vector<PMTicketRef>> tickets; /* retained */
    CFMutableDictionaryRef ppdDict;                          /* owned */
};

/* The session or ticket behind a reference, or NULL when it is none (or no
 * longer alive). */
OpaquePMPrintSession* PMSessionFromRef(PMPrintSession session);
OpaquePMTicketRef* PMTicketFromRef(const void* ticket);

#endif
