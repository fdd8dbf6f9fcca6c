// The XML property-list reader, with every mutability option, and the writer
// on whatever it reads: what the writer makes must read back, and writing
// that again must give the same bytes.
#include "FuzzSupport.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstring>

// Reads data as a property list with the given mutability; null when refused.
static CFTypeRef ReadList(CFDataRef data, CFOptionFlags mutability)
{
    CFStringRef reason = nullptr;
    CFTypeRef list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, mutability, &reason);
    FUZZ_CHECK((list == nullptr) == (reason != nullptr), "a refusal comes with a reason, a success without one");
    if (reason != nullptr)
        CFRelease(reason);
    return list;
}

// True when two data objects hold the same bytes.
static bool SameBytes(CFDataRef a, CFDataRef b)
{
    return CFDataGetLength(a) == CFDataGetLength(b) &&
           std::memcmp(CFDataGetBytePtr(a), CFDataGetBytePtr(b), static_cast<size_t>(CFDataGetLength(a))) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    LiveObjectsBalance balance;
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, static_cast<CFIndex>(size));
    FUZZ_CHECK(data != nullptr, "data for the input");

    static const CFOptionFlags kMutabilities[] = {kCFPropertyListImmutable, kCFPropertyListMutableContainers,
                                                  kCFPropertyListMutableContainersAndLeaves};
    for (CFOptionFlags mutability : kMutabilities) {
        CFTypeRef list = ReadList(data, mutability);
        if (list == nullptr)
            continue;
        // Values a property list holds but XML cannot carry (control
        // characters, say) make the writer refuse; anything written reads back.
        CFDataRef written = CFPropertyListCreateXMLData(kCFAllocatorDefault, list);
        if (written != nullptr) {
            CFTypeRef reread = ReadList(written, mutability);
            FUZZ_CHECK(reread != nullptr, "the writer's output reads back");
            CFDataRef rewritten = CFPropertyListCreateXMLData(kCFAllocatorDefault, reread);
            FUZZ_CHECK(rewritten != nullptr, "what was read back writes again");
            FUZZ_CHECK(SameBytes(written, rewritten), "writing what was read back gives the same bytes");
            CFRelease(rewritten);
            CFRelease(reread);
            CFRelease(written);
        }
        CFRelease(list);
    }
    CFRelease(data);
    return 0;
}
