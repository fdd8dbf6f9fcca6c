// Titles of compiled PPDs in the system's script encoding (Mac Roman, or Mac
// Japanese for the region of Japan), and strings cut to the library's limit.
#include "CompiledPPDSupport.h"

#include "../../Platform/PPDLib/PPDLibPrivate.h"

#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

namespace
{

// Restores the region after each test.
class TitleTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        PDSetRegionCode(verUS);
    }
};

// Bytes as "\xNN" text for failure messages.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        text += "\\x";
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST_F(TitleTest, TitlesAreStoredInTheRegionsScriptEncodingWhenItHoldsThemAll)
{
    static const struct {
        const char* fixture;
        long region;
        const char* choice; // NULL: the main key's title
        CFStringEncoding encoding;
        std::string expected;
    } cases[] = {
        // Latin-1 0xE9 is Mac Roman 0x8E.
        {"latin1.ppd", verUS, nullptr, kCFStringEncodingMacRoman,
         "Type de m\x8E"
         "dia"},
        {"latin1.ppd", verUS, "Glossy", kCFStringEncodingMacRoman, "Papier glac\x8E"},
        // CP932 has no e-acute: every title of the PPD goes out in UTF-8.
        {"latin1.ppd", verJapan, nullptr, kCFStringEncodingUTF8,
         "Type de m\xC3\xA9"
         "dia"},
        {"latin1.ppd", verJapan, "Plain", kCFStringEncodingUTF8, "Papier ordinaire"},
        // Shift-JIS bytes come back unchanged in Japan, in UTF-8 elsewhere.
        {"sjis.ppd", verJapan, nullptr, kCFStringEncodingMacJapanese, "\x97\x70\x8E\x86"},
        {"sjis.ppd", verJapan, "Japan", kCFStringEncodingMacJapanese, "\x93\xFA\x96\x7B\x95\x5C\x8E\xA6"},
        {"sjis.ppd", verUS, nullptr, kCFStringEncodingUTF8, "\xE7\x94\xA8\xE7\xB4\x99"},
        {"sjis.ppd", verUS, "Plain", kCFStringEncodingUTF8, "\xE6\x99\xAE\xE9\x80\x9A\xE7\xB4\x99"},
        // Cyrillic Zhe has no Mac Roman form: the e acute beside it is
        // written in UTF-8 as well.
        {"utf8.ppd", verUS, nullptr, kCFStringEncodingUTF8, "Type \xD0\x96"},
        {"utf8.ppd", verUS, "Plain", kCFStringEncodingUTF8, "Plain \xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " region " + std::to_string(c.region) + " " +
                     (c.choice != nullptr ? c.choice : "(main)"));
        PDSetRegionCode(c.region);
        OpenCompiledPPD ppd(FixturePath("ppdlib", c.fixture));
        ASSERT_EQ(noErr, ppd.status);
        EXPECT_EQ(c.encoding, ppdGetTitleEncoding(ppd.context));
        Mindex mediaType = ppd.Main("MediaType");
        ASSERT_NE(0, mediaType);
        Str255 title;
        if (c.choice == nullptr)
            ASSERT_EQ(noErr, ppdGetMainAlias(ppd.context, mediaType, title));
        else
            ASSERT_EQ(noErr, ppdGetOptionAlias(ppd.context, mediaType, ppd.Option(c.choice), title));
        std::string got = FromPascal(title);
        EXPECT_EQ(c.expected, got) << "got " << Hex(got) << ", expected " << Hex(c.expected);
    }
    EXPECT_EQ(kCFStringEncodingInvalidId, ppdGetTitleEncoding(nullptr));
}

