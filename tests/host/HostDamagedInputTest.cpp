// Damaged input through the host and the built bundle, on both paths: files
// cut short, files that are not regular files or are over their cap, bundle
// property-list values of the wrong type, and constraints that name what the
// PPD lacks. Each is refused with a clear status or read as far as it goes;
// nothing blocks and nothing is left alive.
#include "HostTestSupport.h"

#include <PlatformDriving/PlatformFiles.h>

#include "DamagedFiles.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{

// text up to (cutAfter true: and including) the first occurrence of marker;
// "" when marker is missing.
std::string CutAt(const std::string& text, const std::string& marker, bool cutAfter)
{
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return std::string();
    return text.substr(0, cutAfter ? at + marker.size() : at);
}

// The first half of text.
std::string FirstHalf(const std::string& text)
{
    return text.substr(0, text.size() / 2);
}

// A copy of the built bundle in folder; answers its path.
std::string CopyBundle(const TempDir& folder)
{
    std::string bundle = folder.Path() + "/VQPSSPDE01.plugin";
    CopyTree(PANE_BUNDLE_DIR, bundle);
    return bundle;
}

// Files cut short: a settings file or a nib is refused whole; a PPD is read
// by libcups as far as it goes, or refused with libcups's message; a strings
// table or a logo that is cut leaves the pane without it, rows intact.
TEST(HostDamagedInput, FilesCutShort)
{
    const std::string examplePPD = ReadTextFile(ExamplePPD("VelqoLP7200.ppd"));
    const std::string settings = ReadTextFile(ExamplePPD("VelqoLP7200.settings.plist"));
    const std::string resources = std::string(PANE_BUNDLE_DIR) + "/Contents/Resources/";
    const std::vector<std::string> allRows{"PageSize", "InputSlot",  "MediaType",  "Duplex",     "OutputBin",
                                           "Collate",  "Resolution", "VQHalftone", "VQTonerSave"};
    static const std::vector<std::string> kCutInMediaType{"PageSize", "InputSlot", "MediaType"};
    const struct {
        const char* name;
        const char* file; // "settings", "ppd", or a file of the bundle's Resources
        std::string text; // the cut contents
        int exitCode;
        const char* message;           // part of stderr, or nullptr
        std::vector<std::string> rows; // when the pane was built
        size_t mediaTypeChoices;       // when MediaType is a row
        bool logo;
    } cases[] = {
        {"settings file cut inside its dictionary",
         "settings",
         FirstHalf(settings),
         1,
         "is not an XML property list",
         {},
         0,
         false},
        {"PPD cut inside a choice's code", "ppd", CutAt(examplePPD, "<</MediaType(Gl", true), 0, nullptr,
         kCutInMediaType, 2, true},
        {"PPD cut after a choice line inside its option",
         "ppd",
         CutAt(examplePPD, "*MediaType Transparency", false),
         1,
         "Bad UIConstraints on line 43",
         {},
         0,
         false},
        {"PPD cut after a group",
         "ppd",
         CutAt(examplePPD, "*CloseGroup: General", true),
         0,
         nullptr,
         {"PageSize", "InputSlot", "MediaType", "Duplex"},
         6,
         true},
        {"nib cut in half",
         "English.lproj/PrintSetting.nib",
         FirstHalf(ReadTextFile(resources + "English.lproj/PrintSetting.nib")),
         2,
         "Initialize failed with status -10961",
         {},
         0,
         false},
        {"strings table cut in half", "English.lproj/Localizable.strings",
         FirstHalf(ReadTextFile(resources + "English.lproj/Localizable.strings")), 0, nullptr, allRows, 6, true},
        {"logo cut in half", "VQLG.png", FirstHalf(ReadTextFile(resources + "VQLG.png")), 0, nullptr, allRows, 6,
         false},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.text.empty()) << c.name;
        for (const char* system : kSystems) {
            SCOPED_TRACE(std::string(c.name) + ", " + system);
            TempDir temp;
            std::vector<std::string> args{"--system", system, "--json"};
            std::string file = c.file;
            if (file == "settings") {
                WriteTextFile(temp.Path() + "/settings.plist", c.text);
                args.insert(args.end(), {"--settings", temp.Path() + "/settings.plist"});
            } else if (file == "ppd") {
                WriteTextFile(temp.Path() + "/cut.ppd", c.text);
                args.insert(args.end(), {"--ppd", temp.Path() + "/cut.ppd"});
            } else {
                std::string bundle = CopyBundle(temp);
                WriteTextFile(bundle + "/Contents/Resources/" + file, c.text);
                args.insert(args.end(), {"--bundle", bundle});
            }
            HostRun run = RunHost(args);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            if (c.message != nullptr) {
                EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err << "\nexpected: " << c.message;
            }
            ASSERT_TRUE(run.json.is_object()) << run.out;
            EXPECT_EQ(RowKeys(run.json), c.rows);
            if (!c.rows.empty()) {
                EXPECT_EQ(RowOf(run.json, "MediaType")["choices"].size(), c.mediaTypeChoices);
                EXPECT_EQ(run.json["logo"]["present"], c.logo);
                EXPECT_EQ(run.json["tabs"]["titles"].size(), 4u);
                EXPECT_FALSE(run.json.contains("warning")) << run.json["warning"];
            }
            ExpectBackToStart(run.json);
        }
    }
}

