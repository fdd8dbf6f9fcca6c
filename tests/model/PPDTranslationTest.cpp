// The text rule's translations: language names as a user or a locale gives
// them, and the lookups with their fallbacks on a PPD whose "C" texts libcups
// keeps in any locale (the other languages are tested through the host, which
// sets the locale libcups keeps them for).
#include "ModelTestHelpers.h"

#include <PPDText/PPDText.h>

// These tests open the fixture with libcups's deprecated PPD interface.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace modeltest;

namespace
{

// The UTF-8 text of a new string, released here; "(null)" for NULL.
std::string Released(CFStringRef string)
{
    if (string == NULL)
        return "(null)";
    std::string text = Text(string);
    CFRelease(string);
    return text;
}

TEST(PPDTranslation, LanguageNamesAreReadOrRefused)
{
    static const struct {
        const char* given;
        const char* name; // NULL: refused
    } kCases[] = {
        {"fr", "fr"},
        {"FR", "fr"},
        {"fr_CA", "fr_CA"},
        {"fr-ca", "fr_CA"},
        {"de_AT@euro", "de_AT"},
        {"ja_JP.UTF-8", "ja_JP"},
        {"es_419", "es_419"},
        {"haw", "haw"},
        {"C", "en"},
        {"POSIX", "en"},
        {"C.UTF-8", "en"},
        {"", NULL},
        {"f", NULL},
        {"fren", NULL},
        {"fr_", NULL},
        {"fr_C", NULL},
        {"fr_CAN", NULL},
        {"fr/CA", NULL},
        {"../fr", NULL},
        {"fr_CA/..", NULL},
        {"fr_12", NULL},
        {"1fr", NULL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.given);
        char name[kPPDLanguageNameSize] = "stale";
        Boolean read = GetPPDLanguageName(c.given, name, sizeof(name));
        EXPECT_EQ(read != 0, c.name != NULL);
        EXPECT_STREQ(name, c.name != NULL ? c.name : "");
    }
    char tiny[3] = "xx";
    EXPECT_FALSE(GetPPDLanguageName("fr_CA", tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "");
    EXPECT_FALSE(GetPPDLanguageName(NULL, tiny, sizeof(tiny)));
}

TEST(PPDTranslation, CupsTextsStandInForKeywordsAndAreEnglish)
{
    ppd_file_t* ppd = ppdOpenFile(FixturePath("translations-c.ppd").c_str());
    ASSERT_NE(ppd, nullptr);
    st_PPDTextSource source;
    GetPPDTextSource(ppd, &source);
    static const struct {
        const char* language;
        const char* keyword;
        const char* spec;
        const char* mainText;
        const char* shown;
    } kCases[] = {
        // The file's own text: English reads the C text, others keep it.
        {"en", "Duplex", NULL, "Two-Sided", "2-Sided Printing"},
        {"en_GB", "Duplex", NULL, "Two-Sided", "2-Sided Printing"},
        {"fr", "Duplex", NULL, "Two-Sided", "Two-Sided"},
        // A keyword in place of a text takes the C text in every language.
        {"fr_CA", "LongTitle", "One", "One", "Résumé"},
        {"ja", "LongTitle", NULL, "LongTitle", "Cover Sheet"},
        // Nothing to take: the main text, or NULL when there is none.
        {"de", "Duplex", "DuplexTumble", "DuplexTumble", "DuplexTumble"},
        {"de", "Duplex", "DuplexTumble", "", "(null)"},
        // A language the text rule refuses reads the main text alone.
        {"../x", "Duplex", NULL, "Two-Sided", "Two-Sided"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.keyword + " " + (c.spec != NULL ? c.spec : "-"));
        EXPECT_EQ(Released(CreateStringFromPPDTranslation(ppd, &source, c.language, c.keyword, c.spec, c.mainText)),
                  c.shown);
    }
    ppdClose(ppd);
}

TEST(PPDTranslation, LocalizingRewritesTheRecordWithinItsBuffers)
{
    ppd_file_t* ppd = ppdOpenFile(FixturePath("translations-c.ppd").c_str());
    ASSERT_NE(ppd, nullptr);
    EXPECT_EQ(LocalizePPDTexts(NULL, "en"), -1);
    EXPECT_EQ(LocalizePPDTexts(ppd, "en/../x"), -1);
    // The group, LongTitle and its choice, and Duplex's title.
    EXPECT_EQ(LocalizePPDTexts(ppd, "en"), 4);
    // 225 bytes of three-byte characters cut whole within the group's buffer.
    std::string cut = ppd->groups[0].text;
    EXPECT_EQ(cut.size(), (sizeof(ppd->groups[0].text) - 1) / 3 * 3);
    for (size_t i = 0; i < cut.size(); i += 3)
        EXPECT_EQ(cut.substr(i, 3), "あ") << "at byte " << i;
    ppd_option_t* longTitle = ppdFindOption(ppd, "LongTitle");
    ASSERT_NE(longTitle, nullptr);
    EXPECT_STREQ(longTitle->text, "Cover Sheet");
    EXPECT_STREQ(longTitle->choices[0].text, "Résumé");
    EXPECT_STREQ(ppdFindOption(ppd, "Duplex")->text, "2-Sided Printing");
    EXPECT_STREQ(ppdFindOption(ppd, "Duplex")->choices[1].text, "DuplexTumble");
    // The record read back through the text rule shows the same texts; a
    // second pass finds nothing left to change.
    st_PPDTextSource source;
    GetPPDTextSource(ppd, &source);
    EXPECT_EQ(Released(CreateStringFromPPDText(&source, longTitle->choices[0].text)), "Résumé");
    EXPECT_EQ(LocalizePPDTexts(ppd, "en"), 0);
    EXPECT_STREQ(longTitle->choices[0].text, "Résumé");
    ppdClose(ppd);
}

} // namespace
