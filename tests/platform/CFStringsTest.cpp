// Strings: encodings with real bytes, bounded output buffers, comparison,
// formatting, constants and the live-object count.
#include <CoreFoundation/CoreFoundation.h>
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CFText.h"

namespace
{

// One conversion from raw bytes. The length is stored separately because UTF-16 rows contain zero
// bytes, where strlen would stop too early.
struct DecodeCase {
    const char* name;
    const char* bytes;
    size_t length;
    CFStringEncoding encoding;
    const char* expectedUtf8; // nullptr: the bytes must be refused
};

TEST(CFStringEncodings, BytesDecodeToExpectedTextOrNull)
{
    // A hex escape takes in each hex digit that follows, so "\x80" and "5" are separate literals.
    // The byte pair B6 7D ends in an ASCII brace that must be consumed as a trail byte. C0 AF and
    // E0 80 AF are longer spellings of a slash, and F4 90 80 80 would be U+110000, one past the
    // last code point. The pair D83D DE00 combines to U+1F600.
    static const DecodeCase cases[] = {
        {"Latin-1 e-acute", "caf\xE9", 4, kCFStringEncodingISOLatin1, "caf\xC3\xA9"},
        {"Mac Roman e-acute", "caf\x8E", 4, kCFStringEncodingMacRoman, "caf\xC3\xA9"},
        {"Mac Roman bullet", "\xA5", 1, kCFStringEncodingMacRoman, "\xE2\x80\xA2"},
        {"CP1252 euro",
         "\x80"
         "5",
         2, kCFStringEncodingWindowsLatin1,
         "\xE2\x82\xAC"
         "5"},
        {"CP1252 undefined 0x81", "\x81", 1, kCFStringEncodingWindowsLatin1, nullptr},
        // "プリンタ" in Shift-JIS
        {"Mac Japanese katakana", "\x83\x76\x83\x8A\x83\x93\x83\x5E", 8, kCFStringEncodingMacJapanese,
         "\xE3\x83\x97\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xBF"},
        {"Mac Japanese keeps backslash", "A\\B", 3, kCFStringEncodingMacJapanese, "A\\B"},
        {"Mac Japanese NEC circled one", "\x87\x40", 2, kCFStringEncodingMacJapanese, "\xE2\x91\xA0"},
        {"Mac Japanese half-width katakana", "\xB1", 1, kCFStringEncodingMacJapanese, "\xEF\xBD\xB1"},
        {"Mac Japanese truncated lead byte", "\x83", 1, kCFStringEncodingMacJapanese, nullptr},
        // East Asian code pages: Hangul "han", and "paper" in GB 18030 and Big5.
        {"CP949 Hangul", "\xC7\xD1", 2, kCFStringEncodingDOSKorean, "\xED\x95\x9C"},
        {"CP949 truncated lead byte", "A\xC7", 2, kCFStringEncodingDOSKorean, nullptr},
        {"GB 18030 simplified", "\xD6\xBD", 2, kCFStringEncodingGB_18030_2000, "\xE7\xBA\xB8"},
        {"CP950 traditional", "\xAF\xC8", 2, kCFStringEncodingDOSChineseTrad, "\xE7\xB4\x99"},
        {"Big5 trail byte in the ASCII range", "\xB6}", 2, kCFStringEncodingBig5, "\xE9\x96\x8B"},
        {"EUC-KR refuses 0xFF", "\xFF", 1, kCFStringEncodingEUC_KR, nullptr},
        {"UTF-8 valid", "\xC3\xA9", 2, kCFStringEncodingUTF8, "\xC3\xA9"},
        {"UTF-8 lone continuation", "a\x80", 2, kCFStringEncodingUTF8, nullptr},
        {"UTF-8 overlong slash", "\xC0\xAF", 2, kCFStringEncodingUTF8, nullptr},
        {"UTF-8 three-byte overlong slash", "\xE0\x80\xAF", 3, kCFStringEncodingUTF8, nullptr},
        {"UTF-8 four-byte overlong", "\xF0\x8F\xBF\xBF", 4, kCFStringEncodingUTF8, nullptr},
        {"UTF-8 encoded surrogate", "\xED\xA0\x80", 3, kCFStringEncodingUTF8, nullptr},
        {"UTF-8 above U+10FFFF", "\xF4\x90\x80\x80", 4, kCFStringEncodingUTF8, nullptr},
        {"UTF-8 truncated sequence", "\xE3\x83", 2, kCFStringEncodingUTF8, nullptr},
        {"ASCII plain", "Tray 1", 6, kCFStringEncodingASCII, "Tray 1"},
        {"ASCII high byte", "\xE9", 1, kCFStringEncodingASCII, nullptr},
        {"UTF-16 BOM big-endian", "\xFE\xFF\x00\x41\x00\xE9", 6, kCFStringEncodingUTF16, "A\xC3\xA9"},
        {"UTF-16 BOM little-endian", "\xFF\xFE\x41\x00\xE9\x00", 6, kCFStringEncodingUTF16, "A\xC3\xA9"},
        {"UTF-16 no BOM is big-endian", "\x00\x41", 2, kCFStringEncodingUTF16, "A"},
        {"UTF-16LE", "\x41\x00\xAC\x20", 4, kCFStringEncodingUTF16LE, "A\xE2\x82\xAC"},
        {"UTF-16BE surrogate pair", "\xD8\x3D\xDE\x00", 4, kCFStringEncodingUTF16BE, "\xF0\x9F\x98\x80"},
        {"UTF-16BE lone high surrogate", "\xD8\x3D\x00\x41", 4, kCFStringEncodingUTF16BE, nullptr},
        {"UTF-16BE lone low surrogate", "\xDE\x00", 2, kCFStringEncodingUTF16BE, nullptr},
        {"UTF-16 odd byte count", "\x00\x41\x00", 3, kCFStringEncodingUTF16BE, nullptr},
        {"unknown encoding", "abc", 3, 0x7777, nullptr},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The final argument says the bytes are not an external representation. The plain UTF-16
        // rows still expect a byte order mark to choose the order and to be absent from the text.
        CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c.bytes), (CFIndex)c.length,
                                                c.encoding, false);
        std::string got = Utf8(s);
        // Refused rows depend on Utf8 answering "<null>" for a null string, which lets both kinds
        // of row share one comparison.
        std::string expected = c.expectedUtf8 ? c.expectedUtf8 : "<null>";
        EXPECT_EQ(got, expected) << "got " << got << ", expected " << expected;
        if (s)
            CFRelease(s);
    }
}

