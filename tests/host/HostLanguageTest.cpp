// The pane in the user's language: the PPD's own translations (a vendor PPD
// carrying several languages, and the PPD CUPS writes for a driverless
// printer) on both paths, with libcups's fallbacks, in the rows, the summary
// and the conflict alert; the language from --language or the locale.
#include "HostTestSupport.h"

#include <cstdlib>

namespace
{

// Runs the host on the vendor fixture through the built bundle (whose keys
// include Duplex and InputSlot), with --json and the arguments given.
HostRun RunOnVendorPPD(const char* system, const std::vector<std::string>& more)
{
    std::vector<std::string> args = {"--ppd",        HostFixture("translations-hp.ppd"),
                                     "--model",      "Velqo LP-7200 PS",
                                     "--paper-size", "595x842",
                                     "--system",     system,
                                     "--json"};
    args.insert(args.end(), more.begin(), more.end());
    return RunHost(args);
}

// The text of choice among row's choices, or "" when the row lacks it.
std::string ChoiceText(const nlohmann::json& row, const std::string& choice)
{
    nlohmann::json item = ItemOf(row.value("choices", nlohmann::json::array()), choice);
    return item.is_object() ? item.value("text", "") : "";
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedVariable
{
  public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name_, old_;
    bool had_ = false;
};

TEST(HostLanguage, VendorTranslationsWithLibcupsFallbacksOnBothPaths)
{
    static const struct {
        const char* language;
        const char* duplexTitle;
        const char* duplexNone;
        const char* longEdge;  // DuplexNoTumble, which French leaves untranslated
        const char* slotTitle; // InputSlot, which only German translates
        const char* slotAuto;
    } kCases[] = {
        {"fr", "Impression des deux côtés", "Désactivé", "Flip on Long Edge (Standard)", "Paper Source", "Automatique"},
        // The region the PPD lacks falls back to the language.
        {"fr_CA", "Impression des deux côtés", "Désactivé", "Flip on Long Edge (Standard)", "Paper Source",
         "Automatique"},
        {"de", "Beidseitiger Druck", "Aus (einseitig)", "Lange Kante spiegeln (Standard)", "Papierquelle", "Automatic"},
        {"ja", "両面印刷", "オフ (片面印刷)", "長辺綴じ (標準)", "Paper Source", "自動"},
        // Chinese without a region finds zh_CN first, as libcups looks.
        {"zh", "双面打印", "关 (1面)", "Flip on Long Edge (Standard)", "Paper Source", "Automatic"},
        {"zh_TW", "雙面列印", "關( 單面)", "Flip on Long Edge (Standard)", "Paper Source", "Automatic"},
        // A language the PPD lacks, and English, show the file's own texts.
        {"it", "2-Sided Printing", "Off", "Flip on Long Edge (Standard)", "Paper Source", "Automatic"},
        {"en", "2-Sided Printing", "Off", "Flip on Long Edge (Standard)", "Paper Source", "Automatic"},
    };
    for (const auto& c : kCases) {
        for (const char* system : kSystems) {
            SCOPED_TRACE(std::string(c.language) + " on system " + system);
            HostRun run = RunOnVendorPPD(system, {"--language", c.language, "summary"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.json.value("language", ""), c.language);
            nlohmann::json duplex = RowOf(run.json, "Duplex"), slot = RowOf(run.json, "InputSlot");
            ASSERT_TRUE(duplex.is_object() && slot.is_object()) << run.json["rows"].dump();
            EXPECT_EQ(duplex.value("title", ""), c.duplexTitle);
            EXPECT_EQ(ChoiceText(duplex, "None"), c.duplexNone);
            EXPECT_EQ(ChoiceText(duplex, "DuplexNoTumble"), c.longEdge);
            EXPECT_EQ(slot.value("title", ""), c.slotTitle);
            EXPECT_EQ(ChoiceText(slot, "Auto"), c.slotAuto);

            // The summary quotes the same texts.
            const nlohmann::json& summary = run.json["steps"][0]["summary"];
            bool found = false;
            for (const nlohmann::json& line : summary) {
                if (line.value("title", "") == c.duplexTitle) {
                    found = true;
                    EXPECT_EQ(line.value("summary", ""), c.duplexNone);
                }
            }
            EXPECT_TRUE(found) << summary.dump();
            ExpectBackToStart(run.json);
        }
    }
}

TEST(HostLanguage, ConflictAlertQuotesTheTranslatedTexts)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun run = RunOnVendorPPD(
            system, {"--language", "ja", "set", "Duplex", "DuplexNoTumble", "set", "InputSlot", "Tray1", "print"});
        ASSERT_TRUE(run.json.is_object()) << run.err;
        const nlohmann::json& alerts = run.json["alerts"];
        ASSERT_EQ(alerts.size(), 1u) << run.json.dump(1);
        std::string message = alerts[0].value("message", "");
        EXPECT_NE(message.find("両面印刷: 長辺綴じ (標準)"), std::string::npos) << message;
        EXPECT_NE(message.find("Paper Source: トレイ 1"), std::string::npos) << message;
    }
}

TEST(HostLanguage, EveryRegionShowsTheLanguageOnTheCompiledPath)
{
    // Region 14 writes titles in Mac Japanese, which lacks French accents;
    // region 0 in Mac Roman, which lacks Japanese: either way the titles
    // come out whole.
    static const struct {
        const char* region;
        const char* language;
        const char* duplexTitle;
    } kCases[] = {{"14", "ja", "両面印刷"},
                  {"14", "fr", "Impression des deux côtés"},
                  {"0", "ja", "両面印刷"},
                  {"0", "de", "Beidseitiger Druck"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("region ") + c.region + ", " + c.language);
        HostRun run = RunOnVendorPPD("10.2.9", {"--region", c.region, "--language", c.language});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(RowOf(run.json, "Duplex").value("title", ""), c.duplexTitle);
    }
}

TEST(HostLanguage, DriverlessPPDShowsCupsTextsForItsKeywords)
{
    TempDir dir;
    const std::string ppd = HostFixture("driverless-everywhere.ppd");
    const std::string bundle = MakeBundleFor(dir, ppd);
    // English reads CUPS's "C" texts; French, which the PPD lacks, reads them
    // in place of the keywords, and libcups's own text where the PPD has one.
    static const struct {
        const char* language;
        const char* colorTitle;
    } kCases[] = {{"en", "Color Mode"}, {"fr", "Output Mode"}};
    for (const auto& c : kCases) {
        for (const char* system : kSystems) {
            SCOPED_TRACE(std::string(c.language) + " on system " + system);
            HostRun run =
                RunHost({"--bundle", bundle, "--ppd", ppd, "--system", system, "--language", c.language, "--json"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            nlohmann::json quality = RowOf(run.json, "cupsPrintQuality"), duplex = RowOf(run.json, "Duplex");
            nlohmann::json finishing = RowOf(run.json, "cupsFinishingTemplate"), color = RowOf(run.json, "ColorModel");
            ASSERT_TRUE(quality.is_object() && duplex.is_object() && finishing.is_object() && color.is_object())
                << run.json["rows"].dump();
            EXPECT_EQ(quality.value("title", ""), "Print Quality");
            EXPECT_EQ(finishing.value("title", ""), "Finishing Preset");
            EXPECT_EQ(ChoiceText(finishing, "none"), "None");
            EXPECT_EQ(ChoiceText(duplex, "None"), "Off (1-Sided)");
            EXPECT_EQ(ChoiceText(duplex, "DuplexNoTumble"), "Long-Edge (Portrait)");
            EXPECT_EQ(color.value("title", ""), c.colorTitle);
            // A keyword with no text anywhere stays the keyword.
            EXPECT_EQ(ChoiceText(RowOf(run.json, "MediaType"), "Cardstock"), "Cardstock");
        }
    }
}

TEST(HostLanguage, LanguageComesFromTheLocaleAsCupsReadsIt)
{
    static const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
        const char* duplexTitle;
    } kCases[] = {
        // libcups reads LC_MESSAGES before LC_ALL.
        {"de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP", "fr_FR", "Impression des deux côtés"},
        {"de_AT@euro", nullptr, "ja_JP", "de_AT", "Beidseitiger Druck"},
        {nullptr, nullptr, "ja_JP.UTF-8", "ja_JP", "両面印刷"},
        // A variable set but empty is the C locale, as libcups reads it.
        {"", nullptr, "ja_JP.UTF-8", "en", "2-Sided Printing"},
        {nullptr, nullptr, "C", "en", "2-Sided Printing"},
        {nullptr, nullptr, "POSIX", "en", "2-Sided Printing"},
        {nullptr, nullptr, nullptr, "en", "2-Sided Printing"},
        // A locale that names no language is English.
        {nullptr, nullptr, "../../etc", "en", "2-Sided Printing"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("LC_ALL ") + (c.lcAll ? c.lcAll : "unset") + ", LC_MESSAGES " +
                     (c.lcMessages ? c.lcMessages : "unset") + ", LANG " + (c.lang ? c.lang : "unset"));
        ScopedVariable all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        HostRun run = RunOnVendorPPD("10.4.8", {});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.json.value("language", ""), c.expected);
        EXPECT_EQ(RowOf(run.json, "Duplex").value("title", ""), c.duplexTitle);
    }
}

TEST(HostLanguage, BadLanguageIsRefusedOnTheCommandLine)
{
    for (const char* bad : {"f", "french", "fr_", "fr_CANADA", "../fr", "fr/../../x", "f1"}) {
        SCOPED_TRACE(bad);
        HostRun run = RunOnVendorPPD("10.4.8", {"--language", bad});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("--language: expected a language"), std::string::npos) << run.err;
    }
}

