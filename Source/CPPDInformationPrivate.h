// What the files of CPPDInformation share beyond the class: helpers that the
// model's common code and both building paths use.  Included by
// CPPDInformation.cpp, CPPDInformationCups.cpp and CPPDInformationCompiled.cpp
// only.
#ifndef CPPDINFORMATIONPRIVATE_H
#define CPPDINFORMATIONPRIVATE_H

#include <Carbon/Carbon.h>

#include "CPPDInformation.h"

// Buffer size for strings of the compiled library and for ticket keywords.
const CFIndex kStringBufferSize = 256;

// Makes a CFString of a NUL-terminated C string in encoding; NULL for a NULL
// string or bytes that are not valid in the encoding.
inline CFStringRef CreateStringFromCString(const char* text, CFStringEncoding encoding)
{
    if (text == NULL)
        return NULL;
    return CFStringCreateWithCString(kCFAllocatorDefault, text, encoding);
}

// Returns true when value is a CFString.
inline bool IsString(CFTypeRef value)
{
    return value != NULL && CFGetTypeID(value) == CFStringGetTypeID();
}

// The position of header's choice "Custom" among its choices, -1 when it
// has none.
inline SInt32 FindCustomChoiceIndex(const st_UIHeader* header)
{
    for (int j = 0; header != NULL && header->option != NULL && j < header->numOption; j++)
        if (IsString(header->option[j].option_key) &&
            CFStringCompare(header->option[j].option_key, CFSTR("Custom"), 0) == kCFCompareEqualTo)
            return j;
    return -1;
}

#endif
