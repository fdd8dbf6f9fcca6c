// Titles of PPDs whose texts libcups leaves in the wrong form: Korean and
// Chinese models declaring no encoding (or one libcups does not know),
// Latin-1 bytes in a file declaring UTF-8, Windows-1252 bytes in a file
// declaring ISO Latin-1, and UTF-8 in a file declaring nothing.  Both paths
// must show the same text, and a title never shows as nothing.
#include "ModelTestHelpers.h"

using namespace modeltest;

namespace
{

typedef RegionAndLeakTest PPDTextTest;

// The titles of a record: the key's first, then each choice's.
std::vector<std::string> TitlesOf(CPPDInformation& model, const char* key)
{
    std::vector<std::string> titles;
    pst_UIHeader header = HeaderOf(model, key);
    if (header == NULL)
        return titles;
    titles.push_back(Text(header->ui_string));
    for (int j = 0; j < header->numOption; j++)
        titles.push_back(Text(header->option[j].option_string));
    return titles;
}

// What each fixture's MediaType and Collate records must show.
const struct TitleCase {
    const char* fixture;
    const char* key;
    std::vector<std::string> titles; // the key's title, then its choices'
} kTitleCases[] = {
    // Korean, LanguageEncoding None: EUC-KR; a byte no Korean text has
    // shows the choice's keyword.
    {"korean-none.ppd", "MediaType", {"용지 종류", "일반 용지", "Broken"}},
    {"korean-none.ppd", "Collate", {"한 부씩 인쇄", "사용 안 함", "사용"}},
    // Simplified Chinese, None: GB 2312; an ASCII title stays as it is.
    {"chinese-none.ppd", "MediaType", {"纸张类型", "普通纸", "Recycled"}},
    {"chinese-none.ppd", "Collate", {"分页", "关闭", "开启"}},
    // Traditional Chinese declaring "Big5", which libcups does not know.
    {"big5-unknown.ppd", "MediaType", {"紙張種類", "普通紙", "Glossy"}},
    {"big5-unknown.ppd", "Collate", {"分頁", "關閉", "開啟"}},
    // ISO Latin-1 declared, Windows-1252 bytes 0x80-0x9F.
    {"latin1-windows.ppd", "MediaType", {"Type de média", "Papier d’origine", "Tarif €", "“Spécial” œuvre"}},
    {"latin1-windows.ppd", "Collate", {"Assemblage", "Désactivé", "Activé"}},
    // UTF-8 declared, Latin-1 bytes: each text valid UTF-8 stays UTF-8.
    {"utf8-latin1bytes.ppd", "MediaType", {"Type de média", "Recyclé", "Papier glacé"}},
    {"utf8-latin1bytes.ppd", "Collate", {"Assemblage", "Désactivé", "Activé"}},
    // No LanguageEncoding: UTF-8 bytes read as UTF-8, Latin-1 bytes as Latin-1.
    {"utf8-noencoding.ppd", "Collate", {"Assemblage", "Désactivé", "Activé"}},
    {"latin1-noencoding.ppd", "MediaType", {"Média", "Papier ordinaire", "Papier glacé"}},
};

TEST_F(PPDTextTest, CupsPathReadsTitlesAsWritten)
{
    for (const TitleCase& c : kTitleCases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.key);
        PPDHolder ppd = OpenFixturePPD(c.fixture);
        ASSERT_TRUE(ppd);
        ScopedCF<CFArrayRef> keys(MakeKeyList({c.key}));
        CPPDInformation model;
        ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));
        EXPECT_EQ(c.titles, TitlesOf(model, c.key));
    }
}

TEST_F(PPDTextTest, CompiledPathShowsTheSameTitlesInEveryRegion)
{
    // US and Japan: the Japanese script holds none of the Korean or Chinese
    // titles and not the e acute; the library then hands them out in UTF-8.
    for (long region : {static_cast<long>(verUS), static_cast<long>(verJapan)}) {
        PDSetRegionCode(region);
        for (const TitleCase& c : kTitleCases) {
            SCOPED_TRACE(std::string(c.fixture) + " " + c.key + " region " + std::to_string(region));
            TicketHolder printerInfo(MakePrinterInfo(FixturePath(c.fixture)));
            ScopedCF<CFArrayRef> keys(MakeKeyList({c.key}));
            CPPDInformation model;
            ASSERT_EQ(0, model.InitMember_NonCUPS(keys.Get(), printerInfo.ref, NULL));
            EXPECT_EQ(c.titles, TitlesOf(model, c.key));
        }
    }
}

// libcups marks its PPD interface deprecated; this test looks the option up itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST_F(PPDTextTest, ConflictAlertTextsAreReadAsTheTitles)
{
    // The CUPS path's alert pieces come from the model's own reading.
    PPDHolder ppd = OpenFixturePPD("korean-none.ppd");
    ASSERT_TRUE(ppd);
    ScopedCF<CFArrayRef> keys(MakeKeyList({"MediaType"}));
    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), NULL));
    ppd_option_t* option = ppdFindOption(ppd.get(), "MediaType");
    ASSERT_NE(nullptr, option);
    ScopedCF<CFStringRef> title(model.CreatePPDTextString(option->text, option->keyword));
    EXPECT_EQ("용지 종류", Text(title.Get()));
    ScopedCF<CFStringRef> undecodable(model.CreatePPDTextString("\xff", "Broken"));
    EXPECT_EQ("Broken", Text(undecodable.Get()));
    ScopedCF<CFStringRef> empty(model.CreatePPDTextString("", "Plain"));
    EXPECT_EQ("Plain", Text(empty.Get()));
    EXPECT_EQ(nullptr, model.CreatePPDTextString(NULL, NULL));
    EXPECT_EQ(nullptr, model.CreatePPDTextString("\xff", ""));
}
#pragma GCC diagnostic pop

} // namespace