// The reverse direction: UTF-8 text goes in, and the bytes of the target encoding are expected as
// a terminated C string.
struct EncodeCase {
    const char* name;
    const char* utf8;
    CFStringEncoding encoding;
    const char* expectedBytes; // nullptr: conversion must fail
};

TEST(CFStringEncodings, GetCStringEncodesOrAnswersFalseWithEmptyBuffer)
{
    // The same character can work in one encoding and fail in another: the euro sign is the single
    // byte 0x80 in CP1252 but does not exist in Latin-1, where no substitute character may be
    // written.
    static const EncodeCase cases[] = {
        {"Latin-1 e-acute", "caf\xC3\xA9", kCFStringEncodingISOLatin1, "caf\xE9"},
        {"Mac Roman e-acute", "caf\xC3\xA9", kCFStringEncodingMacRoman, "caf\x8E"},
        {"CP1252 euro", "\xE2\x82\xAC", kCFStringEncodingWindowsLatin1, "\x80"},
        {"Latin-1 has no euro", "\xE2\x82\xAC", kCFStringEncodingISOLatin1, nullptr},
        {"ASCII refuses e-acute", "\xC3\xA9", kCFStringEncodingASCII, nullptr},
        {"Mac Japanese katakana", "\xE3\x83\x97", kCFStringEncodingMacJapanese, "\x83\x76"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFStringRef s = CFStringCreateWithCString(nullptr, c.utf8, kCFStringEncodingUTF8);
        ASSERT_NE(s, nullptr);
        char buffer[64];
        // Filled with a non-zero byte so that a terminator found later must have been written by
        // the call.
        memset(buffer, 'x', sizeof buffer);
        Boolean ok = CFStringGetCString(s, buffer, sizeof buffer, c.encoding);
        if (c.expectedBytes) {
            EXPECT_TRUE(ok);
            EXPECT_STREQ(buffer, c.expectedBytes);
        } else {
            EXPECT_FALSE(ok);
            // A caller that ignores the result then sees an empty string and not leftover or
            // half-converted bytes.
            EXPECT_EQ(buffer[0], '\0') << "got a non-empty buffer after a failed conversion";
        }
        CFRelease(s);
    }
}

TEST(CFStringBuffers, GetCStringNeverWritesPastTheBuffer)
{
    CFStringRef s = CFSTR("Letter"); // 6 bytes + NUL
    struct Case {
        CFIndex size;
        bool fits;
    };
    // "Letter" needs 7 bytes with its terminator. Size 7 is the exact fit, 6 lacks room for the
    // terminator alone, and 1 has room for nothing else. A text that does not fit is not cut
    // short; the result is false and an empty string.
    static const Case cases[] = {{7, true}, {6, false}, {1, false}, {100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Larger than the largest size tried, 100, so the guard byte at index c.size exists in
        // each row.
        char storage[128];
        memset(storage, '#', sizeof storage);
        Boolean ok = CFStringGetCString(s, storage, c.size, kCFStringEncodingUTF8);
        EXPECT_EQ(ok != 0, c.fits);
        EXPECT_STREQ(storage, c.fits ? "Letter" : "");
        // The first byte beyond the size that was announced. With size 6, a terminator written
        // after the sixth letter would land exactly here.
        EXPECT_EQ(storage[c.size], '#') << "guard byte after a buffer of " << c.size << " was overwritten";
    }
    // With size 0 not even the terminator may be written, so a single byte outside the allowed
    // range is enough to notice it. A null buffer with a positive size is refused as well.
    char untouched = '#';
    EXPECT_FALSE(CFStringGetCString(s, &untouched, 0, kCFStringEncodingUTF8));
    EXPECT_EQ(untouched, '#');
    EXPECT_FALSE(CFStringGetCString(s, nullptr, 10, kCFStringEncodingUTF8));
}

TEST(CFStringBuffers, PascalStringsUpTo255Bytes)
{
    struct Case {
        size_t textLength;
        CFIndex bufferSize;
        bool fits;
    };
    // A Pascal string is one length byte followed by the text, so it needs textLength + 1 bytes:
    // 10 fits in 11 but not in 10. The length byte also caps the text at 255, which is why 256
    // fails although the buffer has 300.
    static const Case cases[] = {
        {0, 1, true}, {10, 11, true}, {10, 10, false}, {255, 256, true}, {255, 300, true}, {256, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.textLength << " bytes into " << c.bufferSize);
        std::string text(c.textLength, 'a');
        CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingASCII);
        ASSERT_NE(s, nullptr);
        // 400 bytes leave room for the guard byte behind the largest buffer size, 300.
        unsigned char storage[400];
        memset(storage, '#', sizeof storage);
        Boolean ok = CFStringGetPascalString(s, storage, c.bufferSize, kCFStringEncodingASCII);
        EXPECT_EQ(ok != 0, c.fits);
        // On failure the length byte is set to 0, which makes the buffer a valid empty Pascal
        // string.
        EXPECT_EQ(storage[0], c.fits ? c.textLength : 0u);
        EXPECT_EQ(storage[c.bufferSize], '#') << "guard byte overwritten";
        if (c.fits) {
            // Reads the text back by its length byte alone. The byte after it is still '#', so
            // code that looked for a terminator would run on.
            CFStringRef back = CFStringCreateWithPascalString(nullptr, storage, kCFStringEncodingASCII);
            EXPECT_TRUE(CFEqual(back, s));
            if (back)
                CFRelease(back);
        }
        CFRelease(s);
    }
}

TEST(CFStringText, LengthCountsUtf16Units)
{
    // last is the final UTF-16 unit, not the final character: for a text ending in U+1F600 it is
    // the low surrogate 0xDE00.
    struct Case {
        const char* utf8;
        CFIndex length;
        UniChar last;
    };
    // "a" plus U+1F600 is five bytes of UTF-8 and two characters, but three units, because the
    // second character takes a surrogate pair.
    static const Case cases[] = {
        {"", 0, 0},
        {"abc", 3, 'c'},
        {"caf\xC3\xA9", 4, 0xE9},
        {"\xE2\x82\xAC", 1, 0x20AC},
        {"a\xF0\x9F\x98\x80", 3, 0xDE00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        CFStringRef s = CFStringCreateWithCString(nullptr, c.utf8, kCFStringEncodingUTF8);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(CFStringGetLength(s), c.length);
        // For the empty string this asks for index -1, and the next line asks for the index one
        // past the end. Both must give 0 and not read outside the text.
        EXPECT_EQ(CFStringGetCharacterAtIndex(s, c.length - 1), c.last);
        EXPECT_EQ(CFStringGetCharacterAtIndex(s, c.length), 0);
        CFRelease(s);
    }
    // The pair D83D DE00 has to come out as one four-byte UTF-8 sequence, not as two encoded
    // surrogates.
    const UniChar units[] = {'P', 0xE9, 0xD83D, 0xDE00};
    CFStringRef fromUnits = CFStringCreateWithCharacters(nullptr, units, 4);
    EXPECT_EQ(Utf8(fromUnits), "P\xC3\xA9\xF0\x9F\x98\x80");
    CFRelease(fromUnits);
    // A low surrogate without its high half is not valid text, so creation fails and there is
    // nothing to release.
    const UniChar lone[] = {'a', 0xDC00};
    EXPECT_EQ(CFStringCreateWithCharacters(nullptr, lone, 2), nullptr);
}

TEST(CFStringText, CompareIsLiteralUnlessCaseInsensitive)
{
    struct Case {
        const char* a;
        const char* b;
        CFStringCompareFlags flags;
        CFComparisonResult expected;
    };
    // Order follows the character codes: 'A' is 0x41 and 'a' is 0x61, so "A4" sorts first. When
    // one string is a prefix of the other, the shorter is less. In the last row a plain "e" (0x65)
    // followed by a combining accent meets U+00E9, and the first unit already decides.
    static const Case cases[] = {
        {"A4", "A4", 0, kCFCompareEqualTo},
        {"A4", "a4", 0, kCFCompareLessThan},
        {"a4", "A4", 0, kCFCompareGreaterThan},
        {"A4", "a4", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"Tray", "Tray1", 0, kCFCompareLessThan},
        {"Tray1", "tray", kCFCompareCaseInsensitive, kCFCompareGreaterThan},
        {"e\xCC\x81", "\xC3\xA9", 0, kCFCompareLessThan}, // no normalisation: literal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        CFStringRef a = CFStringCreateWithCString(nullptr, c.a, kCFStringEncodingUTF8);
        CFStringRef b = CFStringCreateWithCString(nullptr, c.b, kCFStringEncodingUTF8);
        CFComparisonResult got = CFStringCompare(a, b, c.flags);
        EXPECT_EQ(got, c.expected) << "got " << got << ", expected " << c.expected;
        CFRelease(a);
        CFRelease(b);
    }
    EXPECT_TRUE(CFStringHasPrefix(CFSTR("PrintSetting_3"), CFSTR("PrintSetting_")));
    // A prefix longer than the string itself answers false.
    EXPECT_FALSE(CFStringHasPrefix(CFSTR("Print"), CFSTR("PrintSetting_")));
}

TEST(CFStringFormat, ExpandsObjectsAndPrintfConversions)
{
    CFStringRef name = CFSTR("InputSlot");
    SInt32 three = 3;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &three);
    double half = 0.5;
    CFNumberRef real = CFNumberCreate(nullptr, kCFNumberDoubleType, &half);

    // got is an owned string, created while the array below is being built. The loop releases it
    // after the comparison.
    struct Case {
        CFStringRef got;
        const char* expected;
    };
    // 1.005 prints as 1.00 because the nearest double lies slightly below it. A null argument
    // prints as "(null)" for both %s and %@. In the row with %.1s the precision counts bytes, and
    // one byte is only half of the two-byte character, so it is dropped whole.
    const Case cases[] = {
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("PrintSetting_%d"), 2), "PrintSetting_2"},
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@=%@"), name, number), "InputSlot=3"},
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@"), real), "0.5"},
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%i|%u|%ld|%lu"), -4, 4u, -5L, 6UL), "-4|4|-5|6"},
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%x %04X"), 255u, 171u), "ff 00AB"},
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s and %c"), "caf\xC3\xA9", 'Z'), "caf\xC3\xA9 and Z"},
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.2f %g 100%%"), 1.005, 0.25), "1.00 0.25 100%"},
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s"), (const char*)nullptr), "(null)"},
        // A precision that would cut "é" in two keeps the text valid and leaves the rest alone.
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("\xC3\xA9 %.1s|"), "\xC3\xA9"), "\xC3\xA9 |"},
        {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@"), (CFTypeRef) nullptr), "(null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Utf8(c.got), c.expected);
        if (c.got)
            CFRelease(c.got);
    }

    // A maximum length of 0 means no limit.
    CFMutableStringRef m = CFStringCreateMutable(nullptr, 0);
    CFStringAppend(m, CFSTR("Key: "));
    CFStringAppendFormat(m, nullptr, CFSTR("%@ (%d)"), name, 7);
    // The byte is read in the encoding given, so Latin-1 0xE9 is appended as U+00E9 and comes out
    // as C3 A9.
    CFStringAppendCString(m, " \xE9", kCFStringEncodingISOLatin1);
    CFStringAppendCString(m, "\xFF\xFE", kCFStringEncodingUTF8); // invalid: nothing appended
    EXPECT_EQ(Utf8(m), "Key: InputSlot (7) \xC3\xA9");
    CFRelease(m);
    CFRelease(number);
    CFRelease(real);
}

