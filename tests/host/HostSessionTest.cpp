// pde-host driving the real pane on the example printers: choosing, opening
// menus, switching tabs, printing with and without a conflict, summary and
// sync, the print settings file round trip, and a clean teardown.
#include "HostTestSupport.h"

#include <CoreFoundation/CoreFoundation.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace
{

// The example LP-7200 constrains A4 against manual feed (stated from PageSize
// only), and rules out Tray2 and duplex without the optional units.
TEST(HostSession, ConflictIsShownHeldBackAtPrintAndResolved)
{
    HostRun run = RunHost({"--json", "set", "PageSize", "A4", "set", "InputSlot", "Manual", "open", "InputSlot",
                           "print", "set", "InputSlot", "Auto", "print", "summary", "sync-out"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json& report = run.json;
    const nlohmann::json& steps = report["steps"];
    ASSERT_EQ(steps.size(), 8u) << report.dump(1);
    for (const nlohmann::json& step : steps)
        EXPECT_TRUE(step["ok"].get<bool>()) << step.dump();

    // Choosing marks the conflict on both keys.
    EXPECT_EQ(steps[0]["choice"], "A4");
    EXPECT_EQ(steps[1]["choice"], "Manual");
    EXPECT_TRUE(steps[1]["conflict"].get<bool>());
    EXPECT_EQ(steps[1]["conflicts"], nlohmann::json::array({"PageSize", "InputSlot"}));

    // The open menu: caution on the conflicting choice, "none" on the others,
    // the ruled-out tray disabled.
    const nlohmann::json& items = steps[2]["items"];
    ASSERT_EQ(items.size(), 4u) << items.dump();
    static const struct {
        const char* key;
        const char* icon;
        bool enabled;
    } expectedItems[] = {
        {"Auto", "none", true}, {"Tray1", "none", true}, {"Tray2", "caution", false}, {"Manual", "caution", true}};
    for (const auto& expected : expectedItems) {
        SCOPED_TRACE(expected.key);
        nlohmann::json item = ItemOf(items, expected.key);
        ASSERT_TRUE(item.is_object()) << items.dump();
        EXPECT_EQ(item.value("icon", "absent"), expected.icon);
        EXPECT_EQ(item["enabled"], expected.enabled);
    }

    // Print with the conflict: a beep, a caution alert naming the pair, no print.
    const nlohmann::json& heldBack = steps[3];
    EXPECT_FALSE(heldBack["printed"].get<bool>());
    EXPECT_EQ(heldBack["beeps"], 1);
    ASSERT_EQ(heldBack["alerts"].size(), 1u);
    std::string message = heldBack["alerts"][0]["message"];
    nlohmann::json pageSize = RowOf(report, "PageSize"), inputSlot = RowOf(report, "InputSlot");
    ASSERT_TRUE(pageSize.is_object() && inputSlot.is_object()) << report["rows"].dump();
    EXPECT_NE(message.find("  " + pageSize["title"].get<std::string>() + ": "), std::string::npos) << message;
    EXPECT_NE(message.find("  " + inputSlot["title"].get<std::string>() + ": Manual"), std::string::npos) << message;

    // Resolved: the style goes, Print prints.
    EXPECT_FALSE(steps[4]["conflict"].get<bool>());
    EXPECT_TRUE(steps[4]["conflicts"].empty());
    EXPECT_TRUE(steps[5]["printed"].get<bool>());
    EXPECT_EQ(steps[5]["beeps"], 0);
    EXPECT_EQ(report["printed"], 1);
    EXPECT_EQ(report["beeps"], 1);
    EXPECT_EQ(report["alerts"].size(), 1u);

    // The summary pairs every row's title with its current choice's text.
    const nlohmann::json& summary = steps[6]["summary"];
    ASSERT_EQ(summary.size(), report["rows"].size());
    for (size_t i = 0; i < summary.size(); i++) {
        const nlohmann::json& row = report["rows"][i];
        SCOPED_TRACE(row["key"].get<std::string>());
        EXPECT_EQ(summary[i]["title"], row["title"]);
        if (row["kind"] == "popup") {
            EXPECT_EQ(summary[i]["summary"], ItemOf(row["choices"], row["choice"])["text"]);
        }
    }
    EXPECT_EQ(report["summary"], summary);

    // sync-out wrote the rows into the ticket.
    EXPECT_EQ(steps[7]["status"], 0);
    EXPECT_EQ(report["ticket"]["PageSize"], "A4");
    EXPECT_EQ(report["ticket"]["InputSlot"], "Auto");
    EXPECT_EQ(report["ticket"].size(), report["rows"].size());
    ExpectBackToStart(report);
}

// Rows follow the bundle's key list as far as the PPD offers the keys, and
// each row shows its PPD default when the ticket is empty.
TEST(HostSession, RowsAreTheOfferedKeysInListOrder)
{
    HostRun run = RunHost({"--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    static const char* const keys[] = {"PageSize", "InputSlot",  "MediaType",  "Duplex",     "OutputBin",
                                       "Collate",  "Resolution", "VQHalftone", "VQTonerSave"};
    const nlohmann::json& rows = run.json["rows"];
    ASSERT_EQ(rows.size(), std::size(keys)) << rows.dump(1);
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(rows[i]["index"], i);
        EXPECT_EQ(rows[i]["key"], keys[i]) << "got " << rows[i]["key"] << ", expected " << keys[i];
        EXPECT_FALSE(rows[i]["title"].get<std::string>().empty());
        bool checkBox = std::string(keys[i]) == "Collate" || std::string(keys[i]) == "VQTonerSave";
        EXPECT_EQ(rows[i]["kind"], checkBox ? "checkbox" : "popup");
        EXPECT_FALSE(rows[i]["conflict"].get<bool>());
    }
    // Defaults of the example PPD, tab 1 selected with its rows visible.
    EXPECT_EQ(RowOf(run.json, "InputSlot")["choice"], "Auto");
    EXPECT_EQ(RowOf(run.json, "Collate")["choice"], "True");
    EXPECT_EQ(run.json["tabs"]["selected"], 1);
    EXPECT_EQ(run.json["tabs"]["titles"].size(), 4u);
    EXPECT_TRUE(RowOf(run.json, "PageSize")["visible"].get<bool>());
    EXPECT_FALSE(RowOf(run.json, "Duplex")["visible"].get<bool>());
    EXPECT_TRUE(run.json["logo"]["present"].get<bool>());
}

// What a person cannot do on screen is refused with a message; the pane
// stays as it was, and the exit status says a command was refused.
TEST(HostSession, RefusesWhatTheScreenDoesNotAllow)
{
    static const struct {
        std::vector<std::string> words;
        const char* message;
    } refusals[] = {
        {{"set", "Duplex", "DuplexNoTumble"}, "is disabled"},
        {{"set", "PageSize", "Tabloid"}, "has no choice \"Tabloid\""},
        {{"set", "VQWatermark", "Draft"}, "no row for \"VQWatermark\""},
        {{"set", "pagesize", "A4"}, "no row for \"pagesize\""},
        {{"set", "Collate", "Yes"}, "True or False"},
        {{"open", "Collate"}, "has no menu"},
        {{"tab", "5"}, "no tab \"5\""},
    };
    std::vector<std::string> args = {"--json"};
    for (const auto& refusal : refusals)
        args.insert(args.end(), refusal.words.begin(), refusal.words.end());
    HostRun run = RunHost(args);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const nlohmann::json& steps = run.json["steps"];
    ASSERT_EQ(steps.size(), std::size(refusals)) << run.json.dump(1);
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(refusals[i].words[0] + " " + refusals[i].words[1]);
        EXPECT_FALSE(steps[i]["ok"].get<bool>());
        std::string message = steps[i].value("message", "");
        EXPECT_NE(message.find(refusals[i].message), std::string::npos)
            << "got \"" << message << "\", expected it to contain \"" << refusals[i].message << "\"";
        EXPECT_NE(run.err.find(message), std::string::npos) << "the refusal is also on stderr";
    }
    EXPECT_EQ(RowOf(run.json, "Duplex")["choice"], "None");
    EXPECT_EQ(RowOf(run.json, "PageSize")["choice"], RowOf(RunHost({"--json"}).json, "PageSize")["choice"]);
    ExpectBackToStart(run.json);
}

// Check boxes are clicked only when their state differs; tabs switch the
// visible rows; an installed option enables the choices it rules in.
TEST(HostSession, CheckBoxesTabsAndInstalledOptions)
{
    HostRun run = RunHost({"--json", "--installed", "VQDuplexUnit=True", "set", "Collate", "False", "set", "Collate",
                           "False", "tab", "2", "set", "Duplex", "DuplexNoTumble", "show"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json& steps = run.json["steps"];
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0]["value"], 0);
    EXPECT_EQ(steps[1]["value"], 0) << "a second False must not click the box back on";
    EXPECT_EQ(steps[2]["selected"], 2);
    EXPECT_EQ(steps[3]["choice"], "DuplexNoTumble");
    EXPECT_TRUE(RowOf(run.json, "Duplex")["visible"].get<bool>());
    EXPECT_FALSE(RowOf(run.json, "PageSize")["visible"].get<bool>());
    std::string view = steps[4]["view"];
    // Collate unchecked, and not drawn: the dialog's Collated box stands for it.
    EXPECT_EQ(RowOf(run.json, "Collate")["choice"], "False");
    EXPECT_EQ(view.find(RowOf(run.json, "Collate")["title"].get<std::string>()), std::string::npos) << view;
    EXPECT_EQ(view.find(RowOf(run.json, "PageSize")["title"].get<std::string>() + ":"), std::string::npos)
        << "rows of tab 1 are not drawn on tab 2:\n"
        << view;
}

// Without CUPS the pane reads the compiled PPD; the conflict still holds
// printing back, and the compiled PPD is closed after teardown.
TEST(HostSession, CompiledPathHoldsBackAConflictAndClosesThePPD)
{
    HostRun run = RunHost(
        {"--system", "10.2.9", "--json", "set", "PageSize", "A4", "set", "InputSlot", "Manual", "print", "summary"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.json["prologue"]["cupsOK"], false);
    EXPECT_TRUE(RowOf(run.json, "PageSize")["conflict"].get<bool>()) << run.json["rows"].dump(1);
    EXPECT_FALSE(run.json["steps"][2]["printed"].get<bool>());
    EXPECT_EQ(run.json["steps"][2]["alerts"].size(), 1u);
    EXPECT_EQ(run.json["summary"].size(), run.json["rows"].size());
    ExpectBackToStart(run.json);
}

// A settings file naming a choice the installed options rule out (the
// LP-7200's Tray2 without its optional tray): on both paths the row takes the
// PPD's default, shows no conflict, and Print prints.
TEST(HostSession, SettingsChoiceRuledOutByInstalledOptionsFallsBack)
{
    TempDir temp;
    std::string settings = temp.Path() + "/tray2.plist";
    WriteTextFile(settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                            "\t<key>InputSlot</key>\n\t<string>Tray2</string>\n</dict>\n</plist>\n");
    for (const char* system : {"10.4.8", "10.2.9"}) {
        SCOPED_TRACE(system);
        HostRun run = RunHost({"--system", system, "--json", "--settings", settings, "print"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        nlohmann::json inputSlot = RowOf(run.json, "InputSlot");
        ASSERT_TRUE(inputSlot.is_object()) << run.json["rows"].dump(1);
        EXPECT_EQ(inputSlot["choice"], "Auto");
        EXPECT_FALSE(inputSlot["conflict"].get<bool>());
        EXPECT_TRUE(run.json["steps"][0]["printed"].get<bool>());
        EXPECT_EQ(run.json["ticket"]["InputSlot"], "Tray2") << "the ticket changes only through a sync";
    }
}

// The page format carries the paper: a PPD size by name, or a size of its own.
TEST(HostSession, PageFormatCarriesThePaper)
{
    static const struct {
        std::vector<std::string> args;
        const char* name;
        double width, length;
    } cases[] = {
        {{"--paper", "A4"}, "A4", 595, 842},
        {{"--paper-size", "612x1000"}, "w612h1000", 612, 1000},
        {{"--paper", "Custom", "--paper-size", "300x400.5"}, "Custom", 300, 400.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        HostRun run = RunHost(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.json["paper"]["name"], c.name);
        EXPECT_DOUBLE_EQ(run.json["paper"]["width"].get<double>(), c.width);
        EXPECT_DOUBLE_EQ(run.json["paper"]["length"].get<double>(), c.length);
    }
}

// A PPD whose default page size is none of its sizes still opens: without
// --paper the first size listed stands, on both paths, and the host says so.
TEST(HostSession, DefaultPaperThatIsNoSizeGivesWayToTheFirst)
{
    for (const char* system : {"10.4.8", "10.2.9"}) {
        SCOPED_TRACE(system);
        HostRun run = RunHost({"--ppd", HostFixture("unknown-default-paper.ppd"), "--system", system, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.json["paper"]["name"], "Legal");
        EXPECT_DOUBLE_EQ(run.json["paper"]["length"].get<double>(), 1008);
        EXPECT_NE(run.err.find("default PageSize \"Unknown\" is none of its page sizes; using its first, \"Legal\""),
                  std::string::npos)
            << run.err;
        // --paper still names what it names.
        HostRun a4 =
            RunHost({"--ppd", HostFixture("unknown-default-paper.ppd"), "--system", system, "--paper", "A4", "--json"});
        ASSERT_EQ(a4.exitCode, 0) << a4.err;
        EXPECT_EQ(a4.json["paper"]["name"], "A4");
        EXPECT_EQ(a4.err.find("none of its page sizes"), std::string::npos) << a4.err;
    }
}

// Reads a saved print settings file through the platform's property-list reader.
nlohmann::json ReadSettingsFile(const std::string& path)
{
    std::string text = ReadTextFile(path);
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                  static_cast<CFIndex>(text.size()));
    CFStringRef error = nullptr;
    CFTypeRef list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable, &error);
    nlohmann::json result = nlohmann::json::object();
    if (list != nullptr && CFGetTypeID(list) == CFDictionaryGetTypeID()) {
        CFDictionaryRef dict = static_cast<CFDictionaryRef>(list);
        CFIndex count = CFDictionaryGetCount(dict);
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        for (CFIndex i = 0; i < count; i++) {
            char key[256], value[256];
            CFStringRef keyString = static_cast<CFStringRef>(keys[static_cast<size_t>(i)]);
            CFTypeRef entry = values[static_cast<size_t>(i)];
            if (!CFStringGetCString(keyString, key, sizeof key, kCFStringEncodingUTF8))
                continue;
            if (CFGetTypeID(entry) == CFStringGetTypeID() &&
                CFStringGetCString(static_cast<CFStringRef>(entry), value, sizeof value, kCFStringEncodingUTF8))
                result[key] = value;
            else
                result[key] = "<not a string>";
        }
    }
    if (list != nullptr)
        CFRelease(list);
    if (error != nullptr)
        CFRelease(error);
    CFRelease(data);
    return result;
}

// --settings loads the ticket, --save-settings writes it back after a last
// sync; foreign entries survive, and the saved file loads the same rows.
TEST(HostSession, SettingsFileRoundTripKeepsForeignEntries)
{
    TempDir temp;
    std::string saved = temp.Path() + "/saved.plist";
    HostRun first = RunHost({"--json", "--settings", HostFixture("settings.plist"), "--save-settings", saved, "set",
                             "MediaType", "Labels"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Loaded: the ticket's choices, the default for a choice the key lacks.
    EXPECT_EQ(RowOf(first.json, "InputSlot")["choice"], "Tray1");
    EXPECT_EQ(RowOf(first.json, "Collate")["choice"], "False");
    EXPECT_EQ(first.json["ticket"]["ForeignKey"], "kept");
    EXPECT_EQ(first.json["ticket"]["ForeignNumber"], 42);

    nlohmann::json file = ReadSettingsFile(saved);
    ASSERT_FALSE(file.empty()) << ReadTextFile(saved);
    EXPECT_EQ(file["ForeignKey"], "kept");
    EXPECT_EQ(file["ForeignNumber"], "<not a string>");
    EXPECT_EQ(file["MediaType"], "Labels");
    EXPECT_EQ(file["InputSlot"], "Tray1");
    EXPECT_EQ(file["Collate"], "False");
    EXPECT_EQ(file["PageSize"], RowOf(first.json, "PageSize")["choice"]);

    HostRun second = RunHost({"--json", "--settings", saved});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    for (const nlohmann::json& row : first.json["rows"]) {
        SCOPED_TRACE(row["key"].get<std::string>());
        EXPECT_EQ(RowOf(second.json, row["key"])["choice"], row["choice"]);
    }
    ExpectBackToStart(second.json);
}

// --read-back: a second dialog in the same run takes the file the first
// saved (here as a file of this run only, as the corpus saves it) as its
// ticket; its rows and ticket are those a second run would show. Without a
// successful first dialog, or without a file to read, there is none.
TEST(HostSession, ReadBackTakesTheSavedSettingsInTheSameRun)
{
    TempDir temp;
    std::string saved = temp.Path() + "/saved.plist";
    HostRun run = RunHost({"--json", "--settings", HostFixture("settings.plist"), "--save-settings", saved,
                           "--scratch-settings", "--read-back", "set", "MediaType", "Labels"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json& readBack = run.json["readBack"];
    ASSERT_TRUE(readBack.is_object()) << run.out;
    EXPECT_EQ(readBack["steps"][0]["command"], "sync-out");
    EXPECT_EQ(RowOf(readBack, "MediaType")["choice"], "Labels");
    for (const nlohmann::json& row : run.json["rows"]) {
        SCOPED_TRACE(row["key"].get<std::string>());
        EXPECT_EQ(RowOf(readBack, row["key"])["choice"], row["choice"]);
        EXPECT_EQ(readBack["ticket"][row["key"].get<std::string>()], run.json["ticket"][row["key"].get<std::string>()]);
    }
    EXPECT_EQ(readBack["ticket"]["ForeignKey"], "kept");
    EXPECT_EQ(run.json["steps"].size(), 1u) << "the first dialog's steps stay its own";
    ExpectBackToStart(run.json);

    static const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    } kCases[] = {
        {"a refused command", {"--save-settings", saved, "--read-back", "set", "MediaType", "NoSuchChoice"}, 3},
        {"no file to read", {"--read-back", "print"}, 1},
        {"no file to save", {"--scratch-settings", "print"}, 1},
    };
    for (const auto& testCase : kCases) {
        SCOPED_TRACE(testCase.what);
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), testCase.args.begin(), testCase.args.end());
        HostRun refused = RunHost(args);
        EXPECT_EQ(refused.exitCode, testCase.exitCode) << refused.err;
        EXPECT_FALSE(refused.json.is_object() && refused.json.contains("readBack")) << refused.out;
    }
}

// The names in a folder.
std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A save that fails, whether the disk fills up half way through it or its
// place cannot take a file, says why, leaves what was there as it was and
// leaves nothing else behind.
TEST(HostSession, AFailedSaveLeavesTheOldFileAsItWas)
{
    enum Place { OldFile, Folder, Fifo, NoFolder };
    static const struct {
        const char* name;
        Place place;
        unsigned long fileSizeLimit; // 0: none
        const char* message;
    } cases[] = {
        {"the disk fills up half way", OldFile, 256, "writing it failed: File too large"},
        {"the file is a folder", Folder, 0, "it is a folder; nothing is written"},
        {"the file is a FIFO", Fifo, 0, "it is a FIFO; nothing is written"},
        {"its folder does not exist", NoFolder, 0, "cannot create a file in"},
    };
    const std::string oldText = ReadTextFile(HostFixture("settings.plist"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        std::string saved = temp.Path() + (c.place == NoFolder ? "/missing/saved.plist" : "/saved.plist");
        if (c.place == OldFile) {
            WriteTextFile(saved, oldText);
        } else if (c.place == Folder) {
            std::filesystem::create_directory(saved);
        } else if (c.place == Fifo) {
            ASSERT_EQ(0, mkfifo(saved.c_str(), 0644));
        }
        std::set<std::string> before = FolderEntries(temp.Path());
        // The ticket to save is larger than the limit: the write fails part of the way in.
        std::vector<std::string> args = {"--json",          "--settings", HostFixture("settings.plist"),
                                         "--save-settings", saved,        "set",
                                         "MediaType",       "Labels"};
        HostRun run = c.fileSizeLimit != 0 ? RunProgramWithFileSizeLimit(PANE_HOST_PATH, args, c.fileSizeLimit)
                                           : RunHost(args, 60);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("cannot save \"" + saved + "\""), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err << "\nexpected: " << c.message;
        EXPECT_EQ(FolderEntries(temp.Path()), before) << "nothing left beside it";
        if (c.place == OldFile) {
            EXPECT_EQ(ReadTextFile(saved), oldText) << "the old file is whole";
            EXPECT_NE(run.err.find("is left as it was"), std::string::npos) << run.err;
        }
        EXPECT_EQ(c.place == Folder, std::filesystem::is_directory(saved));
        EXPECT_EQ(c.place == Fifo, std::filesystem::is_fifo(saved));
        ASSERT_TRUE(run.json.is_object()) << run.out;
        ExpectBackToStart(run.json);
    }
}

// A save replaces the old file whole: it keeps the old file's permissions, a
// symbolic link stays and its file gets the settings, and a new file gets the
// usual permissions; nothing else is left in the folder.
TEST(HostSession, ASaveReplacesTheFileWhole)
{
    mode_t mask = umask(022);
    umask(mask);
    static const struct {
        const char* name;
        bool old;    // a file is there before
        bool link;   // saved through a symbolic link to it
        mode_t mode; // the old file's permissions
    } cases[] = {
        {"a new file", false, false, 0},
        {"an old file", true, false, 0640},
        {"a link to an old file", true, true, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        std::string file = temp.Path() + "/saved.plist";
        std::string saved = c.link ? temp.Path() + "/link.plist" : file;
        if (c.old) {
            WriteTextFile(file, "old");
            ASSERT_EQ(0, chmod(file.c_str(), c.mode));
        }
        if (c.link)
            std::filesystem::create_symlink(file, saved);
        std::set<std::string> before = FolderEntries(temp.Path());
        before.insert("saved.plist");
        HostRun run = RunHost({"--json", "--save-settings", saved, "set", "MediaType", "Labels"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadSettingsFile(file)["MediaType"], "Labels");
        EXPECT_EQ(c.link, std::filesystem::is_symlink(saved));
        struct stat info;
        ASSERT_EQ(0, stat(file.c_str(), &info));
        mode_t expected = c.old ? c.mode : (0666 & ~mask);
        EXPECT_EQ(info.st_mode & 0777, expected)
            << std::oct << "got " << (info.st_mode & 0777) << ", expected " << expected;
        EXPECT_EQ(FolderEntries(temp.Path()), before);
    }
}

// A settings file of 100,000 entries loads whole and saves whole: every
// foreign entry comes back, and the pane's key in it still reaches its row.
TEST(HostSession, LargeSettingsFileLoadsAndSavesEveryEntry)
{
    const int kForeignEntries = 100000;
    TempDir temp;
    std::string path = temp.Path() + "/large.plist";
    std::string saved = temp.Path() + "/saved.plist";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < kForeignEntries; i++)
        text += "<key>com.velqo.foreign." + std::to_string(i) + "</key><string>v" + std::to_string(i) + "</string>\n";
    text += "<key>InputSlot</key><string>Tray1</string>\n</dict>\n</plist>\n";
    WriteTextFile(path, text);

    HostRun run = RunHost({"--settings", path, "--save-settings", saved, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RowOf(run.json, "InputSlot")["choice"], "Tray1");

    nlohmann::json file = ReadSettingsFile(saved);
    EXPECT_GE(file.size(), static_cast<size_t>(kForeignEntries + 1));
    static const int probes[] = {0, 1, 49999, kForeignEntries - 1};
    for (int i : probes) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file["com.velqo.foreign." + std::to_string(i)], "v" + std::to_string(i));
    }
    EXPECT_EQ(file["InputSlot"], "Tray1");
}

// A settings file that is not a property list (malformed, cut short, bytes
// that are not UTF-8), or whose root is no dictionary.
TEST(HostSession, RefusesABadSettingsFile)
{
    static const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"<plist version=\"1.0\"><dict><key>InputSlot</key></dict></plist>", "is not an XML property list"},
        {"<plist version=\"1.0\"><array><string>A4</string></array></plist>",
         "root of the property list is not a dictionary"},
        {"<plist version=\"1.0\"><dict><key>InputSlot</key><string>Tray\xC3\x28</string></dict></plist>",
         "is not an XML property list"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>\x8b\x8b\x8e\x86</key>"
         "<string>Tray1</string></dict></plist>",
         "is not an XML property list"},
        {"<plist version=\"1.0\"><dict><key>InputSlot</key><string>Tray1</string></dict></pl",
         "is not an XML property list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir temp;
        std::string path = temp.Path() + "/bad.plist";
        WriteTextFile(path, c.text);
        HostRun run = RunHost({"--json", "--settings", path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        ExpectBackToStart(run.json);
    }
}

} // namespace

namespace
{

// With no command and a terminal on its input the host shows the pane and
// takes commands line by line until "quit"; a bad line is answered, not fatal.
TEST(HostInteractive, ShowsThePaneAndTakesCommandsUntilQuit)
{
    HostRun run = RunHostOnTerminal({}, "help\nset PageSize A4\nbogus\ntab 2\nshow\nquit\nset PageSize Letter\n");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    const std::string& out = run.out;
    size_t firstTabs = out.find("Tabs:");
    ASSERT_NE(firstTabs, std::string::npos) << "the pane is shown before the first prompt:\n" << out;
    EXPECT_LT(firstTabs, out.find("pde-host> ")) << out;
    EXPECT_NE(out.find("set KEY CHOICE"), std::string::npos) << "help lists the commands:\n" << out;
    EXPECT_NE(out.find("PageSize: A4"), std::string::npos) << out;
    EXPECT_NE(out.find("unknown command \"bogus\""), std::string::npos) << out;
    EXPECT_NE(out.find("[Finishing]"), std::string::npos) << "tab 2 is drawn selected:\n" << out;
    EXPECT_EQ(out.find("PageSize: Letter"), std::string::npos) << "nothing runs after quit:\n" << out;
}

} // namespace
