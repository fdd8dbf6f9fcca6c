// UUIDs (parsing, constants, equality by bytes) and file URLs (paths, bounded output).
#include <CoreFoundation/CoreFoundation.h>
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CFText.h"

namespace
{

// Each text is parsed and then written back, so one comparison covers both directions. Accepted
// text must come back in upper case whatever case it arrived in, and refused text must give a null
// UUID.
TEST(CFUUIDs, ParsesOnlyTheStrictFormInEitherCase)
{
    struct Case {
        const char* text;
        const char* canonical; // nullptr: refused
    };
    static const Case cases[] = {
        {"BDB091F4-E57F-11D3-B5CC-0050E4603277", "BDB091F4-E57F-11D3-B5CC-0050E4603277"},
        {"bdb091f4-e57f-11d3-b5cc-0050e4603277", "BDB091F4-E57F-11D3-B5CC-0050E4603277"},
        {"Bdb091F4-e57F-11d3-B5cc-0050E4603277", "BDB091F4-E57F-11D3-B5CC-0050E4603277"},
        {"00000000-0000-0000-C000-000000000046", "00000000-0000-0000-C000-000000000046"},
        {"BDB091F4E57F11D3B5CC0050E4603277", nullptr},       // no dashes
        {"BDB091F4-E57F-11D3-B5CC-0050E460327", nullptr},    // one digit short
        {"BDB091F4-E57F-11D3-B5CC-0050E46032777", nullptr},  // one digit long
        {"BDB091F4-E57F-11D3-B5CC-0050E460327G", nullptr},   // not hex
        {"BDB091F-4E57F-11D3-B5CC-0050E4603277", nullptr},   // dash misplaced
        {"{BDB091F4-E57F-11D3-B5CC-0050E4603277}", nullptr}, // braces
        {" BDB091F4-E57F-11D3-B5CC-0050E4603277", nullptr},  // leading space
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CFStringRef text = CFStringCreateWithCString(nullptr, c.text, kCFStringEncodingUTF8);
        CFUUIDRef uuid = CFUUIDCreateFromString(nullptr, text);
        // Refused rows reach this call with a null uuid. The result is read only when uuid is set,
        // and it is released only if a string came back.
        CFStringRef back = CFUUIDCreateString(nullptr, uuid);
        // The word "<null>" can never equal a canonical UUID, so a row that is wrongly refused or
        // wrongly accepted fails with both texts in the message.
        std::string got = uuid ? Utf8(back) : "<null>";
        std::string expected = c.canonical ? c.canonical : "<null>";
        EXPECT_EQ(got, expected) << "got " << got << ", expected " << expected;
        if (back)
            CFRelease(back);
        if (uuid)
            CFRelease(uuid);
        CFRelease(text);
    }
    EXPECT_EQ(CFUUIDCreateFromString(nullptr, nullptr), nullptr);
}

TEST(CFUUIDs, ConstantsAreInternedUncountedAndEqualByBytes)
{
    // Taken before the first constant is made, so the comparison after the releases shows that
    // constants do not add to the live count.
    long before = PDGetLiveObjectCount();
    CFUUIDRef a = CFUUIDGetConstantUUIDWithBytes(nullptr, 0xBD, 0xB0, 0x91, 0xF4, 0xE5, 0x7F, 0x11, 0xD3, 0xB5, 0xCC,
                                                 0x00, 0x50, 0xE4, 0x60, 0x32, 0x77);
    CFUUIDRef b = CFUUIDGetConstantUUIDWithBytes(nullptr, 0xBD, 0xB0, 0x91, 0xF4, 0xE5, 0x7F, 0x11, 0xD3, 0xB5, 0xCC,
                                                 0x00, 0x50, 0xE4, 0x60, 0x32, 0x77);
    // This compares pointers: the same sixteen bytes must give the very same object, not merely an
    // equal one.
    EXPECT_EQ(a, b);
    // No create or retain stands behind these two releases. The constant must survive them,
    // because a is compared and hashed again below.
    CFRelease(a);
    CFRelease(a);
    EXPECT_EQ(PDGetLiveObjectCount(), before);

    // Parsing makes a new counted object even though a constant with these bytes exists. The
    // pointers therefore differ while CFEqual holds, and equal objects must also hash alike to
    // work as dictionary keys.
    CFUUIDRef parsed = CFUUIDCreateFromString(nullptr, CFSTR("bdb091f4-e57f-11d3-b5cc-0050e4603277"));
    EXPECT_EQ(PDGetLiveObjectCount(), before + 1);
    EXPECT_NE(parsed, a);
    EXPECT_TRUE(CFEqual(parsed, a));
    EXPECT_EQ(CFHash(parsed), CFHash(a));
    // The first and last bytes pin the byte order: text that starts with "bd" and ends with "77"
    // must give byte0 0xBD and byte15 0x77.
    CFUUIDBytes bytes = CFUUIDGetUUIDBytes(parsed);
    EXPECT_EQ(bytes.byte0, 0xBD);
    EXPECT_EQ(bytes.byte15, 0x77);
    CFUUIDRef fromBytes = CFUUIDCreateFromUUIDBytes(nullptr, bytes);
    EXPECT_TRUE(CFEqual(fromBytes, parsed));

    // Shares its third and last groups with parsed, so a comparison that looked at the tail alone
    // would wrongly call them equal.
    CFUUIDRef other = CFUUIDCreateFromString(nullptr, CFSTR("A996FD7E-B738-11D3-8519-0050E4603277"));
    EXPECT_FALSE(CFEqual(other, parsed));
    // Only the results of Create calls are released here; a and b come from a Get call and are not
    // the test's to give back.
    for (CFUUIDRef u : {parsed, fromBytes, other})
        CFRelease(u);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

TEST(CFURLs, FileSystemPathsRoundTrip)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    // A doubled slash, a "." component and a trailing slash all disappear, but the root keeps its
    // only slash.
    static const Case cases[] = {
        {"/tmp/a.plugin", "/tmp/a.plugin"},
        {"/tmp//a.plugin/", "/tmp/a.plugin"},
        {"/tmp/./a.plugin", "/tmp/a.plugin"},
        {"/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFStringRef path = CFStringCreateWithCString(nullptr, c.path, kCFStringEncodingUTF8);
        // Each path is declared a directory, yet the path copied back must not gain a trailing
        // slash.
        CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
        CFStringRef back = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
        EXPECT_EQ(Utf8(back), c.expected);
        CFRelease(back);
        CFRelease(url);
        CFRelease(path);
    }

    // A relative path is taken from the working directory.
    CFURLRef relative = CFURLCreateWithFileSystemPath(nullptr, CFSTR("x/y"), kCFURLPOSIXPathStyle, false);
    UInt8 buffer[4096];
    // The buffer starts uninitialised, so the test stops here on failure. The working directory is
    // not known in advance, so only the leading slash and the "/x/y" part are checked: from
    // /home/me the result would be /home/me/x/y.
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(relative, true, buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], '/');
    EXPECT_NE(strstr(reinterpret_cast<char*>(buffer), "/x/y"), nullptr);
    CFRelease(relative);
    EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR(""), kCFURLPOSIXPathStyle, false), nullptr);
}

