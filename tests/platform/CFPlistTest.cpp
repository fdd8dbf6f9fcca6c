// XML property lists: every value type, mutability, malformed documents,
// entities and DTDs that must never be loaded, and writing back.
#include <CoreFoundation/CoreFoundation.h>
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CFText.h"

namespace
{

// Parses text; *error gets the reason text when it fails.
CFTypeRef Parse(const std::string& text, CFOptionFlags mutability = kCFPropertyListImmutable,
                std::string* error = nullptr)
{
    // The explicit length lets the text hold zero bytes or be empty: the "empty" case passes 0
    // bytes. CFDataCreate copies the bytes, so the data does not depend on how long the caller's
    // string lives.
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), (CFIndex)text.size());
    CFStringRef why = nullptr;
    CFTypeRef plist = CFPropertyListCreateFromXMLData(nullptr, data, mutability, &why);
    // The string is overwritten on success too, with "", so a caller that reuses one string across
    // parses does not see the reason of an earlier failure.
    if (error)
        *error = why ? Utf8(why) : "";
    if (why)
        CFRelease(why);
    // The result follows the Create rule: a non-null plist belongs to the caller, who has to
    // CFRelease it. The input data and the reason text are already released here, so they do not
    // show up in the live-object counts the tests take.
    CFRelease(data);
    return plist;
}

// Puts body inside a complete document with the standard header and DOCTYPE. Body is inserted as
// it stands, so callers escape it themselves and may pass broken markup on purpose. The header
// before the plist element is 142 characters long, which matters to the "truncated" case below.
std::string Wrap(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

TEST(CFPropertyListRead, EveryValueType)
{
    // Baseline for the leak check at the end. CFSTR constants are not counted, so the keys used
    // for the lookups do not disturb it.
    long before = PDGetLiveObjectCount();
    // Some values are written awkwardly on purpose: the base64 is split by a newline that must be
    // skipped, one integer has a leading zero, one is hexadecimal, and a comment sits between two
    // pairs without upsetting the key and value order.
    CFTypeRef plist = Parse(Wrap("<dict>"
                                 "  <key>Name</key><string>Caf&#233; &amp; &lt;Tray&gt;</string>"
                                 "  <key>Empty</key><string/>"
                                 "  <key>Count</key><integer>-42</integer>"
                                 "  <key>Big</key><integer>1099511627776</integer>"
                                 "  <key>Padded</key><integer>010</integer>"
                                 "  <key>Hex</key><integer>0x1F</integer>"
                                 "  <key>Ratio</key><real>0.25</real>"
                                 "  <key>On</key><true/>"
                                 "  <key>Off</key><false/>"
                                 "  <key>Bytes</key><data>AAEC\n/w==</data>"
                                 "  <key>When</key><date>2001-01-01T00:01:00Z</date>"
                                 "  <!-- a comment is ignored -->"
                                 "  <key>List</key><array><string>a</string><integer>1</integer></array>"
                                 "</dict>"));
    ASSERT_NE(plist, nullptr);
    // An assertion rather than an expectation, because the cast below is unchecked and the lookups
    // make sense only on a dictionary.
    ASSERT_EQ(CFGetTypeID(plist), CFDictionaryGetTypeID());
    CFDictionaryRef dict = (CFDictionaryRef)plist;
    // The numeric reference &#233; is U+00E9, which is C3 A9 in UTF-8, and the three predefined
    // entities turn into plain characters.
    EXPECT_EQ(Utf8(CFDictionaryGetValue(dict, CFSTR("Name"))), "Caf\xC3\xA9 & <Tray>");
    EXPECT_EQ(Utf8(CFDictionaryGetValue(dict, CFSTR("Empty"))), "");
    SInt32 count = 0;
    EXPECT_TRUE(CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(dict, CFSTR("Count")), kCFNumberSInt32Type, &count));
    EXPECT_EQ(count, -42);
    // 1099511627776 is 2 to the power 40 and does not fit 32 bits, so it has to be read through
    // the 64-bit type.
    SInt64 big = 0;
    CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(dict, CFSTR("Big")), kCFNumberSInt64Type, &big);
    EXPECT_EQ(big, (SInt64)1 << 40);
    struct IntegerCase {
        CFStringRef key;
        SInt32 expected;
    };
    // A leading zero does not mean octal: 010 is ten, not eight. The 0x prefix does select base
    // 16, so 0x1F is 1 * 16 + 15 = 31.
    const IntegerCase integers[] = {{CFSTR("Padded"), 10}, {CFSTR("Hex"), 31}};
    for (const IntegerCase& c : integers) {
        SCOPED_TRACE(Utf8(c.key));
        SInt32 got = 0;
        CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(dict, c.key), kCFNumberSInt32Type, &got);
        EXPECT_EQ(got, c.expected) << "got " << got << ", expected " << c.expected;
    }
    double ratio = 0;
    CFNumberGetValue((CFNumberRef)CFDictionaryGetValue(dict, CFSTR("Ratio")), kCFNumberDoubleType, &ratio);
    // 0.25 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(ratio, 0.25);
    // The two booleans are shared constants, so comparing pointers is enough.
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("On")), kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Off")), kCFBooleanFalse);
    // Values from a Get function are borrowed from the dictionary. They are not released here and
    // stay valid only until plist is released.
    CFDataRef bytes = (CFDataRef)CFDictionaryGetValue(dict, CFSTR("Bytes"));
    // The length is asserted first because the next line reads index 3. "AAEC" gives three bytes
    // and "/w==" gives one, the 0xFF.
    ASSERT_EQ(CFDataGetLength(bytes), 4);
    EXPECT_EQ(CFDataGetBytePtr(bytes)[3], 0xFF);
    // Absolute time counts seconds from 2001-01-01T00:00:00Z, so one minute past midnight on that
    // day is 60.
    EXPECT_EQ(CFDateGetAbsoluteTime((CFDateRef)CFDictionaryGetValue(dict, CFSTR("When"))), 60.0);
    CFArrayRef list = (CFArrayRef)CFDictionaryGetValue(dict, CFSTR("List"));
    EXPECT_EQ(CFArrayGetCount(list), 2);

    // Immutable by default: changes are refused.
    CFDictionarySetValue((CFMutableDictionaryRef)dict, CFSTR("Extra"), kCFBooleanTrue);
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("Extra")));
    // The plist is the only owned reference, so releasing it must free the nested values as well.
    // A count above the baseline on the next line would mean that the parser kept an extra retain
    // on one of them.
    CFRelease(plist);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