// Every file the host or the bundle reads, as a FIFO, a link to /dev/zero, a
// folder or a sparse file over its cap: refused at once with the file and
// why, the host going on without what it can do without; as a link to the
// good file, read as ever.
TEST(HostDamagedInput, FilesThatAreNotRegularOrOverTheirCap)
{
    const std::vector<std::string> allRows{"PageSize", "InputSlot",  "MediaType",  "Duplex",     "OutputBin",
                                           "Collate",  "Resolution", "VQHalftone", "VQTonerSave"};
    static const struct {
        const char* name;
        const char* file; // "settings", "ppd", or a file of the bundle's Contents
        PDFileKind kind;
        int exitCode; // when refused
        const char* message;
        bool rows;
    } roles[] = {
        {"Info.plist", "Info.plist", kPDFileInfoPlist, 1, "cannot open the bundle", false},
        {"strings table", "Resources/English.lproj/Localizable.strings", kPDFileStringsTable, 0,
         "its strings are not used", true},
        {"nib", "Resources/English.lproj/PrintSetting.nib", kPDFileNib, 2, "Initialize failed with status -10961",
         false},
        {"logo", "Resources/VQLG.png", kPDFileImage, 0, "the logo VQLG.png could not be loaded", true},
        {"executable", "MacOS/PrintSetting.so", kPDFileExecutable, 1, "factory gave no instance", false},
        {"settings file", "settings", kPDFilePrintSettings, 1, "cannot read the print settings", false},
        {"PPD", "ppd", kPDFilePPD, 1, "cannot read the PPD", false},
    };
    for (const auto& role : roles) {
        for (const FileDamageCase& damage : FileDamageCases()) {
            for (const char* system : kSystems) {
                SCOPED_TRACE(std::string(role.name) + " that is " + damage.name + ", " + system);
                TempDir temp;
                std::vector<std::string> args{"--system", system, "--json"};
                std::string file = role.file, path;
                if (file == "settings") {
                    path = temp.Path() + "/settings.plist";
                    std::filesystem::copy_file(ExamplePPD("VelqoLP7200.settings.plist"), path);
                    args.insert(args.end(), {"--settings", path});
                } else if (file == "ppd") {
                    path = temp.Path() + "/printer.ppd";
                    std::filesystem::copy_file(ExamplePPD("VelqoLP7200.ppd"), path);
                    args.insert(args.end(), {"--ppd", path});
                } else {
                    std::string bundle = CopyBundle(temp);
                    path = bundle + "/Contents/" + file;
                    args.insert(args.end(), {"--bundle", bundle});
                }
                DamageFile(path, damage.damage, PDGetFileSizeCap(role.kind));
                HostRun run = RunHost(args, 60);
                ASSERT_FALSE(run.timedOut) << "blocked on " << path;
                bool refused = damage.damage != FileDamage::LinkToGoodFile;
                EXPECT_EQ(run.exitCode, refused ? role.exitCode : 0) << run.err;
                ASSERT_TRUE(run.json.is_object()) << run.out;
                if (refused) {
                    EXPECT_NE(run.err.find(role.message), std::string::npos)
                        << run.err << "\nexpected: " << role.message;
                    EXPECT_EQ("", MissingFromRefusal(run.err, path, damage.damage, PDGetFileSizeCap(role.kind)))
                        << run.err;
                }
                EXPECT_EQ(RowKeys(run.json), (!refused || role.rows) ? allRows : std::vector<std::string>());
                if (!refused) {
                    EXPECT_EQ(run.json["logo"]["present"], true);
                    EXPECT_EQ(run.err.find("not a regular file"), std::string::npos) << run.err;
                }
                ExpectBackToStart(run.json);
                // A file the host never opened blocks nothing: the FIFO is still there.
                if (damage.damage == FileDamage::Fifo) {
                    EXPECT_TRUE(std::filesystem::is_fifo(path));
                }
            }
        }
    }
}

