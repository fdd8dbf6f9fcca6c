/* Bundle internals shared by the bundle, strings-table and plug-in files. */
#ifndef PLATFORM_CFBUNDLEPRIVATE_H
#define PLATFORM_CFBUNDLEPRIVATE_H

#include "CoreFoundation/CFPrivate.h"

#include <map>
#include <string>
#include <vector>

/* One parsed strings table; unreadable tables answer every lookup with the fallback. */
struct StringsTable {
    bool readable = false;
    std::string error; /* where and why an unreadable table failed, e.g. "line 3: expected ';' after the entry" */
    std::map<std::string, std::string> entries;
};

struct __CFBundle final : CFObject {
    __CFBundle();
    ~__CFBundle() override;

    std::string path;                           /* resolved bundle directory */
    CFDictionaryRef info;                       /* Contents/Info.plist, owned */
    std::string executablePath;                 /* empty when Info.plist names none */
    void* handle;                               /* dlopen handle while loaded */
    std::string loadError;                      /* reason of the last failed load */
    long liveInstances;                         /* plug-in instances of its factories not yet removed */
    std::map<std::string, StringsTable> tables; /* by "<folder>/<table name>", read once */
};

/* The bundle behind ref, or NULL. */
__CFBundle* cfAsBundle(CFTypeRef ref);

/* Parses the bytes of a .strings file into table; false (table unreadable) when malformed. */
bool cfParseStringsTable(const std::string& bytes, StringsTable* table);

/* The .lproj folder names (without ".lproj") of the bundle at path to read
 * resources and strings from, best first: the one of the first preferred
 * language (PDSetPreferredLanguages) the bundle has, then English. */
std::vector<std::string> cfBundleLocalizations(const std::string& path);

/* Registers the CFPlugInFactories and CFPlugInTypes of a new bundle's Info.plist. */
void cfPlugInRegisterBundle(__CFBundle* bundle);
/* Forgets every registration of a bundle that is going away. */
void cfPlugInUnregisterBundle(__CFBundle* bundle);
/* Instances registered for a factory (by UUID bytes). */
long cfPlugInInstanceCount(CFUUIDRef factoryID);

#endif