TEST(CFPropertyListRead, MutableContainersOptionIsHonoured)
{
    const std::string text = Wrap("<dict><key>A</key><array><string>x</string></array></dict>");
    // The expected outcome for one option: whether the array accepts a new item, and whether the
    // string inside it accepts more text.
    struct Case {
        CFOptionFlags option;
        bool containersMutable;
        bool leavesMutable;
    };
    static const Case cases[] = {
        {kCFPropertyListImmutable, false, false},
        {kCFPropertyListMutableContainers, true, false},
        {kCFPropertyListMutableContainersAndLeaves, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        CFTypeRef plist = Parse(text, c.option);
        ASSERT_NE(plist, nullptr);
        // The cast only satisfies the compiler. Whether the array can change was decided at parse
        // time, and an append to an immutable one is ignored, which leaves the count at 1.
        CFMutableArrayRef array = (CFMutableArrayRef)CFDictionaryGetValue((CFDictionaryRef)plist, CFSTR("A"));
        CFArrayAppendValue(array, CFSTR("y"));
        EXPECT_EQ(CFArrayGetCount(array), c.containersMutable ? 2 : 1);
        // Index 0 is the parsed "x" whether or not the append above took effect. The appended "y"
        // is a constant and would say nothing about parsed leaves.
        CFMutableStringRef leaf = (CFMutableStringRef)CFArrayGetValueAtIndex(array, 0);
        CFStringAppend(leaf, CFSTR("!"));
        EXPECT_EQ(Utf8(leaf), c.leavesMutable ? "x!" : "x");
        CFRelease(plist);
    }
}

// A nest of n arrays around one string.
std::string NestedArrays(int n)
{
    // n counts the arrays alone, not the plist element or the string in the middle. The limit
    // checked below is on that number: 64 is accepted and 65 is refused.
    std::string body;
    for (int i = 0; i < n; ++i)
        body += "<array>";
    body += "<string>deep</string>";
    for (int i = 0; i < n; ++i)
        body += "</array>";
    return Wrap(body);
}

TEST(CFPropertyListRead, MalformedDocumentsGiveNullAndAReason)
{
    // text is a std::string because most rows are built at run time by Wrap or NestedArrays.
    struct Case {
        const char* name;
        std::string text;
    };
    // Each row breaks one rule. The "truncated" row keeps 120 characters, which ends inside the
    // DTD address of the DOCTYPE, before the plist element begins. The row of 10000 arrays checks
    // that great depth ends in an ordinary refusal and does not exhaust the stack.
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "CFBundleIdentifier = com.example;"},
        {"truncated", Wrap("<dict><key>A</key><string>x</string>").substr(0, 120)},
        {"unclosed element", "<plist version=\"1.0\"><dict><key>A</key><string>x</string></plist>"},
        {"root not plist", "<dict><key>A</key><string>x</string></dict>"},
        {"empty plist", Wrap("")},
        {"two values", Wrap("<string>a</string><string>b</string>")},
        {"key without value", Wrap("<dict><key>A</key></dict>")},
        {"value without key", Wrap("<dict><string>x</string></dict>")},
        {"unknown element", Wrap("<dict><key>A</key><color>red</color></dict>")},
        {"element inside string", Wrap("<string>a<b/>c</string>")},
        {"bad integer", Wrap("<integer>12abc</integer>")},
        {"integer overflow", Wrap("<integer>99999999999999999999</integer>")},
        {"bad real", Wrap("<real>one</real>")},
        {"bad base64", Wrap("<data>A*==</data>")},
        {"base64 not a multiple of four", Wrap("<data>AAE</data>")},
        {"bad date", Wrap("<date>yesterday</date>")},
        {"text in true", Wrap("<true>yes</true>")},
        {"stray text in array", Wrap("<array>loose<string>a</string></array>")},
        {"nested 65 deep", NestedArrays(65)},
        {"nested 10000 deep", NestedArrays(10000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken afresh for each row, so that objects left behind by a failed parse are reported
        // against the row that caused them.
        long before = PDGetLiveObjectCount();
        std::string error;
        CFTypeRef plist = Parse(c.text, kCFPropertyListImmutable, &error);
        EXPECT_EQ(plist, nullptr);
        EXPECT_FALSE(error.empty()) << "no reason given";
        // Not reached when the row passes. It keeps a wrongly accepted document from being
        // reported as a leak as well.
        if (plist)
            CFRelease(plist);
        EXPECT_EQ(PDGetLiveObjectCount(), before) << "objects leaked";
    }
    // The other side of the depth limit: without this check, a parser that refused far shallower
    // nests would still pass the rows above.
    CFTypeRef deepest = Parse(NestedArrays(64));
    EXPECT_NE(deepest, nullptr) << "64 levels are allowed";
    if (deepest)
        CFRelease(deepest);
    // Preset to a known constant to show that the call overwrites the output even when there is no
    // data to parse. Equal CFSTR texts give the same object, so the pointer comparison below is
    // meaningful. It accepts either null or a new reason.
    CFStringRef why = CFSTR("stale");
    EXPECT_EQ(CFPropertyListCreateFromXMLData(nullptr, nullptr, 0, &why), nullptr);
    EXPECT_NE(why, CFSTR("stale"));
    if (why)
        CFRelease(why);
}

// Gives each test two real files: a text file with a recognisable marker, and a DTD whose entity
// "leak" points at that file. Since both exist, a parser that did follow the references would find
// the marker, and a pass cannot come from a missing file.
class CFPropertyListEntities : public testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = std::filesystem::path(PANE_BUILD_DIR) / "cf-plist-entities";
        std::filesystem::create_directories(dir_);
        secretPath_ = (dir_ / "secret.txt").string();
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before a test starts parsing.
        std::ofstream(secretPath_) << "TOP-SECRET-CONTENT";
        dtdPath_ = (dir_ / "evil.dtd").string();
        std::ofstream(dtdPath_) << "<!ENTITY leak SYSTEM \"file://" << secretPath_ << "\">\n";
    }
    void TearDown() override
    {
        // Removes the directory and its contents after each test, so the next SetUp starts from
        // nothing.
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::string secretPath_;
    std::string dtdPath_;
};

