// Bundles on disk: Info.plist reading, the registry of live bundles,
// resource lookup, localized strings tables, and loading a real plug-in
// executable (cf_test_plugin) through the plug-in registry.
#include <CoreFoundation/CoreFoundation.h>
#include <PlatformDriving/PlatformDriving.h>
#include <PlatformDriving/PlatformFiles.h>

#include "CFText.h"
#include "DamagedFiles.h"
#include "TemporaryBundle.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Builds throwaway bundle folders on disk, opens them through the CFBundle and CFPlugIn calls, and
// checks the answers against what was written. A test writes or damages its files first, then
// opens the bundle, asks its questions and releases what it was given; many also compare the live
// object count before and after to catch a leaked reference. Live bundles, registered factories,
// console messages and preferred languages are shared by the whole process, so a test must drop
// its bundles and clear the records or settings it used before the next one starts. Console
// records are cleared just before the call whose message is counted. The plug-in tests are built
// only when CF_TEST_PLUGIN_PATH names a built executable.
std::string Plist(const std::string& dictBody)
{
    // Supplies the XML header and the root dict, so dictBody holds just the key and value
    // elements. The fixed text before dictBody is 68 characters long, which the truncated case
    // below depends on.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dictBody +
           "</dict>\n</plist>\n";
}

// The path of a URL, or "<null>".
std::string PathOf(CFURLRef url)
{
    // Lookups that find nothing give a null URL; turning that into text lets the case tables list
    // a refusal as an ordinary expected value. The URL still belongs to the caller, and only the
    // path string copied here is released.
    if (url == nullptr)
        return "<null>";
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    std::string text = Utf8(path);
    CFRelease(path);
    return text;
}

