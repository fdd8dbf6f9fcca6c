/* The UTF-8 text of a CF value for the tests' comparisons and messages. */
#ifndef TESTS_SUPPORT_CF_TEXT_H
#define TESTS_SUPPORT_CF_TEXT_H

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <vector>

// The text of a string; "<null>" for none, "<not a string>" for a value of
// another type, "<unconvertible>" when it has no UTF-8 form.
inline std::string Utf8(CFTypeRef value)
{
    if (value == nullptr)
        return "<null>";
    if (CFGetTypeID(value) != CFStringGetTypeID())
        return "<not a string>";
    CFStringRef string = static_cast<CFStringRef>(value);
    std::vector<char> buffer(
        static_cast<size_t>(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8)) + 1);
    if (!CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8))
        return "<unconvertible>";
    return buffer.data();
}

#endif