// Nothing of the secret file may reach a value or the error text.
TEST_F(CFPropertyListEntities, ExternalEntitiesAndDTDsAreNeverLoaded)
{
    // parses is false where the value depends on an entity the document defines, and true where
    // the DTD is merely named.
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    // The first three rows reach the marker by different routes: directly, through an external
    // DTD, and through a parameter entity that pulls in that DTD. The fourth touches no file and
    // is still refused, so entities declared by a document are not expanded at all. The last uses
    // no entity, so it must parse without its DTD.
    const Case cases[] = {
        {"external entity in the internal subset",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY leak SYSTEM \"file://" + secretPath_ +
             "\">]>\n<plist version=\"1.0\"><string>&leak;</string></plist>",
         false},
        {"entity defined in a local external DTD",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"file://" + dtdPath_ +
             "\">\n<plist version=\"1.0\"><string>&leak;</string></plist>",
         false},
        {"parameter entity pulling a DTD",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY % ext SYSTEM \"file://" + dtdPath_ +
             "\"> %ext;]>\n<plist version=\"1.0\"><string>&leak;</string></plist>",
         false},
        {"internal entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY e \"expanded\">]>\n"
         "<plist version=\"1.0\"><string>&e;</string></plist>",
         false},
        {"network DTD named but not fetched",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"http://127.0.0.1:9/none.dtd\">\n"
         "<plist version=\"1.0\"><string>plain</string></plist>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        CFTypeRef plist = Parse(c.text, kCFPropertyListImmutable, &error);
        EXPECT_EQ(plist != nullptr, c.parses) << "error: " << error;
        // Checked for each row, because a reason text that quotes the offending content could
        // carry the marker even though no plist is returned.
        EXPECT_EQ(error.find("TOP-SECRET"), std::string::npos);
        // Only the last row should get here. A row wrongly accepted with file content as its value
        // would fail this comparison too.
        if (plist) {
            EXPECT_EQ(Utf8(plist), "plain");
            CFRelease(plist);
        }
    }
}

TEST(CFPropertyListWrite, WritesWhatItReadsBack)
{
    long before = PDGetLiveObjectCount();
    // The CFType callbacks make the dictionary retain its values and compare them with CFEqual.
    // The final comparison relies on that, and so do the releases at the end.
    CFMutableDictionaryRef settings =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(settings, CFSTR("Title"), CFSTR("A & B <\"quoted\"> caf\xC3\xA9"));
    SInt32 copies = 3;
    // 0.1 has no exact binary form, so the writer has to print enough digits for the reader to
    // arrive at the same double again.
    double scale = 0.1;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &copies);
    CFNumberRef r = CFNumberCreate(nullptr, kCFNumberDoubleType, &scale);
    CFDictionarySetValue(settings, CFSTR("Copies"), n);
    CFDictionarySetValue(settings, CFSTR("Scale"), r);
    CFDictionarySetValue(settings, CFSTR("Collate"), kCFBooleanFalse);
    // Includes 0 and bytes above 0x7F, which would be damaged if the data were handled as text.
    const UInt8 raw[] = {0, 0xFF, 0x10, 0x80, 0x7F};
    CFDataRef data = CFDataCreate(nullptr, raw, sizeof raw);
    CFDictionarySetValue(settings, CFSTR("Raw"), data);
    // 365 days after the start of 2001 is 2002-01-01T00:00:00Z. A whole number of seconds is
    // needed because the written form has no fractions.
    CFDateRef date = CFDateCreate(nullptr, 86400.0 * 365);
    CFDictionarySetValue(settings, CFSTR("Saved"), date);
    const void* items[] = {CFSTR("Letter"), kCFBooleanTrue};
    CFArrayRef array = CFArrayCreate(nullptr, items, 2, &kCFTypeArrayCallBacks);
    CFDictionarySetValue(settings, CFSTR("List"), array);
    CFDictionaryRef empty = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(settings, CFSTR("Empty"), empty);

    CFDataRef xml = CFPropertyListCreateXMLData(nullptr, settings);
    ASSERT_NE(xml, nullptr);
    // CFData has no terminating zero, so the length is passed along with the pointer.
    std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), (size_t)CFDataGetLength(xml));
    EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
    // Only the ampersand and the opening bracket are pinned to a written form. How quotes and the
    // closing bracket appear is left open, as the reader accepts them either way.
    EXPECT_NE(text.find("A &amp; B &lt;"), std::string::npos) << text;
    std::string error;
    CFTypeRef back = Parse(text, kCFPropertyListImmutable, &error);
    ASSERT_NE(back, nullptr) << error;
    // CFEqual goes down into the nested containers, so a single changed value anywhere in the tree
    // fails here.
    EXPECT_TRUE(CFEqual(back, settings)) << text;

    // Text that XML cannot carry is refused rather than written unreadable.
    CFMutableDictionaryRef control =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // U+0007 is not a legal XML 1.0 character, not even as a numeric reference, so escaping cannot
    // help.
    CFDictionarySetValue(control, CFSTR("Bell"), CFSTR("ding\x07"));
    EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, control), nullptr);
    CFRelease(control);

    // Types outside property lists are refused.
    CFUUIDRef uuid = CFUUIDCreateFromString(nullptr, CFSTR("A996FD7E-B738-11D3-8519-0050E4603277"));
    // One unsupported value makes the whole write fail instead of being left out. This comes last
    // because settings cannot be written any more afterwards.
    CFDictionarySetValue(settings, CFSTR("Id"), uuid);
    EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, settings), nullptr);
    EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, nullptr), nullptr);

    // These are the references the test created itself. The dictionary holds its own retains, so
    // the order of release does not matter. The refused writes returned null and add nothing to
    // the list.
    for (CFTypeRef o : {(CFTypeRef)back, (CFTypeRef)xml, (CFTypeRef)settings, (CFTypeRef)n, (CFTypeRef)r,
                        (CFTypeRef)data, (CFTypeRef)date, (CFTypeRef)array, (CFTypeRef)empty, (CFTypeRef)uuid})
        CFRelease(o);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