TEST(CFURLs, RepresentationIsBoundedAndAppendingAddsComponents)
{
    const char* base = "/opt/VQPSSPDE01.plugin";
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(base),
                                                           (CFIndex)strlen(base), true);
    ASSERT_NE(url, nullptr);
    CFURLRef child = CFURLCreateCopyAppendingPathComponent(nullptr, url, CFSTR("Contents/Info.plist"), false);
    const std::string expected = "/opt/VQPSSPDE01.plugin/Contents/Info.plist";

    struct Case {
        CFIndex size;
        bool fits;
    };
    // The expected path has 42 characters. A size of 43 holds it with its terminator, 42 is one
    // byte short, and 1 has room for the terminator alone.
    const Case cases[] = {{(CFIndex)expected.size() + 1, true}, {(CFIndex)expected.size(), false}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        UInt8 storage[128];
        // The fill turns the byte just past the stated size into a guard. The array is larger than
        // the biggest size tried, so reading storage[c.size] stays in bounds.
        memset(storage, '#', sizeof storage);
        EXPECT_EQ(CFURLGetFileSystemRepresentation(child, true, storage, c.size) != 0, c.fits);
        // A refused call must still leave an empty string, even with a size of 1. Without that
        // terminator this line would read the '#' fill as text.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(storage)), c.fits ? expected : "");
        EXPECT_EQ(storage[c.size], '#') << "guard byte overwritten";
    }
    CFURLRef same =
        CFURLCreateWithFileSystemPath(nullptr, CFSTR("/opt/VQPSSPDE01.plugin/"), kCFURLPOSIXPathStyle, true);
    EXPECT_TRUE(CFEqual(same, url));
    // The byte 0xFF never occurs in valid UTF-8. The length of 2 passed below leaves out the
    // closing zero, so the bad byte alone causes the refusal.
    const UInt8 invalid[] = {'/', 0xFF, 0};
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, invalid, 2, false), nullptr);
    CFRelease(same);
    CFRelease(child);
    CFRelease(url);
}

} // namespace