// Each case must fail when the bundle is opened, not later at the first question put to it.
TEST(CFBundles, UnreadableInfoPlistGivesNullAndLeaksNothing)
{
    // 200 opened and closed arrays make well-formed XML, so depth is the only thing that can get
    // this plist refused.
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "<array>";
    for (int i = 0; i < 200; ++i)
        deep += "</array>";
    struct Case {
        const char* name;
        std::string infoPlist; // empty: no Info.plist at all
    };
    // The truncated case keeps 70 characters: 68 of header and root dict, then "<k", so the text
    // stops inside the first tag. The last two cases are sound XML whose root is not a dictionary.
    const Case cases[] = {
        {"missing", ""},
        {"not XML", "CFBundleIdentifier = com.example;\n"},
        {"truncated", Plist("<key>CFBundleIdentifier</key><string>com.example.t</string>").substr(0, 70)},
        {"absurd nesting", Plist("<key>Deep</key>" + deep)},
        {"root is an array", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"root is a string", "<plist version=\"1.0\"><string>x</string></plist>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryBundle dir("com.example.unreadable");
        // A fresh TemporaryBundle already has a usable Info.plist, as other tests open one without
        // writing any. It has to go, or the "missing" case would open normally.
        std::filesystem::remove(dir.path() / "Contents" / "Info.plist");
        if (!c.infoPlist.empty())
            dir.write("Contents/Info.plist", c.infoPlist);
        // Counted after the folder is set up and before the open, so the comparison below covers
        // just what the failed open created.
        long before = PDGetLiveObjectCount();
        CFBundleRef bundle = dir.open();
        EXPECT_EQ(bundle, nullptr);
        // Reached only when the expectation above has failed; releasing the bundle keeps it out of
        // the registry for later cases.
        if (bundle)
            CFRelease(bundle);
        EXPECT_EQ(PDGetLiveObjectCount(), before);
    }
    // The other way to fail: the bundle's folder itself does not exist. The URL is valid all the
    // same and has to be released.
    CFURLRef nowhere =
        CFURLCreateWithFileSystemPath(nullptr, CFSTR("/nonexistent/X.plugin"), kCFURLPOSIXPathStyle, true);
    EXPECT_EQ(CFBundleCreate(nullptr, nowhere), nullptr);
    CFRelease(nowhere);
}

// Everything the console shows now, a line each.
std::string ConsoleText()
{
    std::string text;
    for (long i = 0; i < PDGetConsoleMessageCount(); ++i)
        text += std::string(PDGetConsoleMessage(i)) + "\n";
    return text;
}

// An Info.plist that is a FIFO, a device, a folder or over its cap is refused
// at once, with the file and why on the console; a link to one is followed.
TEST(CFBundles, InfoPlistThatIsNotARegularFileWithinItsCapIsRefused)
{
    // Opening a FIFO for reading blocks until a writer appears, so a reader that lost its check
    // could hang here instead of failing. The guard lives for the whole loop.
    HangGuard guard;
    for (const FileDamageCase& c : FileDamageCases()) {
        SCOPED_TRACE(c.name);
        TemporaryBundle dir("com.example.damaged");
        std::string plist = (dir.path() / "Contents" / "Info.plist").string();
        // The cap is asked from the library and used again in the message check below, so the test
        // follows the limit if it changes.
        DamageFile(plist, c.damage, PDGetFileSizeCap(kPDFileInfoPlist));
        // OnlyConsoleMessage below must see this case's refusal alone, so whatever was recorded
        // earlier is dropped right before the open.
        PDResetRecords();
        long before = PDGetLiveObjectCount();
        CFBundleRef bundle = dir.open();
        if (c.damage == FileDamage::LinkToGoodFile) {
            ASSERT_NE(bundle, nullptr);
            EXPECT_EQ(Utf8(CFBundleGetIdentifier(bundle)), "com.example.damaged");
            EXPECT_EQ(PDGetConsoleMessageCount(), 0) << ConsoleText();
            CFRelease(bundle);
        } else {
            EXPECT_EQ(bundle, nullptr);
            std::string message = OnlyConsoleMessage();
            // MissingFromRefusal answers with the part it did not find in the message, so an empty
            // answer is the pass. Comparing the text instead of a flag puts the missing part in
            // the failure output.
            EXPECT_EQ("", MissingFromRefusal(message, plist, c.damage, PDGetFileSizeCap(kPDFileInfoPlist))) << message;
            // Position 0 and not merely found: the message must start with the name of the part
            // that refused the file.
            EXPECT_EQ(message.find("CFBundle: "), 0u) << message;
            EXPECT_NE(message.find("the bundle is not opened"), std::string::npos) << message;
        }
        // Holds on both branches, because the good bundle was released above and a refused one
        // must leave no half-built objects.
        EXPECT_EQ(PDGetLiveObjectCount(), before);
    }
    // The last case leaves its message on the console; clearing it keeps it from being counted by
    // a later test.
    PDResetRecords();
}

// Opening the same folder twice gives the same object with one more reference, and the registry
// itself holds no reference that would keep a bundle alive.
TEST(CFBundles, RegistryFindsLiveBundlesOnly)
{
    long before = PDGetLiveObjectCount();
    TemporaryBundle dir("com.example.registry");
    CFBundleRef first = dir.open();
    ASSERT_NE(first, nullptr);
    CFBundleRef second = dir.open();
    EXPECT_EQ(first, second);
    // One reference for each of the two opens. A third would mean that the registry retains the
    // bundle, and it would then never go away.
    EXPECT_EQ(CFGetRetainCount(first), 2);
    EXPECT_EQ(CFGetTypeID(first), CFBundleGetTypeID());
    EXPECT_EQ(Utf8(CFBundleGetIdentifier(first)), "com.example.registry");
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.registry")), first);
    EXPECT_EQ(CFGetRetainCount(first), 2) << "a lookup must not retain";
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.other")), nullptr);

    CFURLRef url = CFBundleCopyBundleURL(first);
    // The path is compared in canonical form, with symbolic links resolved, because the temporary
    // folder may itself be reached through a link.
    EXPECT_EQ(PathOf(url), std::filesystem::canonical(dir.path()).string());
    CFRelease(url);

    // Both opens have to be balanced before the next lookup; after a single release the bundle
    // would still be live and still be found.
    CFRelease(second);
    CFRelease(first);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.registry")), nullptr);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

TEST(CFBundles, ResourcesAreFoundAndNamesCannotEscape)
{
    TemporaryBundle dir("com.example.resources");
    dir.write("Contents/Resources/VQLG.png", "png");
    dir.write("Contents/Resources/English.lproj/PrintSetting.nib", "<nib/>");
    dir.write("Contents/Resources/English.lproj/Images/logo.png", "png");
    dir.write("Contents/Resources/Images/top.png", "png");
    // A real file one level above Resources. Without it the escaping names below would give null
    // simply because nothing was there, and the test would prove nothing.
    dir.write("Contents/Secret.txt", "outside the resources");
    CFBundleRef bundle = dir.open();
    ASSERT_NE(bundle, nullptr);
    // Ends in a slash so that the cases can append relative paths to it; the folder check at the
    // end of the test allows for that.
    const std::string res = std::filesystem::canonical(dir.path()).string() + "/Contents/Resources/";

    struct Case {
        CFStringRef name;
        CFStringRef type;
        CFStringRef subdir;
        std::string expected; // "<null>" when it must not be found
    };
    // The first five cases show that a lookup covers both Resources and English.lproj, with or
    // without a subfolder, and that the type may be part of the name. The later ones try to leave
    // through the name, the type and the subfolder in turn. For example, subfolder "Images/../.."
    // goes from Resources/Images up to Contents, where Secret.txt exists, and must still give
    // null.
    const Case cases[] = {
        {CFSTR("VQLG"), CFSTR("png"), nullptr, res + "VQLG.png"},
        {CFSTR("VQLG.png"), nullptr, nullptr, res + "VQLG.png"},
        {CFSTR("PrintSetting"), CFSTR("nib"), nullptr, res + "English.lproj/PrintSetting.nib"},
        {CFSTR("logo"), CFSTR("png"), CFSTR("Images"), res + "English.lproj/Images/logo.png"},
        {CFSTR("top"), CFSTR("png"), CFSTR("Images"), res + "Images/top.png"},
        {CFSTR("Missing"), CFSTR("png"), nullptr, "<null>"},
        {CFSTR("../Secret"), CFSTR("txt"), nullptr, "<null>"},
        {CFSTR("Secret"), CFSTR("txt"), CFSTR(".."), "<null>"},
        {CFSTR("Secret.txt"), nullptr, CFSTR("Images/../.."), "<null>"},
        {CFSTR(".."), nullptr, nullptr, "<null>"},
        {CFSTR("Secret"), CFSTR("/../txt"), nullptr, "<null>"},
        {CFSTR("passwd"), nullptr, CFSTR("/etc"), "<null>"},
    };
    for (const Case& c : cases) {
        // Type and subfolder may be null in the table, so they are replaced by the word NULL
        // before the trace text is built.
        SCOPED_TRACE(Utf8(c.name) + " / " + (c.type ? Utf8(c.type) : "NULL") + " / " +
                     (c.subdir ? Utf8(c.subdir) : "NULL"));
        CFURLRef url = CFBundleCopyResourceURL(bundle, c.name, c.type, c.subdir);
        std::string got = PathOf(url);
        EXPECT_EQ(got, c.expected) << "got " << got << ", expected " << c.expected;
        if (url)
            CFRelease(url);
    }
    CFURLRef resources = CFBundleCopyResourcesDirectoryURL(bundle);
    // The folder's path comes back without a trailing slash, while res has one, so the slash is
    // added before comparing.
    EXPECT_EQ(PathOf(resources) + "/", res);
    CFRelease(resources);
    CFRelease(bundle);
}

// The fixture covers the syntax a table may use, such as escapes, bare words and non-ASCII text,
// and the cases at the end cover keys it does not have.
TEST(CFBundleStrings, ReadsTheFixtureTableAndFallsBack)
{
    TemporaryBundle dir("com.example.strings");
    dir.copy(std::string(PANE_FIXTURES_DIR) + "/cf/Localizable.strings",
             "Contents/Resources/English.lproj/Localizable.strings");
    CFBundleRef bundle = dir.open();
    ASSERT_NE(bundle, nullptr);
    struct Case {
        CFStringRef key;
        CFStringRef value;
        const char* expected;
    };
    // An entry that is found wins over the caller's value: "5001" gives "Paper", not "fallback". A
    // key that is not there gives the caller's value, and with a null value the key itself comes
    // back. "Unicode" expects two, three and four byte UTF-8 sequences, the last being a character
    // that UTF-16 stores as a surrogate pair.
    const Case cases[] = {
        {CFSTR("Alert Title"), nullptr, "Conflicting options"},
        {CFSTR("Alert Message"), nullptr, "\"%@\" cannot be used with \"%@\".\nChange one of them."},
        {CFSTR("5001"), CFSTR("fallback"), "Paper"},
        {CFSTR("5002"), nullptr, "Quality"},
        {CFSTR("Tab\tKey"), nullptr, "Tab\\Value"},
        {CFSTR("Unicode"), nullptr, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {CFSTR("Direct"), nullptr, "caf\xC3\xA9"},
        {CFSTR("BareKey"), nullptr, "bare.value"},
        {CFSTR("Alone"), nullptr, "Alone"},
        {CFSTR("Empty"), CFSTR("fallback"), ""},
        {CFSTR("Not There"), CFSTR("fallback"), "fallback"},
        {CFSTR("Not There"), CFSTR(""), "Not There"},
        {CFSTR("Not There"), nullptr, "Not There"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.key));
        CFStringRef got = CFBundleCopyLocalizedString(bundle, c.key, c.value, nullptr);
        EXPECT_EQ(Utf8(got), c.expected);
        if (got)
            CFRelease(got);
    }
    // A missing table answers the fallback.
    CFStringRef missing = CFBundleCopyLocalizedString(bundle, CFSTR("5001"), nullptr, CFSTR("Other"));
    // The default table does have "5001", as "Paper". Getting the key back shows that a lookup in
    // a named table does not go on to search the default one.
    EXPECT_EQ(Utf8(missing), "5001");
    CFRelease(missing);
    CFRelease(bundle);
}

// ascii as UTF-16 code units in the given byte order, BOM first, then extra raw units.
std::string Utf16(const std::string& ascii, bool bigEndian, const std::vector<UInt16>& extraUnitsAtEnd = {},
                  bool bom = true)
{
    std::string out;
    // Writes one code unit as two bytes. For the byte order mark 0xFEFF, big endian gives FE FF
    // and little endian gives FF FE, which is how a reader tells the two apart.
    auto put = [&](UInt16 u) {
        char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    };
    if (bom)
        put(0xFEFF);
    // Read as unsigned char so that a byte of 0x80 or more could not be sign-extended into a unit
    // such as 0xFFE9.
    for (unsigned char c : ascii)
        put(c);
    // Written without any check, which lets a caller place half of a surrogate pair that no valid
    // string could hold.
    for (UInt16 u : extraUnitsAtEnd)
        put(u);
    return out;
}

TEST(CFBundleStrings, EncodingsAndMalformedTables)
{
    // Begins with a comment, so every readable variant built from it also shows that comments are
    // skipped in that encoding.
    const std::string good = "/* c */ \"Key\" = \"Value\";\n";
    // A table ending with an entry whose value has the raw units spliced in: "K2" = "<units>";
    auto utf16WithUnits = [](bool bigEndian, const std::vector<UInt16>& units) {
        // The prefix leaves K2's value open; the closing quote and semicolon are added after the
        // raw units. With a lone 0xD83D the next unit is therefore the quote, not the low
        // surrogate it needs.
        std::vector<UInt16> tail = units;
        tail.push_back('"');
        tail.push_back(';');
        return Utf16("\"Key\" = \"Value\"; \"K2\" = \"", bigEndian, tail);
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool readable;
    };
    // In many of the unreadable tables the entry for Key is complete and comes before the damage,
    // yet Fallback is expected: one fault drops the whole table, not just the entry it is in. The
    // odd byte count case is 26 units, or 52 bytes, plus one stray byte. In the invalid UTF-8
    // case, C3 announces a second byte in the range 80 to BF, and 28 is not one.
    const Case cases[] = {
        {"UTF-8", good, true},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + good, true},
        {"UTF-16LE with BOM", Utf16(good, false), true},
        {"UTF-16BE with BOM", Utf16(good, true), true},
        {"UTF-16BE surrogate pair", utf16WithUnits(true, {0xD83D, 0xDE00}), true},
        {"UTF-16LE lone high surrogate", utf16WithUnits(false, {0xD83D}), false},
        {"UTF-16BE lone low surrogate", utf16WithUnits(true, {0xDE00}), false},
        {"UTF-16 odd byte count", Utf16(good, true) + "X", false},
        {"invalid UTF-8", good + "\"K\" = \"\xC3\x28\";", false},
        {"missing semicolon", "\"Key\" = \"Value\"\n\"K\" = \"V\";", false},
        {"missing value", "\"Key\" = ;", false},
        {"unterminated string", "\"Key\" = \"Value;", false},
        {"unterminated comment", good + "/* never closed", false},
        {"escaped lone high surrogate", "\"Key\" = \"\\UD800\";", false},
        {"escaped lone low surrogate", "\"Key\" = \"\\UDC00\";", false},
        {"escaped high surrogate then non-surrogate", "\"Key\" = \"\\UD800\\U0041\";", false},
        {"short unicode escape", "\"Key\" = \"\\U00E\";", false},
        {"stray character", good + "@", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryBundle dir("com.example.tables");
        dir.write("Contents/Resources/English.lproj/Localizable.strings", c.bytes);
        CFBundleRef bundle = dir.open();
        ASSERT_NE(bundle, nullptr);
        // The caller's value differs from both the key and the table's value, so the answer shows
        // whether the table was used.
        CFStringRef got = CFBundleCopyLocalizedString(bundle, CFSTR("Key"), CFSTR("Fallback"), nullptr);
        std::string expected = c.readable ? "Value" : "Fallback";
        EXPECT_EQ(Utf8(got), expected) << "got " << Utf8(got) << ", expected " << expected;
        CFRelease(got);
        // Only this table has a readable K2. The name is wrapped in std::string because comparing
        // two char pointers would compare addresses, not text.
        if (std::string(c.name) == "UTF-16BE surrogate pair") {
            CFStringRef emoji = CFBundleCopyLocalizedString(bundle, CFSTR("K2"), nullptr, nullptr);
            // 0xD83D and 0xDE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0
            // 9F 98 80 in UTF-8.
            EXPECT_EQ(Utf8(emoji), "\xF0\x9F\x98\x80");
            CFRelease(emoji);
        }
        CFRelease(bundle);
    }
}

TEST(CFBundleStrings, MalformedTableIsReportedWithItsFileAndLine)
{
    static const struct {
        const char* bytes;
        const char* report; // what follows the file's path
    } cases[] = {
        {"\"A\" = \"1\";\n\"B\" = \"2\"\n\"C\" = \"3\";\n", ": line 3: expected ';' after the entry"},
        {"\"A\" = \"1\";\n\n\n\"B\" = ;\n", ": line 4: expected a value after '='"},
        {"\"A\" = \"1\";\n/* open", ": line 2: unterminated comment"},
        {"@", ": line 1: expected a key (a quoted string or a bare word)"},
        {"\"A\" = \"\xC3\x28\";", ": not valid UTF-8 (UTF-16 needs a byte order mark)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TemporaryBundle dir("com.example.report");
        dir.write("Contents/Resources/English.lproj/Localizable.strings", c.bytes);
        CFBundleRef bundle = dir.open();
        ASSERT_NE(bundle, nullptr);
        // Cleared after the bundle is open, so the single message counted below comes from the
        // lookup: the table is read at the first question, not when the bundle opens.
        PDResetRecords();
        CFStringRef got = CFBundleCopyLocalizedString(bundle, CFSTR("A"), nullptr, nullptr);
        // The first three tables define A in a sound entry as "1". Getting the key back confirms
        // that none of a faulty table's strings are used.
        EXPECT_EQ(Utf8(got), "A");
        CFRelease(got);
        // Has to be an ASSERT, as the next line reads message 0.
        ASSERT_EQ(PDGetConsoleMessageCount(), 1);
        std::string message = PDGetConsoleMessage(0);
        std::string expected =
            "English.lproj/Localizable.strings" + std::string(c.report) + "; its strings are not used";
        // Searched for and not compared whole, because the message also holds the path of the
        // temporary folder, which differs from run to run.
        EXPECT_NE(message.find(expected), std::string::npos) << "got " << message << ", expected " << expected;
        // The table is read once: a second lookup says nothing more.
        got = CFBundleCopyLocalizedString(bundle, CFSTR("B"), nullptr, nullptr);
        CFRelease(got);
        EXPECT_EQ(PDGetConsoleMessageCount(), 1);
        CFRelease(bundle);
    }
    PDResetRecords();
}

// A strings table that is a FIFO, a device, a folder or over its cap is not
// used, and the console says which file and why; a link to one is followed.
TEST(CFBundleStrings, TableThatIsNotARegularFileWithinItsCapIsNotUsed)
{
    // Covers every lookup in the loop, since a FIFO in the table's place could block the read for
    // good.
    HangGuard guard;
    for (const FileDamageCase& c : FileDamageCases()) {
        SCOPED_TRACE(c.name);
        TemporaryBundle dir("com.example.damaged.table");
        std::string table = (dir.localized() / "Localizable.strings").string();
        // A sound table is put in place before the damage is done, because the case with a link to
        // a good file must still answer "Value".
        dir.write("Contents/Resources/English.lproj/Localizable.strings", "\"Key\" = \"Value\";");
        DamageFile(table, c.damage, PDGetFileSizeCap(kPDFileStringsTable));
        CFBundleRef bundle = dir.open();
        // Unlike a refused Info.plist, a refused strings table does not stop the bundle from
        // opening; only its strings are lost.
        ASSERT_NE(bundle, nullptr);
        PDResetRecords();
        CFStringRef got = CFBundleCopyLocalizedString(bundle, CFSTR("Key"), CFSTR("Fallback"), nullptr);
        bool readable = c.damage == FileDamage::LinkToGoodFile;
        EXPECT_EQ(Utf8(got), readable ? "Value" : "Fallback");
        CFRelease(got);
        if (readable) {
            EXPECT_EQ(PDGetConsoleMessageCount(), 0) << ConsoleText();
        } else {
            std::string message = OnlyConsoleMessage();
            EXPECT_EQ("", MissingFromRefusal(message, table, c.damage, PDGetFileSizeCap(kPDFileStringsTable)))
                << message;
            EXPECT_NE(message.find("its strings are not used"), std::string::npos) << message;
        }
        CFRelease(bundle);
    }
    PDResetRecords();
}

TEST(CFBundleStrings, TableIsReadOnceAndCached)
{
    // Changes the file while the bundle stays open. Both lookups must give the first text, even
    // though one passes no table name and the other says "Localizable": the two ways of asking
    // share one cached table.
    TemporaryBundle dir("com.example.cache");
    dir.write("Contents/Resources/English.lproj/Localizable.strings", "\"Key\" = \"First\";");
    CFBundleRef bundle = dir.open();
    ASSERT_NE(bundle, nullptr);
    CFStringRef first = CFBundleCopyLocalizedString(bundle, CFSTR("Key"), nullptr, nullptr);
    dir.write("Contents/Resources/English.lproj/Localizable.strings", "\"Key\" = \"Second\";");
    CFStringRef second = CFBundleCopyLocalizedString(bundle, CFSTR("Key"), nullptr, CFSTR("Localizable"));
    EXPECT_EQ(Utf8(first), "First");
    EXPECT_EQ(Utf8(second), "First");
    CFRelease(first);
    CFRelease(second);
    CFRelease(bundle);
}

#ifdef CF_TEST_PLUGIN_PATH

// The type that the test plists list the factory under, and the one the factory agrees to serve.
// Asking it for another type gives null.
const char* const kTypeUUID = "BDB091F4-E57F-11D3-B5CC-0050E4603277";
// The factory UUID compiled into cf_test_plugin, written in lower case as plists may.
const char* const kFactoryUUIDLower = "0c7a1e52-3b9d-4f60-a2e8-51d4c39b7f10";

// Info.plist of a test plug-in whose factory is served by functionName.
std::string PlugInPlist(const std::string& identifier, const std::string& executable, const std::string& functionName)
{
    // With no executable name the whole key is left out, which is what the "no CFBundleExecutable"
    // case needs.
    std::string exe = executable.empty() ? "" : "<key>CFBundleExecutable</key><string>" + executable + "</string>\n";
    // The factory's UUID appears twice: CFPlugInFactories ties it to the function to call, and
    // CFPlugInTypes lists it under the type it serves. Both have to agree for a search by type to
    // lead to an instance.
    return Plist("<key>CFBundleIdentifier</key><string>" + identifier + "</string>\n" + exe +
                 "<key>CFPlugInFactories</key><dict><key>" + kFactoryUUIDLower + "</key><string>" + functionName +
                 "</string></dict>\n"
                 "<key>CFPlugInTypes</key><dict><key>" +
                 kTypeUUID + "</key><array><string>" + kFactoryUUIDLower + "</string></array></dict>\n");
}

// A plug-in bundle directory in a fresh folder under the build directory,
// removed again when the object goes.
class BuildDirBundle
{
  public:
    explicit BuildDirBundle(const std::string& name)
        : folder_(name, std::filesystem::path(PANE_BUILD_DIR) / "cf-plugin-bundles"),
          path_(folder_.path() / (name + ".plugin"))
    {
        // Creates Contents as well, so write and installPlugIn find their folders there; neither
        // creates one.
        std::filesystem::create_directories(path_ / "Contents" / "MacOS");
    }

    const std::filesystem::path& path() const
    {
        return path_;
    }
    void write(const std::string& relative, const std::string& contents) const
    {
        // The stream is a temporary, flushed and closed at the end of the statement, so the file
        // is complete before a bundle is opened on it.
        std::ofstream(path_ / relative, std::ios::binary) << contents;
    }
    // Installs the built cf_test_plugin as Contents/MacOS/<fileName>.
    void installPlugIn(const std::string& fileName) const
    {
        std::filesystem::copy_file(CF_TEST_PLUGIN_PATH, path_ / "Contents" / "MacOS" / fileName,
                                   std::filesystem::copy_options::overwrite_existing);
    }

  private:
    // Has to stay declared before path_: members are initialised in the order of declaration, and
    // path_ is built from this folder's path.
    TemporaryFolder folder_;
    std::filesystem::path path_;
};

// Helpers for the plug-in tests, which all use the same factory UUID. A test that left its plug-in
// open would leave that factory registered for the next one.
class CFPlugIns : public testing::Test
{
  protected:
    CFUUIDRef Uuid(const char* text)
    {
        // The text is needed only while it is parsed. The UUID returned belongs to the caller, who
        // has to release it.
        CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
        CFUUIDRef u = CFUUIDCreateFromString(nullptr, s);
        CFRelease(s);
        return u;
    }
    // Opens dir as a plug-in through its URL.
    CFPlugInRef Open(const BuildDirBundle& dir)
    {
        // Kept in a variable because the URL is made from a pointer into this string.
        std::string path = dir.path().string();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                               (CFIndex)path.size(), true);
        CFPlugInRef plugIn = CFPlugInCreate(nullptr, url);
        CFRelease(url);
        return plugIn;
    }
};

TEST_F(CFPlugIns, FactoryIsFoundCalledAndCounted)
{
    // Taken before the UUIDs are made, so the final comparison needs them released too.
    long before = PDGetLiveObjectCount();
    CFUUIDRef type = Uuid(kTypeUUID);
    CFUUIDRef factory = Uuid(kFactoryUUIDLower);
    {
        BuildDirBundle dir("Good");
        dir.write("Contents/Info.plist", PlugInPlist("com.example.plugin.good", "TestPlugIn", "CFTestPlugInFactory"));
        // The plist says "TestPlugIn" while the file has the .so suffix, so the loader has to add
        // it.
        dir.installPlugIn("TestPlugIn.so");
        CFPlugInRef plugIn = Open(dir);
        ASSERT_NE(plugIn, nullptr);
        // A plug-in and its bundle are one object here, which is why plugIn is passed to CFBundle
        // calls throughout.
        EXPECT_EQ(CFPlugInGetBundle(plugIn), plugIn);
        // Opening registers the factory but loads no code. The search by type below works from the
        // plist alone, and creating the first instance is what loads the executable.
        EXPECT_FALSE(CFBundleIsExecutableLoaded(plugIn));

        CFArrayRef factories = CFPlugInFindFactoriesForPlugInType(type);
        ASSERT_EQ(CFArrayGetCount(factories), 1);
        EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(factories, 0), factory));
        CFRelease(factories);

        void* instance = CFPlugInInstanceCreate(nullptr, factory, type);
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(CFBundleIsExecutableLoaded(plugIn));
        // Counts instances alive for this factory, not calls made to it. The count decides whether
        // the code may be unloaded.
        EXPECT_EQ(PDGetPlugInInstanceCount(factory), 1);
        typedef long (*MagicFunction)(const void*);
        typedef void (*ReleaseFunction)(void*);
        typedef int (*AnswerFunction)(void);
        MagicFunction magic =
            (MagicFunction)CFBundleGetFunctionPointerForName(plugIn, CFSTR("CFTestPlugInInstanceMagic"));
        ReleaseFunction release =
            (ReleaseFunction)CFBundleGetFunctionPointerForName(plugIn, CFSTR("CFTestPlugInReleaseInstance"));
        AnswerFunction answer = (AnswerFunction)CFBundleGetFunctionPointerForName(plugIn, CFSTR("CFTestPlugInAnswer"));
        // A function that was not found would be a null pointer, so the test stops here before
        // calling any of them.
        ASSERT_TRUE(magic && release && answer);
        EXPECT_EQ(magic(instance), 0x5EED);
        EXPECT_EQ(answer(), 42);

        // A factory asked for a type it does not serve gives nothing.
        CFUUIDRef otherType = Uuid("A996FD7E-B738-11D3-8519-0050E4603277");
        EXPECT_EQ(CFPlugInInstanceCreate(nullptr, factory, otherType), nullptr);
        CFRelease(otherType);

        // The instance is freed by the plug-in's own function, which must also bring the count
        // down; otherwise the code would be held for good.
        release(instance);
        EXPECT_EQ(PDGetPlugInInstanceCount(factory), 0);
        CFPlugInRemoveInstanceForFactory(factory); // nothing left to remove: stays at 0
        EXPECT_EQ(PDGetPlugInInstanceCount(factory), 0);

        EXPECT_EQ(CFBundleGetFunctionPointerForName(plugIn, CFSTR("NoSuchFunction")), nullptr);
        CFStringRef why = CFBundleCopyLoadError(plugIn);
        // The load error names the function asked for, so a misspelt name can be recognised from
        // the message.
        EXPECT_NE(Utf8(why).find("NoSuchFunction"), std::string::npos) << Utf8(why);
        if (why)
            CFRelease(why);
        CFRelease(plugIn);
    }
    // Once the plug-in is gone its factories are no longer registered.
    CFArrayRef none = CFPlugInFindFactoriesForPlugInType(type);
    // The search gives an empty array here, not null, so the result still has to be released.
    EXPECT_EQ(CFArrayGetCount(none), 0);
    EXPECT_EQ(CFPlugInInstanceCreate(nullptr, factory, type), nullptr);
    CFRelease(none);
    CFRelease(type);
    CFRelease(factory);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

// In every case the plug-in opens, because its plist is sound. The failure shows only when an
// instance is asked for, and the reason is kept on the bundle.
TEST_F(CFPlugIns, FailuresGiveNullAndAReason)
{
    struct Case {
        const char* name;
        const char* executable; // CFBundleExecutable, "" for none
        bool installExecutable; // copy cf_test_plugin into Contents/MacOS
        const char* function;
        const char* reasonPart; // expected in CFBundleCopyLoadError
    };
    static const Case cases[] = {
        {"factory function missing from the executable", "TestPlugIn", true, "NoSuchFactory", "NoSuchFactory"},
        {"no CFBundleExecutable", "", false, "CFTestPlugInFactory", "missing CFBundleExecutable"},
        {"executable named but absent", "Absent", false, "CFTestPlugInFactory", "Absent"},
    };
    CFUUIDRef type = Uuid(kTypeUUID);
    CFUUIDRef factory = Uuid(kFactoryUUIDLower);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long before = PDGetLiveObjectCount();
        BuildDirBundle dir("Bad");
        dir.write("Contents/Info.plist", PlugInPlist("com.example.plugin.bad", c.executable, c.function));
        if (c.installExecutable)
            dir.installPlugIn("TestPlugIn.so");
        CFPlugInRef plugIn = Open(dir);
        ASSERT_NE(plugIn, nullptr);
        EXPECT_EQ(CFPlugInInstanceCreate(nullptr, factory, type), nullptr);
        // A failed creation must not be counted, or the executable would be held for an instance
        // that does not exist.
        EXPECT_EQ(PDGetPlugInInstanceCount(factory), 0);
        CFStringRef why = CFBundleCopyLoadError(plugIn);
        EXPECT_NE(Utf8(why).find(c.reasonPart), std::string::npos) << "got " << Utf8(why);
        if (why)
            CFRelease(why);
        // Only the first case has a file that loads; what it lacks is the factory function. Asked
        // after the load error was copied, so the reason checked above belongs to the failed
        // creation and not to this call.
        EXPECT_EQ(CFBundleLoadExecutable(plugIn) != 0, c.installExecutable);
        CFRelease(plugIn);
        EXPECT_EQ(PDGetLiveObjectCount(), before);
    }
    CFRelease(type);
    CFRelease(factory);
}