TEST(HostLanguage, ShippedBundleSpeaksFourLanguages)
{
    // What each of the bundle's localizations shows.
    static const struct {
        std::vector<std::string> tabs;
        const char* paneTitle;
        const char* alertTitle;
        const char* alertMessageStart;
    } kLocalizations[] = {
        {{"Paper", "Finishing", "Quality", "Extras"},
         "Print Settings",
         "Some print settings conflict.",
         "Change one of these settings before printing:"},
        {{"Papier", "Finition", "Qualité", "Autres"},
         "Réglages d’impression",
         "Certains réglages d’impression sont incompatibles.",
         "Modifiez l’un de ces réglages avant d’imprimer :"},
        {{"Papier", "Endverarbeitung", "Qualität", "Extras"},
         "Druckeinstellungen",
         "Einige Druckeinstellungen schließen einander aus.",
         "Ändern Sie vor dem Drucken eine dieser Einstellungen:"},
        {{"用紙", "フィニッシング", "品質", "その他"},
         "プリント設定",
         "互いに両立しないプリント設定があります。",
         "プリントする前に、次のいずれかの設定を変更してください:"},
    };
    // A region reads its language; a language the bundle lacks reads English.
    static const struct {
        const char* language;
        size_t localization;
    } kCases[] = {{"en", 0}, {"fr", 1}, {"de", 2}, {"ja", 3}, {"fr_CA", 1}, {"it", 0}};
    for (const auto& c : kCases) {
        for (const char* system : kSystems) {
            SCOPED_TRACE(std::string(c.language) + " on system " + system);
            const auto& shown = kLocalizations[c.localization];
            // The LP-9600's Resolution 1200dpi and VQTonerSave True conflict.
            HostRun run = RunHost({"--ppd", ExamplePPD("VelqoLP9600.ppd"), "--system", system, "--language", c.language,
                                   "--json", "set", "Resolution", "1200dpi", "set", "VQTonerSave", "True", "print"});
            ASSERT_TRUE(run.json.is_object()) << run.err;
            EXPECT_EQ(run.json["tabs"]["titles"].get<std::vector<std::string>>(), shown.tabs);
            EXPECT_EQ(run.json["prologue"].value("title", ""), shown.paneTitle);
            const nlohmann::json& alerts = run.json["alerts"];
            ASSERT_EQ(alerts.size(), 1u) << run.json.dump(1);
            EXPECT_EQ(alerts[0].value("title", ""), shown.alertTitle);
            EXPECT_EQ(alerts[0].value("message", "").rfind(shown.alertMessageStart, 0), 0u) << alerts[0].dump();
        }
    }
}

} // namespace
