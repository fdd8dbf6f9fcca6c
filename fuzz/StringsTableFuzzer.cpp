// The strings-table reader ("key" = "value"; in UTF-8 or UTF-16 with a byte
// order mark): every table it accepts holds keys and values that make
// CFStrings.
#include "FuzzSupport.h"

#include "CoreFoundation/CFBundlePrivate.h"

#include <CoreFoundation/CoreFoundation.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    LiveObjectsBalance balance;
    StringsTable table;
    bool readable = cfParseStringsTable(std::string(reinterpret_cast<const char*>(bytes), size), &table);
    FUZZ_CHECK(readable == table.readable, "the answer and the table agree");
    FUZZ_CHECK(readable || table.entries.empty(), "a refused table holds nothing");
    for (const auto& entry : table.entries) {
        for (const std::string* text : {&entry.first, &entry.second}) {
            CFStringRef string =
                CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text->data()),
                                        static_cast<CFIndex>(text->size()), kCFStringEncodingUTF8, false);
            FUZZ_CHECK(string != nullptr, "every key and value is UTF-8");
            CFRelease(string);
        }
    }
    return 0;
}