// dlopen would wait for ever on a FIFO: an executable that is not a regular
// file is not loaded, and the load error says why; a link to one is loaded.
TEST_F(CFPlugIns, AnExecutableThatIsNotARegularFileIsNotLoaded)
{
    HangGuard guard;
    for (const FileDamageCase& c : FileDamageCases()) {
        SCOPED_TRACE(c.name);
        BuildDirBundle dir("Damaged");
        dir.write("Contents/Info.plist",
                  PlugInPlist("com.example.plugin.damaged", "TestPlugIn", "CFTestPlugInFactory"));
        // The real executable is installed before the damage, so the case with a link to a good
        // file has something that can be loaded.
        dir.installPlugIn("TestPlugIn.so");
        std::string executable = (dir.path() / "Contents" / "MacOS" / "TestPlugIn.so").string();
        DamageFile(executable, c.damage, PDGetFileSizeCap(kPDFileExecutable));
        CFPlugInRef plugIn = Open(dir);
        ASSERT_NE(plugIn, nullptr);
        bool loadable = c.damage == FileDamage::LinkToGoodFile;
        // Loading is asked for directly, with no instance made, so the refusal is seen at the load
        // itself.
        EXPECT_EQ(CFBundleLoadExecutable(plugIn) != 0, loadable);
        CFStringRef why = CFBundleCopyLoadError(plugIn);
        if (!loadable) {
            EXPECT_EQ("", MissingFromRefusal(Utf8(why), executable, c.damage, PDGetFileSizeCap(kPDFileExecutable)))
                << Utf8(why);
        }
        if (why)
            CFRelease(why);
        CFRelease(plugIn);
    }
}