TEST(CFStringConstants, InternedImmortalAndUncounted)
{
    long before = PDGetLiveObjectCount();
    CFStringRef a = CFSTR("Alert Title");
    CFStringRef b = CFSTR("Alert Title");
    // Compares pointers, not text: equal constants must be one and the same object. Other tests
    // depend on this when they compare a reference with CFSTR directly.
    EXPECT_EQ(a, b);
    // One retain against three releases would free an ordinary object, and the read after them
    // would touch dead memory.
    CFRetain(a);
    CFRelease(a);
    CFRelease(a);
    CFRelease(a); // releases on a constant are ignored
    EXPECT_EQ(Utf8(a), "Alert Title");
    EXPECT_EQ(PDGetLiveObjectCount(), before);

    // The text equals an existing constant, yet a Create call makes a separate, counted object
    // with a retain count of its own.
    CFStringRef made = CFStringCreateWithCString(nullptr, "Alert Title", kCFStringEncodingASCII);
    EXPECT_EQ(PDGetLiveObjectCount(), before + 1);
    EXPECT_TRUE(CFEqual(made, a));
    // Equal objects must hash alike, otherwise a key built at run time would not find an entry
    // stored under a constant.
    EXPECT_EQ(CFHash(made), CFHash(a));
    EXPECT_EQ(CFGetRetainCount(made), 1);
    CFRelease(made);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

TEST(CFStringConstants, InterningFromSeveralThreadsGivesOneObjectPerText)
{
    const int kThreads = 8, kTexts = 200;
    // Sized in full before the threads start. Each thread writes only to its own row, so the table
    // needs no lock and the interning call is the only thing they contend for.
    std::vector<std::vector<CFStringRef>> seen(kThreads, std::vector<CFStringRef>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads run. The table
        // is captured by reference and outlives them, as they are joined in this function.
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kTexts; ++i) {
                // The buffer is gone at the end of the iteration and differs between threads, so
                // the constant has to be found by its characters and must keep its own copy of
                // them.
                std::string text = "thread-constant-" + std::to_string(i);
                seen[t][i] = __CFStringMakeConstantString(text.c_str());
            }
        });
    }
    // The joins come before the first read of the table; without them the comparisons would race
    // with the writers.
    for (std::thread& th : threads)
        th.join();
    for (int i = 0; i < kTexts; ++i) {
        SCOPED_TRACE(i);
        // The first thread's row is the reference: 8 * 200 = 1600 calls must yield just 200
        // distinct objects.
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][i], seen[0][i]);
        EXPECT_EQ(Utf8(seen[0][i]), "thread-constant-" + std::to_string(i));
    }
}