// What the writer writes for a date, the reader reads back as the same date.
TEST(CFPropertyListDates, WrittenDatesReadBack)
{
    // The year needs exactly four digits, so 10000 and 0 are refused while 0000 and 0999 are kept
    // with their zeros. Stepping a leap second back matters most at the end of 9999: stepping
    // forward would land in year 10000, which cannot be written.
    static const struct {
        const char* read;
        const char* written; // NULL: the text is refused
    } cases[] = {
        {"2001-01-01T00:00:00Z", "2001-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
        {"9999-12-31T23:59:60Z", "9999-12-31T23:59:59Z"}, // a leap second reads as the second before
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"0999-03-04T05:06:07Z", "0999-03-04T05:06:07Z"},
        {"10000-01-01T00:00:00Z", nullptr},
        {"0-01-01T00:00:00Z", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        std::string error;
        CFTypeRef date = Parse(Wrap(std::string("<date>") + c.read + "</date>"), kCFPropertyListImmutable, &error);
        // Refused rows stop here, since there is no date to write back.
        if (c.written == nullptr) {
            EXPECT_EQ(date, nullptr);
            if (date)
                CFRelease(date);
            continue;
        }
        ASSERT_NE(date, nullptr) << error;
        // The date itself is the root of the plist; no dictionary around it is needed.
        CFDataRef xml = CFPropertyListCreateXMLData(nullptr, date);
        ASSERT_NE(xml, nullptr);
        std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), (size_t)CFDataGetLength(xml));
        std::string expected = std::string("<date>") + c.written + "</date>";
        EXPECT_NE(text.find(expected), std::string::npos) << "got " << text << ", expected " << expected;
        CFTypeRef back = Parse(text, kCFPropertyListImmutable, &error);
        ASSERT_NE(back, nullptr) << error;
        // Compares with the date from the first parse, not with the original text, so a leap
        // second that was moved back still counts as a faithful round trip.
        EXPECT_TRUE(CFEqual(back, date));
        CFRelease(back);
        CFRelease(xml);
        CFRelease(date);
    }

    // A date outside the years the format holds is refused by the writer
    // rather than written unreadable.
    const double outside[] = {253402300800.0 - 978307200.0, -62167219201.0 - 978307200.0, 1e300};
    // Subtracting 978307200 turns Unix seconds into seconds from 2001. The first value is
    // 10000-01-01T00:00:00Z, one second past the last year that fits, and the second is one second
    // before year 0000. The third is too large for integer calendar arithmetic and has to be
    // caught before a conversion overflows.
    for (double at : outside) {
        CFDateRef date = CFDateCreate(nullptr, at);
        EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, date), nullptr) << at;
        CFRelease(date);
    }
}

} // namespace