// serve reads the bundle's logo for the page itself: one it cannot read is
// left out of the page (the pane says why) and the dialog is served.
TEST(HostDamagedInput, ServeGoesWithoutALogoItCannotRead)
{
    for (const FileDamageCase& damage : FileDamageCases()) {
        SCOPED_TRACE(damage.name);
        TempDir temp;
        std::string bundle = CopyBundle(temp);
        std::string logo = bundle + "/Contents/Resources/VQLG.png";
        DamageFile(logo, damage.damage, PDGetFileSizeCap(kPDFileImage));
        ServeRun serve = RunHostServing({"--bundle", bundle, "--json", "serve"}, {"logo.png", ""});
        ASSERT_FALSE(serve.run.timedOut) << serve.run.err;
        ASSERT_TRUE(serve.served) << serve.run.err;
        bool refused = damage.damage != FileDamage::LinkToGoodFile;
        EXPECT_EQ(serve.responses, (std::vector<int>{refused ? 404 : 200, 200}));
        EXPECT_EQ(serve.run.exitCode, 0) << serve.run.err;
        if (refused) {
            EXPECT_EQ("", MissingFromRefusal(serve.run.err, logo, damage.damage, PDGetFileSizeCap(kPDFileImage)))
                << serve.run.err;
        }
    }
}

// Replaces the value after <key>key</key> in a property list's text (an
// element with its content, not nested in one of the same name) by value.
std::string ReplaceValue(const std::string& plist, const std::string& key, const std::string& value)
{
    size_t keyAt = plist.find("<key>" + key + "</key>");
    if (keyAt == std::string::npos)
        return plist;
    size_t start = plist.find('<', keyAt + key.size() + 11);
    size_t nameEnd = plist.find_first_of(" >/", start + 1);
    std::string closing = "</" + plist.substr(start + 1, nameEnd - start - 1) + ">";
    size_t end = plist.find(closing, start) + closing.size();
    return plist.substr(0, start) + value + plist.substr(end);
}

// Bundle property-list values of the wrong type are passed over: a list that
// is not an array serves, offers or lays out nothing; an entry of the wrong
// type inside an array is skipped and the others still count.
TEST(HostDamagedInput, BundleValuesOfTheWrongType)
{
    static const struct {
        const char* name;
        const char* key;
        const char* value;
        int exitCode;
        const char* message; // part of stderr, or nullptr
        std::vector<std::string> rows;
    } cases[] = {
        {"served products as one string",
         "PMProductsSupported",
         "<string>Velqo LP-7200 PS</string>",
         2,
         "status -9530",
         {}},
        {"a number before the served product",
         "PMProductsSupported",
         "<array><integer>7200</integer><string>Velqo LP-7200 PS</string></array>",
         0,
         nullptr,
         {"PageSize", "InputSlot", "MediaType", "Duplex", "OutputBin", "Collate", "Resolution", "VQHalftone",
          "VQTonerSave"}},
        {"key list as one string", "PMPPDKeysSupported", "<string>PageSize</string>", 2, "status -30870", {}},
        {"key list with a number, an array and a Boolean",
         "PMPPDKeysSupported",
         "<array><integer>1</integer><array><string>PageSize</string></array><true/>"
         "<string>InputSlot</string><data>AAE=</data></array>",
         0,
         nullptr,
         {"InputSlot"}},
        {"nib layouts as an array",
         "VQBundledNibFiles",
         "<array><string>PrintSetting_0</string></array>",
         2,
         "status -9530",
         {}},
        {"a layout's models as one string",
         "VQBundledNibFiles",
         "<dict><key>PrintSetting_0</key><string>Velqo LP-7200 PS</string></dict>",
         2,
         "status -9530",
         {}},
    };
    for (const auto& c : cases) {
        for (const char* system : kSystems) {
            SCOPED_TRACE(std::string(c.name) + ", " + system);
            TempDir temp;
            std::string bundle = CopyBundle(temp);
            std::string plistPath = bundle + "/Contents/Info.plist";
            std::string plist = ReadTextFile(plistPath);
            std::string edited = ReplaceValue(plist, c.key, c.value);
            ASSERT_NE(edited, plist);
            WriteTextFile(plistPath, edited);
            HostRun run = RunHost({"--bundle", bundle, "--system", system, "--json", "summary"});
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            if (c.message != nullptr) {
                EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err << "\nexpected: " << c.message;
            }
            ASSERT_TRUE(run.json.is_object()) << run.out;
            EXPECT_EQ(RowKeys(run.json), c.rows);
            EXPECT_FALSE(run.json.contains("warning")) << run.json["warning"];
            ExpectBackToStart(run.json);
        }
    }
}

