// Conversions between the platform's CoreFoundation values and the host's
// own strings and JSON; ScopedCF, the holder that releases a CF object on
// scope exit, comes with them.
#ifndef HOST_CFCONVERSIONS_H
#define HOST_CFCONVERSIONS_H

#include "ScopedCF.h"

#include <CoreFoundation/CoreFoundation.h>
#include <nlohmann/json.hpp>

#include <string>

// The UTF-8 text of a CF string; "" for null or a non-string.
std::string StringFromCF(CFTypeRef value);

// A new CF string holding the UTF-8 text, or null when the bytes are not UTF-8.
CFStringRef CreateCFString(const std::string& text);

// A JSON rendering of a property-list value: strings, numbers, booleans,
// arrays and dictionaries as themselves; data and dates as descriptive text.
nlohmann::json JsonFromPropertyList(CFTypeRef value);

// The four characters of a four-character code, e.g. "pde ".
std::string FourCharCodeText(UInt32 code);

#endif
