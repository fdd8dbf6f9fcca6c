// Conversions between CoreFoundation values and the host's strings and JSON.
#include "CFConversions.h"

#include <vector>

// The UTF-8 text of a CF string; "" for null or a non-string.
std::string StringFromCF(CFTypeRef value)
{
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return std::string();
    CFStringRef string = static_cast<CFStringRef>(value);
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    if (size <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8))
        return std::string();
    return std::string(buffer.data());
}

// A new CF string holding the UTF-8 text, or null when the bytes are not UTF-8.
CFStringRef CreateCFString(const std::string& text)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

// Adds one dictionary entry to the JSON object passed as context.
static void AddEntryToJson(const void* key, const void* value, void* context)
{
    nlohmann::json* object = static_cast<nlohmann::json*>(context);
    (*object)[StringFromCF(key)] = JsonFromPropertyList(value);
}

// A JSON rendering of a property-list value (see the header).
nlohmann::json JsonFromPropertyList(CFTypeRef value)
{
    if (value == nullptr)
        return nullptr;
    CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID())
        return StringFromCF(value);
    if (type == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
    if (type == CFNumberGetTypeID()) {
        CFNumberRef number = static_cast<CFNumberRef>(value);
        if (CFNumberIsFloatType(number)) {
            double real = 0;
            CFNumberGetValue(number, kCFNumberDoubleType, &real);
            return real;
        }
        long long integer = 0;
        CFNumberGetValue(number, kCFNumberLongLongType, &integer);
        return integer;
    }
    if (type == CFArrayGetTypeID()) {
        nlohmann::json array = nlohmann::json::array();
        CFArrayRef cfArray = static_cast<CFArrayRef>(value);
        for (CFIndex i = 0; i < CFArrayGetCount(cfArray); i++)
            array.push_back(JsonFromPropertyList(CFArrayGetValueAtIndex(cfArray, i)));
        return array;
    }
    if (type == CFDictionaryGetTypeID()) {
        nlohmann::json object = nlohmann::json::object();
        CFDictionaryApplyFunction(static_cast<CFDictionaryRef>(value), AddEntryToJson, &object);
        return object;
    }
    if (type == CFDataGetTypeID())
        return "<data of " + std::to_string(CFDataGetLength(static_cast<CFDataRef>(value))) + " bytes>";
    if (type == CFDateGetTypeID())
        return "<date " + std::to_string(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value))) + ">";
    return "<unknown value>";
}

// The four characters of a four-character code, e.g. "pde ".
std::string FourCharCodeText(UInt32 code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}