// Constraints naming an option or a choice the PPD lacks never make a
// conflict, on either path, while the real pair beside them still does.
TEST(HostDamagedInput, ConstraintsNamingWhatThePPDLacksNeverConflict)
{
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun run = RunHost({"--ppd", HostFixture("missing-option-constraint.ppd"), "--system", system, "--json",
                               "set", "InputSlot", "Tray2", "print", "set", "InputSlot", "Manual", "print", "set",
                               "PageSize", "Letter", "print", "open", "InputSlot"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json& steps = run.json["steps"];
        ASSERT_EQ(steps.size(), 7u);
        EXPECT_TRUE(steps[0]["conflicts"].empty()) << "Tray2 against a missing option";
        EXPECT_EQ(steps[1]["printed"], true);
        EXPECT_TRUE(steps[2]["conflicts"].empty()) << "Manual against a missing page size";
        EXPECT_EQ(steps[3]["printed"], true);
        EXPECT_EQ(steps[4]["conflicts"], (nlohmann::json{"PageSize", "InputSlot"})) << "the real pair";
        EXPECT_EQ(steps[5]["printed"], false);
        const nlohmann::json& items = steps[6]["items"];
        EXPECT_EQ(ItemOf(items, "Tray2")["icon"], "none");
        EXPECT_EQ(ItemOf(items, "Manual")["icon"], "caution");
        ExpectBackToStart(run.json);
    }
}

// Shift-JIS titles cut inside their last character lose that character
// only: what comes before it reads as it should, on both paths, and nothing
// after the cut is taken into a character.
TEST(HostDamagedInput, ShiftJISTitlesCutInsideACharacter)
{
    static const char kPaper[] = "\xe7\x94\xa8\xe7\xb4\x99";                      // 用紙
    static const char kB5[] = "B5\xe5\x88\xa4";                                   // B5判
    static const char kPaperSourceCut[] = "\xe7\xb5\xa6\xe7\xb4\x99\xe6\x96\xb9"; // 給紙方(法)
    static const char kTray1[] = "\xe3\x83\x88\xe3\x83\xac\xe3\x82\xa4"
                                 "1";                // トレイ1
    static const char kManualCut[] = "\xe6\x89\x8b"; // 手(動)
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun run = RunHost(
            {"--ppd", HostFixture("cut-shiftjis.ppd"), "--system", system, "--region", "14", "--json", "summary"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        nlohmann::json paper = RowOf(run.json, "PageSize");
        nlohmann::json source = RowOf(run.json, "InputSlot");
        ASSERT_TRUE(paper.is_object() && source.is_object()) << run.out;
        EXPECT_EQ(paper["title"], kPaper);
        EXPECT_EQ(ItemOf(paper["choices"], "B5")["text"], kB5);
        EXPECT_EQ(source["title"], kPaperSourceCut);
        EXPECT_EQ(ItemOf(source["choices"], "Tray1")["text"], kTray1);
        EXPECT_EQ(ItemOf(source["choices"], "Manual")["text"], kManualCut);
        const nlohmann::json& summary = run.json["summary"];
        ASSERT_EQ(summary.size(), 2u);
        EXPECT_EQ(summary[1]["title"], kPaperSourceCut);
        EXPECT_EQ(summary[1]["summary"], kTray1);
        ExpectBackToStart(run.json);
    }
}

} // namespace