TEST(CFStringCopies, CopyOfMutableIsIndependent)
{
    CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, CFSTR("Tray"));
    // The source can still change, so the copy has to take its own text and cannot simply retain
    // the source.
    CFStringRef copy = CFStringCreateCopy(nullptr, m);
    CFStringAppend(m, CFSTR("2"));
    EXPECT_EQ(Utf8(copy), "Tray");
    EXPECT_EQ(Utf8(m), "Tray2");

    // Appending to an immutable string does nothing.
    CFStringAppend((CFMutableStringRef)copy, CFSTR("X"));
    EXPECT_EQ(Utf8(copy), "Tray");

    // A copy of an immutable string may be the same object, retained.
    CFStringRef again = CFStringCreateCopy(nullptr, copy);
    // Only equality is checked, so both a new object and a retained one pass. The release below is
    // right in either case, because a Create call hands over one reference.
    EXPECT_TRUE(CFEqual(again, copy));
    CFRelease(again);
    CFRelease(copy);
    CFRelease(m);
}

TEST(CFStringArguments, WrongTypesAndNullAreRefused)
{
    const SInt32 one = 1;
    CFNumberRef notAString = CFNumberCreate(nullptr, kCFNumberSInt32Type, &one);
    // Seven letters and the terminator fill the array, so an empty string afterwards shows that
    // the refused call cleared it.
    char buffer[8] = "xxxxxxx";
    // The cast hides the wrong type from the compiler, so the check has to happen at run time from
    // the object's own type.
    EXPECT_FALSE(CFStringGetCString((CFStringRef)notAString, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "");
    // Length has no way to report an error, so a wrong type and null both count as an empty
    // string.
    EXPECT_EQ(CFStringGetLength((CFStringRef)notAString), 0);
    EXPECT_EQ(CFStringGetLength(nullptr), 0);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateCopy(nullptr, (CFStringRef)notAString), nullptr);
    EXPECT_EQ(CFGetTypeID(nullptr), 0u);
    // Has no result to check; the test passes this line simply by returning from it.
    CFRelease(nullptr);
    EXPECT_EQ(CFRetain(nullptr), nullptr);
    // The only object created here. The refused copy returned null and did not retain its
    // argument, so one release is enough.
    CFRelease(notAString);
}

} // namespace