TEST_F(TitleTest, RegionIsReadWhenThePPDIsOpenedAndKeywordsStayUTF8)
{
    PDSetRegionCode(verJapan);
    OpenCompiledPPD ppd(FixturePath("ppdlib", "sjis.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    PDSetRegionCode(verUS);
    Str255 title;
    ASSERT_EQ(noErr, ppdGetMainAlias(ppd.context, ppd.Main("MediaType"), title));
    EXPECT_EQ("\x97\x70\x8E\x86", FromPascal(title));
    EXPECT_EQ("Japan", ppd.OptionString(ppd.Option("Japan")));
}

TEST_F(TitleTest, TicketsLanguageChoosesTheTranslations)
{
    // The fixture's "C" texts, which libcups keeps in any locale: English
    // takes them over the file's texts, other languages only over keywords.
    static const struct {
        const char* language; // NULL: the ticket names none
        const char* duplex;
        const char* longTitle;
        const char* one; // LongTitle's choice One
    } cases[] = {
        {nullptr, "Two-Sided", "LongTitle", "One"},
        {"en", "2-Sided Printing", "Cover Sheet", "R\x8Esum\x8E"},
        {"fr_CA", "Two-Sided", "Cover Sheet", "R\x8Esum\x8E"},
        // A name that is no language is as none.
        {"../en", "Two-Sided", "LongTitle", "One"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language != nullptr ? c.language : "(none)");
        OpenCompiledPPD ppd(FixturePath("model", "translations-c.ppd"), c.language);
        ASSERT_EQ(noErr, ppd.status);
        Str255 title;
        ASSERT_EQ(noErr, ppdGetMainAlias(ppd.context, ppd.Main("Duplex"), title));
        EXPECT_EQ(c.duplex, FromPascal(title));
        Mindex longTitle = ppd.Main("LongTitle");
        ASSERT_EQ(noErr, ppdGetMainAlias(ppd.context, longTitle, title));
        EXPECT_EQ(c.longTitle, FromPascal(title));
        ASSERT_EQ(noErr, ppdGetOptionAlias(ppd.context, longTitle, ppd.Option("One"), title));
        EXPECT_EQ(c.one, FromPascal(title)) << "got " << Hex(FromPascal(title));
    }
}

TEST(TitleConversionTest, LongStringsAreCutAtCharacterBoundaries)
{
    std::string eAcute = "\xC3\xA9";    // 2 bytes in UTF-8, 1 in Mac Roman
    std::string nichi = "\xE6\x97\xA5"; // 3 bytes in UTF-8, 2 in Shift-JIS
    std::string grinning = "\xF0\x9F\x98\x80";
    auto repeat = [](const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += text;
        return result;
    };
    static const struct {
        const char* label;
        int kind; // 0: UTF-8 cut, 1: Mac Roman conversion, 2: Mac Japanese conversion
        int prefix;
        int unit; // 0: e-acute, 1: nichi, 2: grinning face
        int count;
        size_t expectedLength;
    } cases[] = {
        {"UTF-8 two-byte characters", 0, 0, 0, 200, 254},
        {"UTF-8 after one ASCII byte", 0, 1, 0, 200, 255},
        {"UTF-8 three-byte characters", 0, 0, 1, 100, 255},
        {"UTF-8 four-byte characters", 0, 2, 2, 100, 254},
        {"UTF-8 short enough", 0, 0, 0, 10, 20},
        {"Mac Roman keeps 255 letters", 1, 0, 0, 300, 255},
        {"Shift-JIS double bytes", 2, 0, 1, 200, 254},
        {"Shift-JIS after one ASCII byte", 2, 1, 1, 200, 255},
        {"Shift-JIS after two ASCII bytes", 2, 2, 1, 200, 254},
    };
    const std::string units[] = {eAcute, nichi, grinning};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = std::string(c.prefix, 'a') + repeat(units[c.unit], c.count);
        std::string got;
        if (c.kind == 0)
            got = PPDLibCutUTF8(text, 255);
        else
            got = PPDLibConvertTitle(text, c.kind == 1 ? kCFStringEncodingMacRoman : kCFStringEncodingMacJapanese, 255);
        EXPECT_EQ(c.expectedLength, got.size()) << "got " << got.size() << ", expected " << c.expectedLength;
        // What is kept reads back as whole characters.
        CFStringEncoding encoding = c.kind == 0   ? kCFStringEncodingUTF8
                                    : c.kind == 1 ? kCFStringEncodingMacRoman
                                                  : kCFStringEncodingMacJapanese;
        CFStringRef decoded = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(got.data()),
                                                      static_cast<CFIndex>(got.size()), encoding, false);
        EXPECT_NE(nullptr, decoded) << "cut inside a character: " << Hex(got.substr(got.size() - 4));
        if (decoded != nullptr)
            CFRelease(decoded);
    }
}

TEST(TitleConversionTest, MalformedOrMissingCharactersBecomeQuestionMarks)
{
    static const struct {
        const char* label;
        std::string utf8;
        CFStringEncoding target;
        std::string expected;
    } cases[] = {
        {"a stray byte",
         "a\xFF"
         "b",
         kCFStringEncodingMacRoman, "a?b"},
        {"a sequence cut short at the end", "ab\xE6\x97", kCFStringEncodingMacRoman, "ab?"},
        {"a lead byte without its trail",
         "a\xC3"
         "b",
         kCFStringEncodingMacRoman, "a?b"},
        {"a letter Mac Roman lacks", "x\xD0\x96y", kCFStringEncodingMacRoman, "x?y"},
        {"a letter Mac Japanese lacks", "x\xC3\xA9y", kCFStringEncodingMacJapanese, "x?y"},
        {"nothing", "", kCFStringEncodingMacRoman, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string got = PPDLibConvertTitle(c.utf8, c.target, 255);
        EXPECT_EQ(c.expected, got) << "got " << Hex(got) << ", expected " << Hex(c.expected);
    }
}

} // namespace