TEST_F(CFPlugIns, ExecutableWithoutSoSuffixIsUsedWhenNoSoExists)
{
    BuildDirBundle dir("Plain");
    dir.write("Contents/Info.plist", PlugInPlist("com.example.plugin.plain", "TestPlugIn", "CFTestPlugInFactory"));
    dir.installPlugIn("TestPlugIn");
    CFPlugInRef plugIn = Open(dir);
    ASSERT_NE(plugIn, nullptr);
    CFURLRef exe = CFBundleCopyExecutableURL(plugIn);
    // The URL names the file that was really found, here without a suffix, and not a guess with
    // .so added.
    EXPECT_EQ(PathOf(exe), std::filesystem::canonical(dir.path()).string() + "/Contents/MacOS/TestPlugIn");
    CFRelease(exe);
    EXPECT_TRUE(CFBundleLoadExecutable(plugIn));
    // Takes effect at once because no instance was made; compare the next test, where a live
    // instance makes the same call do nothing.
    CFBundleUnloadExecutable(plugIn);
    EXPECT_FALSE(CFBundleIsExecutableLoaded(plugIn));
    CFRelease(plugIn);
}

TEST_F(CFPlugIns, CodeStaysMappedWhileInstancesLive)
{
    long before = PDGetLiveObjectCount();
    CFUUIDRef type = Uuid(kTypeUUID);
    CFUUIDRef factory = Uuid(kFactoryUUIDLower);
    // Declared outside the block because the instance and its release function are used after the
    // plug-in and its folder are gone.
    void* instance = nullptr;
    typedef void (*ReleaseFunction)(void*);
    ReleaseFunction release = nullptr;
    {
        BuildDirBundle dir("Held");
        dir.write("Contents/Info.plist", PlugInPlist("com.example.plugin.held", "TestPlugIn", "CFTestPlugInFactory"));
        dir.installPlugIn("TestPlugIn.so");
        CFPlugInRef plugIn = Open(dir);
        ASSERT_NE(plugIn, nullptr);
        instance = CFPlugInInstanceCreate(nullptr, factory, type);
        ASSERT_NE(instance, nullptr);
        release = (ReleaseFunction)CFBundleGetFunctionPointerForName(plugIn, CFSTR("CFTestPlugInReleaseInstance"));
        ASSERT_NE(release, nullptr);
        CFBundleUnloadExecutable(plugIn); // refused: an instance still runs this code
        EXPECT_TRUE(CFBundleIsExecutableLoaded(plugIn));
        CFRelease(plugIn); // the bundle goes, its code stays
    }
    // The count outlives the bundle, as it belongs to the factory and its instance.
    EXPECT_EQ(PDGetPlugInInstanceCount(factory), 1);
    // Runs code from the released plug-in, whose file has been removed as well. Had the code been
    // unmapped with the bundle, this call would jump to an address that no longer holds it.
    release(instance);
    EXPECT_EQ(PDGetPlugInInstanceCount(factory), 0);
    CFRelease(type);
    CFRelease(factory);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

#endif

// Sets the preferred languages for one test and puts back "none" (English) after it.
class PreferredLanguages
{
  public:
    explicit PreferredLanguages(const std::vector<const char*>& languages)
    {
        PDSetPreferredLanguages(languages.data(), static_cast<int>(languages.size()));
    }
    ~PreferredLanguages()
    {
        // Runs on every way out of a scope, including an early return from a failed ASSERT, so one
        // test's languages cannot reach the next.
        PDSetPreferredLanguages(nullptr, 0);
    }
    // A copy would put the default languages back when it was destroyed, while the original was
    // still meant to be in force.
    PreferredLanguages(const PreferredLanguages&) = delete;
    PreferredLanguages& operator=(const PreferredLanguages&) = delete;
};

TEST(CFBundleStrings, PreferredLanguagesChooseTheLocalization)
{
    TemporaryBundle dir("com.example.languages");
    // Localizations by the bundle's language name and by language codes; only
    // English and Japanese hold a nib.
    static const struct {
        const char* file;
        const char* contents;
    } kFiles[] = {
        {"English.lproj/Localizable.strings", "\"Tab\" = \"Paper\"; \"Only\" = \"English\";"},
        {"English.lproj/PrintSetting.nib", "<nib/>"},
        {"French.lproj/Localizable.strings", "\"Tab\" = \"Papier\";"},
        {"fr_CA.lproj/Localizable.strings", "\"Tab\" = \"Papier (Canada)\";"},
        {"ja.lproj/Localizable.strings", "\"Tab\" = \"用紙\";"},
        {"ja.lproj/PrintSetting.nib", "<nib lang='ja'/>"},
    };
    for (const auto& f : kFiles)
        dir.write(std::string("Contents/Resources/") + f.file, f.contents);
    const std::string res = dir.path().string() + "/Contents/Resources/";
    struct Case {
        std::vector<const char*> languages;
        const char* tab;
        const char* nib; // the folder PrintSetting.nib is found in
    };
    // A full match comes first: "fr_CA" has its own folder. "fr_BE" has none and falls back to its
    // language, "fr", which finds the folder called French. The nib is looked up separately from
    // the strings, so French strings go with the English nib because no French one exists.
    const Case cases[] = {
        {{}, "Paper", "English"},
        {{"fr"}, "Papier", "English"},
        {{"fr_CA"}, "Papier (Canada)", "English"},
        {{"fr_BE"}, "Papier", "English"},
        {{"ja_JP", "fr"}, "用紙", "ja"},
        // The first language the bundle has wins; none of them: English.
        {{"de", "it", "fr"}, "Papier", "English"},
        {{"de", "it"}, "Paper", "English"},
        // Names that could leave the resources folder are left out.
        {{"../English.lproj/../ja", "/tmp", "fr"}, "Papier", "English"},
    };
    for (const Case& c : cases) {
        // front() may not be called on an empty vector, and the first case has no languages.
        SCOPED_TRACE(c.languages.empty() ? "no languages" : c.languages.front());
        // Set before the bundle is opened, and undone at the end of this pass of the loop.
        PreferredLanguages preferred(c.languages);
        CFBundleRef bundle = dir.open();
        ASSERT_NE(bundle, nullptr);
        CFStringRef tab = CFBundleCopyLocalizedString(bundle, CFSTR("Tab"), nullptr, nullptr);
        // "Only" is in the English table alone, so this lookup has to go past the chosen
        // language's table in every other case.
        CFStringRef only = CFBundleCopyLocalizedString(bundle, CFSTR("Only"), nullptr, nullptr);
        EXPECT_EQ(Utf8(tab), c.tab);
        // A key the localization lacks is read from English.
        EXPECT_EQ(Utf8(only), "English");
        CFURLRef nib = CFBundleCopyResourceURL(bundle, CFSTR("PrintSetting"), CFSTR("nib"), nullptr);
        EXPECT_EQ(PathOf(nib), res + c.nib + ".lproj/PrintSetting.nib");
        CFRelease(tab);
        CFRelease(only);
        if (nib != nullptr)
            CFRelease(nib);
        // Needed between cases and not just for tidiness: opening a folder whose bundle is still
        // live gives the same object back, with the strings it has already cached for the previous
        // languages.
        CFRelease(bundle);
    }
}

} // namespace
