// Keywords and choices at and past the lengths the pieces hold (40 bytes in
// a PPD, 63 in the pane's keyword buffers, 255 across the compiled-PPD
// library), in the PPD, in the bundle's key list and in the print settings
// ticket, on both paths, through the host and the built bundle.
#include "HostTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

const std::string kLongKey = "VQThirtyNineByteOptionKeyword_123456789";     // 39 bytes
const std::string kLongChoice = "FortyByteChoiceKeyword_12345678901234567"; // 40 bytes

// text grown (with 'X') or cut to length bytes.
std::string Sized(const std::string& text, size_t length)
{
    std::string sized = text.substr(0, length);
    sized.resize(length, 'X');
    return sized;
}

// A copy of the built bundle in folder whose PMPPDKeysSupported is keys.
std::string BundleWithKeys(const TempDir& folder, const std::vector<std::string>& keys)
{
    std::string bundle = folder.Path() + "/VQPSSPDE01.plugin";
    CopyTree(PANE_BUNDLE_DIR, bundle);
    std::string plist = bundle + "/Contents/Info.plist";
    std::string text = ReadTextFile(plist);
    size_t start = text.find("<key>PMPPDKeysSupported</key>");
    size_t end = text.find("</array>", start);
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    std::string list = "<key>PMPPDKeysSupported</key>\n\t<array>\n";
    for (const std::string& key : keys)
        list += "\t\t<string>" + key + "</string>\n";
    text.replace(start, end - start, list + "\t");
    WriteTextFile(plist, text);
    return bundle;
}

// A settings file of string entries.
void WriteSettings(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& entry : entries)
        text += "\t<key>" + entry.first + "</key>\n\t<string>" + entry.second + "</string>\n";
    WriteTextFile(path, text + "</dict>\n</plist>\n");
}

// A PPD whose longest keywords are at libcups's limit: the 39-byte option and
// the 40-byte choices are rows and choices like any other; a key list entry
// of any length beyond them is left out and the keys after it move up.
TEST(HostKeywordLengths, KeysOfTheListThatNoPPDCanHaveAreLeftOut)
{
    TempDir temp;
    std::vector<std::string> keys{kLongKey};
    for (size_t length : {40, 41, 63, 64, 255, 256, 300})
        keys.push_back(Sized(kLongKey, length));
    keys.insert(keys.end(), {"InputSlot", "PageSize"});
    std::string bundle = BundleWithKeys(temp, keys);
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun run = RunHost({"--bundle", bundle, "--ppd", HostFixture("long-keywords.ppd"), "--system", system,
                               "--json", "set", kLongKey, kLongChoice, "set", "InputSlot", kLongChoice});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(RowKeys(run.json), (std::vector<std::string>{kLongKey, "InputSlot", "PageSize"}));
        nlohmann::json row = RowOf(run.json, kLongKey);
        ASSERT_TRUE(row.is_object());
        EXPECT_EQ(row["choice"], kLongChoice);
        EXPECT_FALSE(ItemOf(row["choices"], "Short").is_null());
        EXPECT_EQ(RowOf(run.json, "InputSlot")["choice"], kLongChoice);
        EXPECT_FALSE(run.json.contains("warning")) << run.json["warning"];
        ExpectBackToStart(run.json);
    }
}

// A ticket choice is taken only when it equals one of the key's choices
// byte for byte: one byte more or less than the 40-byte choice, or a value
// longer than the pane's buffers, gives the key's default. Entries under
// keys no PPD can have are left as they are.
TEST(HostKeywordLengths, TicketChoicesMatchWholeOrGiveTheDefault)
{
    static const struct {
        size_t length; // of the ticket's InputSlot value, grown from or cut from the 40-byte choice
        const char* expected;
    } cases[] = {
        {40, nullptr}, // nullptr: the 40-byte choice itself
        {39, "Tray1"}, {41, "Tray1"}, {63, "Tray1"}, {64, "Tray1"}, {255, "Tray1"}, {256, "Tray1"}, {300, "Tray1"},
    };
    std::vector<std::string> foreignKeys;
    for (size_t length : {41, 64, 255, 300})
        foreignKeys.push_back(Sized("VQForeignKey", length));
    for (const char* system : kSystems) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(system) + ", value of " + std::to_string(c.length) + " bytes");
            TempDir temp;
            std::string settings = temp.Path() + "/settings.plist";
            std::vector<std::pair<std::string, std::string>> entries{{"InputSlot", Sized(kLongChoice, c.length)}};
            for (const std::string& key : foreignKeys)
                entries.emplace_back(key, Sized(kLongChoice, c.length));
            WriteSettings(settings, entries);
            HostRun run = RunHost({"--ppd", HostFixture("long-keywords.ppd"), "--system", system, "--settings",
                                   settings, "--json", "sync-out"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            std::string expected = c.expected != nullptr ? c.expected : kLongChoice;
            EXPECT_EQ(RowOf(run.json, "InputSlot")["choice"], expected);
            EXPECT_EQ(run.json["ticket"]["InputSlot"], expected) << "the pane's choice, written back";
            for (const std::string& key : foreignKeys)
                EXPECT_EQ(run.json["ticket"][key], Sized(kLongChoice, c.length)) << key.size() << "-byte key";
            ExpectBackToStart(run.json);
        }
    }
}

// Keywords libcups does not read, and lines longer than it reads, refuse the
// whole PPD, with libcups's message and line, on both paths.
TEST(HostKeywordLengths, PPDKeywordsPastTheLimitRefuseThePPD)
{
    const std::string fixture = ReadTextFile(HostFixture("long-keywords.ppd"));
    ASSERT_FALSE(fixture.empty());
    // The line of the InputSlot choice and the line that opens the long option.
    const std::string choiceLine = "*InputSlot " + kLongChoice + "/";
    const std::string openLine = "*OpenUI *" + kLongKey + "/";
    static const struct {
        const char* name;
        bool option; // grow the option keyword (else the InputSlot choice)
        size_t length;
        const char* message; // libcups's, before " on line N"
    } cases[] = {
        {"option keyword of 40 bytes", true, 40, "Illegal option keyword string"},
        {"choice of 41 bytes", false, 41, "Illegal option keyword string"},
        {"choice of 63 bytes", false, 63, "Illegal option keyword string"},
        {"choice of 64 bytes", false, 64, "Illegal option keyword string"},
        {"choice of 255 bytes", false, 255, "Line longer than the maximum allowed (255 characters)"},
        {"choice of 300 bytes", false, 300, "Line longer than the maximum allowed (255 characters)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = fixture;
        const std::string& line = c.option ? openLine : choiceLine;
        size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos);
        std::string grown = c.option ? "*OpenUI *" + Sized(kLongKey, c.length) + "/"
                                     : "*InputSlot " + Sized(kLongChoice, c.length) + "/";
        text.replace(at, line.size(), grown);
        size_t lineNumber = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
        TempDir temp;
        std::string ppd = temp.Path() + "/long.ppd";
        WriteTextFile(ppd, text);
        for (const char* system : kSystems) {
            SCOPED_TRACE(system);
            HostRun run = RunHost({"--ppd", ppd, "--system", system, "--json", "show"});
            EXPECT_EQ(run.exitCode, 1) << run.err;
            std::string message = std::string(c.message) + " on line " + std::to_string(lineNumber);
            EXPECT_NE(run.err.find(message), std::string::npos) << run.err << "\nexpected: " << message;
            ExpectBackToStart(run.json);
        }
    }
}

} // namespace
