// pde-bundle: the bundles it makes from PPD files load in the host like the
// shipped one, on both paths, with a row per option in the tab of its group.
#include <CoreFoundation/CoreFoundation.h>
#include <HIToolbox/HIToolbox.h>
#include <cups/ppd.h>

#include "HostTestSupport.h"

#include <PlatformDriving/PlatformFiles.h>

#include "BundleMaker.h"
#include "CFConversions.h"
#include "DamagedFiles.h"
#include "PageText.h"
#include "ScopedCF.h"
#include "TestPNG.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// Its six options, their groups and the Tray2 choice are spelled out as expected values in several
// tests below, so a change to this PPD has to be carried into them.
const std::string kMakerFixture = HostFixture("bundle-maker.ppd");

// Runs pde-bundle on the PPDs into dir/name with further arguments.
HostRun MakeBundle(const std::string& output, const std::vector<std::string>& ppds,
                   const std::vector<std::string>& more = {})
{
    // The PPDs are positional and go last, after the further options, so that an option such as
    // --keys stays next to its value.
    std::vector<std::string> args = {"--output", output};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), ppds.begin(), ppds.end());
    return RunProgram(PANE_BUNDLE_MAKER_PATH, args);
}

// Opens the bundle directory through the platform; the caller releases it.
CFBundleRef OpenBundle(const std::string& path)
{
    // The final true marks the path as a directory, which is what a bundle's URL names.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                           (CFIndex)path.size(), true);
    if (url == nullptr)
        return nullptr;
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    return bundle;
}

// The strings of an array entry of the bundle's Info.plist.
std::vector<std::string> InfoStrings(CFBundleRef bundle, CFStringRef key)
{
    std::vector<std::string> strings;
    // The value comes by a Get call and belongs to the bundle, so it is not released here. A
    // missing key or one that is no array gives an empty list, which a comparison with expected
    // strings then reports as a failure.
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, key);
    if (value == nullptr || CFGetTypeID(value) != CFArrayGetTypeID())
        return strings;
    for (CFIndex i = 0; i < CFArrayGetCount((CFArrayRef)value); i++) {
        // There is room for 255 bytes of UTF-8 and the terminator, far more than the model names
        // and PPD keywords in these tests take.
        char text[256] = "";
        CFStringGetCString((CFStringRef)CFArrayGetValueAtIndex((CFArrayRef)value, i), text, sizeof text,
                           kCFStringEncodingUTF8);
        strings.push_back(text);
    }
    return strings;
}

// The options the pane should show for a PPD: every option with choices, in
// PPD order, without installable options, PageRegion and Collate.
std::vector<std::string> ExpectedKeys(const std::string& path)
{
    std::vector<std::string> keys;
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    if (ppd == nullptr)
        return keys;
    for (int g = 0; g < ppd->num_groups; g++) {
        if (std::string(ppd->groups[g].name) == "InstallableOptions")
            continue;
        for (int o = 0; o < ppd->groups[g].num_options; o++) {
            const ppd_option_t& option = ppd->groups[g].options[o];
            std::string keyword = option.keyword;
            // Collate has the print dialog's own Collated box.
            if (keyword != "PageRegion" && keyword != "Collate" && option.num_choices > 0)
                keys.push_back(option.keyword);
        }
    }
    ppdClose(ppd);
    return keys;
}

// Runs the host on a made bundle and checks that the pane took it as it is.
nlohmann::json RunMadeBundle(const std::string& bundle, const std::string& ppd, const std::string& system,
                             const std::vector<std::string>& commands = {"summary"})
{
    // The commands follow the options as positional arguments; with the default, the host is just
    // asked for its summary.
    std::vector<std::string> args = {"--json", "--bundle", bundle, "--ppd", ppd, "--system", system};
    args.insert(args.end(), commands.begin(), commands.end());
    HostRun run = RunHost(args);
    // These are EXPECT checks because GoogleTest's fatal ASSERT ones return without a value, which
    // a function that returns a report cannot do. The caller therefore goes on with the report
    // even after a failure here.
    EXPECT_EQ(0, run.exitCode) << run.err;
    // A status missing from the initialize report reads as -1 and fails just as a real error does.
    EXPECT_EQ(0, run.json["initialize"].value("status", -1)) << run.err;
    EXPECT_FALSE(run.json.contains("warning")) << run.json.value("warning", "");
    ExpectBackToStart(run.json);
    return run.json;
}

// Whether the control with ID (0, number) lies inside pane and inside its bounds.
bool RowInsidePane(WindowRef window, SInt32 number, ControlRef pane)
{
    // Controls are looked up with signature 0 and a number built from the option's position in the
    // bundle's key list, counted from 0: 1000 plus the position for the row control, 2000 plus the
    // position for its label.
    ControlID id = {0, number};
    ControlRef control = nullptr, parent = nullptr;
    // The control has to be embedded directly in this pane. Bounds alone would not tell the tabs
    // apart, since rows on different tabs can have the same place.
    if (GetControlByID(window, &id, &control) != noErr || GetSuperControl(control, &parent) != noErr || parent != pane)
        return false;
    Rect inner, outer;
    GetControlBounds(control, &inner);
    GetControlBounds(pane, &outer);
    // Edges that touch the pane's edge still count as inside.
    return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
           inner.right <= outer.right;
}

// The tab pane, from 1, that holds the row control of key position i; 0 when none.
int TabOfRow(WindowRef window, SInt32 position)
{
    ControlRef pane = nullptr;
    // The loop has no upper limit and ends at the first number without a pane, so the panes must
    // be numbered 5001, 5002 and on without a gap. A row on the second tab fails for 5001, matches
    // 5002 and gives 2. A row that sticks out of its own pane matches none and gives 0, which
    // makes this a check of the layout as well.
    for (int tab = 1;; tab++) {
        ControlID paneID = {0x74616273, 5000 + tab}; // 'tabs'
        if (GetControlByID(window, &paneID, &pane) != noErr || pane == nullptr)
            return 0;
        if (RowInsidePane(window, 1000 + position, pane))
            return tab;
    }
}

// Opens the first window of the bundle's nib; the caller disposes of it.
WindowRef OpenFirstWindow(CFBundleRef bundle)
{
    IBNibRef nib = nullptr;
    WindowRef window = nullptr;
    if (CreateNibReferenceWithCFBundle(bundle, CFSTR("PrintSetting"), &nib) != noErr)
        return nullptr;
    // The status is not read: window starts out null, and the tests assert that what they get back
    // is not null.
    CreateWindowFromNib(nib, CFSTR("PrintSetting_0"), &window);
    // The reference is needed only to build the window, which goes on living without it.
    DisposeNibReference(nib);
    return window;
}

} // namespace

TEST(BundleMaker, ListsTheOptionsAndPlacesEachInTheTabOfItsGroup)
{
    TempDir dir;
    std::string bundlePath = dir.Path() + "/Made.plugin";
    HostRun made = MakeBundle(bundlePath, {kMakerFixture});
    ASSERT_EQ(0, made.exitCode) << made.err;

    CFBundleRef bundle = OpenBundle(bundlePath);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ(std::vector<std::string>{"Velqo Maker Test PS"}, InfoStrings(bundle, CFSTR("PMProductsSupported")));
    std::vector<std::string> keys = InfoStrings(bundle, CFSTR("PMPPDKeysSupported"));
    EXPECT_EQ((std::vector<std::string>{"PageSize", "InputSlot", "VQSeparator", "VQFold", "Resolution", "VQJobHold"}),
              keys);

    WindowRef window = OpenFirstWindow(bundle);
    ASSERT_NE(nullptr, window);
    static const struct {
        const char* key;
        int tab;
        OSType kind;
        bool label;
    } kRows[] = {
        {"PageSize", 1, kControlKindPopupButton, true},   {"InputSlot", 1, kControlKindPopupButton, true},
        {"VQSeparator", 2, kControlKindCheckBox, false},  {"VQFold", 2, kControlKindPopupButton, true},
        {"Resolution", 3, kControlKindPopupButton, true}, {"VQJobHold", 4, kControlKindPopupButton, true},
    };
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; i++) {
        SCOPED_TRACE(kRows[i].key);
        EXPECT_EQ(kRows[i].tab, TabOfRow(window, (SInt32)i)) << "got the tab, expected " << kRows[i].tab;
        ControlID rowID = {0, 1000 + (SInt32)i}, labelID = {0, 2000 + (SInt32)i};
        ControlRef row = nullptr, label = nullptr;
        ASSERT_EQ(noErr, GetControlByID(window, &rowID, &row));
        ControlKind kind = {0, 0};
        GetControlKind(row, &kind);
        EXPECT_EQ(kRows[i].kind, kind.kind);
        EXPECT_EQ(kRows[i].label, GetControlByID(window, &labelID, &label) == noErr);
    }
    DisposeWindow(window);
    CFRelease(bundle);
}

TEST(BundleMaker, MadeBundleShowsEveryOptionOnBothPaths)
{
    TempDir dir;
    std::string bundlePath = dir.Path() + "/Made.plugin";
    ASSERT_EQ(0, MakeBundle(bundlePath, {kMakerFixture}).exitCode);
    for (const char* system : {"10.4.8", "10.2.9"}) {
        SCOPED_TRACE(system);
        nlohmann::json report = RunMadeBundle(bundlePath, kMakerFixture, system);
        EXPECT_EQ(ExpectedKeys(kMakerFixture), RowKeys(report));
        EXPECT_EQ("checkbox", RowOf(report, "VQSeparator").value("kind", ""));
        EXPECT_EQ("popup", RowOf(report, "VQFold").value("kind", ""));
        nlohmann::json slot = RowOf(report, "InputSlot");
        EXPECT_EQ("Bac d'entr\xc3\xa9"
                  "e",
                  slot.value("title", ""));
        EXPECT_FALSE(ItemOf(slot["choices"], "Tray2").value("enabled", true)) << "ruled out by the installed options";
    }
}

// One bundle is made from four PPDs with options of their own, then the host is run with one PPD
// at a time. The rows must be that printer's options and no others, which shows that the window
// was picked by the model.
TEST(BundleMaker, ServesEachModelWithItsOwnWindow)
{
    TempDir dir;
    std::string bundlePath = dir.Path() + "/Made.plugin";
    const std::vector<std::string> ppds = {ExamplePPD("VelqoLP7200.ppd"), ExamplePPD("VelqoLP9600.ppd"),
                                           ExamplePPD("VelqoLP3100J.ppd"), kMakerFixture};
    HostRun made = MakeBundle(bundlePath, ppds);
    ASSERT_EQ(0, made.exitCode) << made.err;
    EXPECT_NE(std::string::npos, made.out.find("4 models")) << made.out;

    for (const std::string& ppd : ppds) {
        SCOPED_TRACE(ppd);
        nlohmann::json report = RunMadeBundle(bundlePath, ppd, "10.4.8");
        // Rows follow the bundle's key list, which merges the PPDs' orders.
        std::vector<std::string> expected = ExpectedKeys(ppd), got = RowKeys(report);
        // Sets are compared because a key list merged from four PPDs need not keep the order of
        // any one of them.
        EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()),
                  std::set<std::string>(got.begin(), got.end()));
        // The sets above hide repeated rows. With A and B expected and A, B, B shown, the sets are
        // equal but the sizes are 2 and 3.
        EXPECT_EQ(expected.size(), got.size());
    }
    // The same PPD twice is one model and one window.
    std::string twicePath = dir.Path() + "/Twice.plugin";
    HostRun twice = MakeBundle(twicePath, {kMakerFixture, kMakerFixture});
    ASSERT_EQ(0, twice.exitCode) << twice.err;
    EXPECT_NE(std::string::npos, twice.out.find("1 model, 6 keys, 1 window")) << twice.out;
}

TEST(BundleMaker, KeepsTheKeyListTheUserGives)
{
    TempDir dir;
    std::string bundlePath = dir.Path() + "/Made.plugin";
    ASSERT_EQ(0, MakeBundle(bundlePath, {kMakerFixture}, {"--keys", "Resolution,VQAbsent,VQSeparator"}).exitCode);
    CFBundleRef bundle = OpenBundle(bundlePath);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ((std::vector<std::string>{"Resolution", "VQAbsent", "VQSeparator"}),
              InfoStrings(bundle, CFSTR("PMPPDKeysSupported")));
    CFRelease(bundle);
    nlohmann::json report = RunMadeBundle(bundlePath, kMakerFixture, "10.4.8");
    EXPECT_EQ((std::vector<std::string>{"Resolution", "VQSeparator"}), RowKeys(report));
}

// A PPD of count PickOne options in one General group, besides PageSize.
std::string ManyOptionsPPD(int count)
{
    // PageSize comes first and takes position 0, so the option with number i has position i + 1. A
    // count of 120 gives 121 options at positions 0 to 120.
    std::string text = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n"
                       "*NickName: \"Velqo Many Options PS\"\n*OpenGroup: General/General\n"
                       "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n*PageSize A4: \"\"\n*CloseUI: *PageSize\n"
                       "*PaperDimension A4: \"595 842\"\n";
    for (int i = 0; i < count; i++) {
        std::string key = "VQOption" + std::to_string(i);
        // For i = 7 this writes the option VQOption7 with the text "Option 7", the choices A and
        // B, and A as the default.
        text += "*OpenUI *" + key + "/Option " + std::to_string(i) + ": PickOne\n*Default" + key + ": A\n*" + key +
                " A/A: \"\"\n*" + key + " B/B: \"\"\n*CloseUI: *" + key + "\n";
    }
    return text + "*CloseGroup: General\n";
}

TEST(BundleMaker, ManyOptionsFitThePaneAndTooManyAreRefused)
{
    TempDir dir;
    // 121 options of one group: more than a tab pane holds, so the later
    // ones go on to the next tabs; every row stays inside its pane.
    std::string ppd = dir.Path() + "/many.ppd";
    WriteTextFile(ppd, ManyOptionsPPD(120));
    std::string bundlePath = dir.Path() + "/Many.plugin";
    HostRun made = MakeBundle(bundlePath, {ppd});
    ASSERT_EQ(0, made.exitCode) << made.err;
    CFBundleRef bundle = OpenBundle(bundlePath);
    ASSERT_NE(nullptr, bundle);
    WindowRef window = OpenFirstWindow(bundle);
    ASSERT_NE(nullptr, window);
    std::set<std::vector<short>> places;
    for (SInt32 i = 0; i < 121; i++) {
        SCOPED_TRACE(i);
        int tab = TabOfRow(window, i);
        EXPECT_NE(0, tab) << "the row control is outside every tab pane";
        ControlID id = {0, 1000 + i};
        ControlRef control = nullptr;
        ASSERT_EQ(noErr, GetControlByID(window, &id, &control));
        Rect bounds;
        GetControlBounds(control, &bounds);
        EXPECT_TRUE(places.insert({(short)tab, bounds.top, bounds.left}).second) << "two rows in one place";
    }
    DisposeWindow(window);
    CFRelease(bundle);
    nlohmann::json report = RunMadeBundle(bundlePath, ppd, "10.4.8");
    EXPECT_EQ(121u, report.value("rows", nlohmann::json::array()).size());
    // One General group and nothing else: sorted by kind, the fullest going on.
    EXPECT_EQ((std::vector<std::string>{"Paper", "Extras", "Extras (2)", "Extras (3)", "Extras (4)", "Extras (5)",
                                        "Extras (6)", "Extras (7)"}),
              report["tabs"]["titles"].get<std::vector<std::string>>());

    WriteTextFile(ppd, ManyOptionsPPD(300));
    HostRun refused = MakeBundle(dir.Path() + "/TooMany.plugin", {ppd});
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.err.find("do not fit")) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/TooMany.plugin"));

    // The host, making the bundle itself, names the program that has --keys.
    std::filesystem::create_directories(dir.Path() + "/bundles");
    setenv("XDG_CACHE_HOME", (dir.Path() + "/cache").c_str(), 1);
    HostRun host = RunHost({"--ppd", ppd, "--bundles", dir.Path() + "/bundles", "show"});
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(1, host.exitCode) << host.err;
    for (const HostRun* run : {&refused, &host}) {
        EXPECT_NE(std::string::npos, run->err.find("301 options do not fit the pane (at most 228); make a bundle of "
                                                   "fewer of them with pde-bundle --keys KEY,KEY,..."))
            << run->err;
        EXPECT_EQ(std::string::npos, run->err.find("name fewer with --keys")) << run->err;
    }
}

// The bounds of the control with ID (0, number) in the window; all 0 when none.
Rect ControlBoundsOf(WindowRef window, SInt32 number)
{
    ControlID id = {0, number};
    ControlRef control = nullptr;
    // A control that is not found keeps these zeros, so its width is 0 and the checks for a
    // minimum width fail on it.
    Rect bounds = {0, 0, 0, 0};
    if (GetControlByID(window, &id, &control) == noErr && control != nullptr)
        GetControlBounds(control, &bounds);
    return bounds;
}

// The content bounds of a nib window: its root control's.
Rect WindowContent(WindowRef window)
{
    ControlRef root = nullptr;
    Rect bounds = {0, 0, 0, 0};
    // The root control contains the window's other controls, so its right and bottom edges tell
    // how far the window's content reaches.
    if (GetRootControl(window, &root) == noErr)
        GetControlBounds(root, &bounds);
    return bounds;
}

// The widths to expect are measured with the shared page text instead of being written down as
// pixels, so the checks compare each control with the very text it has to hold. Two languages are
// tried on long texts, then a small PPD shows the opposite case.
TEST(BundleMaker, RowsHoldTheirTextsInThePagesFont)
{
    std::string reason;
    const PageText* page = PageText::Shared(&reason);
    ASSERT_NE(nullptr, page) << reason;
    //  A popup whose label and one choice are long, its French longer still;
    //  a check box with a long title; a short popup on a tab of its own.
    const std::string longTitle = "Image Position Along The Binding Edge Of Booklets";
    const std::string longChoice = "Staple two at the left with a fold and a punch of four holes";
    const std::string frenchTitle = "Position de l'image le long du bord de reliure des livrets pliés";
    const std::string checkTitle = "Print a separator sheet between the copies of every set";
    TempDir dir;
    std::string ppd = dir.Path() + "/wide.ppd";
    // The Finishing group is written before Paper, which fixes the positions used below:
    // VQPosition is 0, VQSeparator 1 and PageSize 2. Only the title of VQPosition has a French
    // translation; the long choice and the check box's title have none.
    WriteTextFile(ppd, "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n"
                       "*LanguageEncoding: ISOLatin1\n*cupsLanguages: \"fr\"\n*NickName: \"Velqo Wide PS\"\n"
                       "*OpenGroup: Finishing/Finishing\n*OpenUI *VQPosition/" +
                           longTitle + ": PickOne\n*DefaultVQPosition: A\n*VQPosition A/A: \"\"\n*VQPosition B/" +
                           longChoice + ": \"\"\n*CloseUI: *VQPosition\n*fr.Translation VQPosition/" + frenchTitle +
                           ": \"\"\n*OpenUI *VQSeparator/" + checkTitle +
                           ": Boolean\n*DefaultVQSeparator: False\n*VQSeparator True/On: \"\"\n"
                           "*VQSeparator False/Off: \"\"\n*CloseUI: *VQSeparator\n*CloseGroup: Finishing\n"
                           "*OpenGroup: Paper/Paper\n*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
                           "*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n*PaperDimension A4: \"595 842\"\n"
                           "*CloseGroup: Paper\n");
    // Only the label differs between the two runs. The other texts have no translation, so the
    // same strings are measured for both.
    static const struct {
        const char* language;
        std::string title; // the label the row must hold
    } kCases[] = {{"en", longTitle}, {"fr", frenchTitle}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.language);
        std::string bundlePath = dir.Path() + "/Wide-" + c.language + ".plugin";
        HostRun made = MakeBundle(bundlePath, {ppd}, {"--language", c.language});
        ASSERT_EQ(0, made.exitCode) << made.err;
        CFBundleRef bundle = OpenBundle(bundlePath);
        ASSERT_NE(nullptr, bundle);
        WindowRef window = OpenFirstWindow(bundle);
        ASSERT_NE(nullptr, window);
        // Position 0 is VQPosition, whose label is 2000 and popup 1000; position 1 is the check
        // box, which has only 1001.
        Rect label = ControlBoundsOf(window, 2000), popup = ControlBoundsOf(window, 1000);
        Rect check = ControlBoundsOf(window, 1001), content = WindowContent(window);
        // The label is drawn with a colon after the title, so the colon is measured along with it.
        EXPECT_GE(label.right - label.left, page->WidestWidth(c.title + ":"));
        EXPECT_GE(popup.right - popup.left, page->WidestWidth(longChoice) + 30) << "the popup's padding and arrow";
        EXPECT_GE(check.right - check.left, page->WidestWidth(checkTitle) + 13) << "the box beside the title";
        EXPECT_LE(label.right, popup.left) << "the label stands before its popup";
        // A check box has no label to its left, but it still starts where the popups start and not
        // at the labels' edge.
        EXPECT_EQ(popup.left, check.left) << "the check box stands in the popups' column";
        // The window must be wider than the shipped frame, yet within the largest width allowed.
        // With the next check, that means the popup fits because the window grew and not because
        // it runs over the edge.
        EXPECT_GT(content.right, kBundleWindowRight) << "the window grows to its rows";
        EXPECT_LE(content.right, kBundleMaxWindowRight);
        EXPECT_LT(popup.right, content.right);
        DisposeWindow(window);
        CFRelease(bundle);
        nlohmann::json report = RunMadeBundle(bundlePath, ppd, "10.4.8");
        // The three rows are VQPosition, VQSeparator and PageSize, the last of them on the other
        // tab.
        EXPECT_EQ(3u, report.value("rows", nlohmann::json::array()).size());
    }

    // Rows that fit the shipped frame keep it.
    std::string small = dir.Path() + "/small.ppd";
    // Three options and PageSize, all with short texts, need no more room than the shipped window
    // has.
    WriteTextFile(small, ManyOptionsPPD(3));
    std::string smallBundle = dir.Path() + "/Small.plugin";
    ASSERT_EQ(0, MakeBundle(smallBundle, {small}).exitCode);
    CFBundleRef bundle = OpenBundle(smallBundle);
    ASSERT_NE(nullptr, bundle);
    WindowRef window = OpenFirstWindow(bundle);
    ASSERT_NE(nullptr, window);
    Rect content = WindowContent(window);
    // The match is exact in both directions: a window fitted tightly round its few rows would be
    // smaller than the frame and fail too.
    EXPECT_EQ(kBundleWindowRight, content.right);
    EXPECT_EQ(kBundleWindowBottom, content.bottom);
    DisposeWindow(window);
    CFRelease(bundle);
}

// The UTF-8 text of a localized string of the bundle; the key when it has none.
std::string LocalizedText(CFBundleRef bundle, CFStringRef key)
{
    // The key is handed over as the fallback value as well, so a string missing from the tables
    // comes back as its own key. The test for 5009 below relies on that.
    CFStringRef text = CFBundleCopyLocalizedString(bundle, key, key, nullptr);
    char buffer[256] = "";
    if (text != nullptr) {
        CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
        CFRelease(text);
    }
    return buffer;
}

// The tabs are the PPD's groups that have rows, in its order, titled with the
// group's text; the pane shows each tab's rows alone, beyond four tabs too.
TEST(BundleMaker, TabsAreThePPDsGroupsInItsOrder)
{
    static const struct {
        const char* what;
        const char* fixture;
        std::vector<std::string> titles;
        std::vector<std::vector<std::string>> rowsByTab;
    } kCases[] = {
        {"groups of any name; options outside any group first; six tabs",
         "bundle-groups.ppd",
         {"General", "Ausgabe", "Farbe", "Eins", "Zwei", "Drei"},
         {{"PageSize"}, {"VQStaple"}, {"VQColour"}, {"VQOne"}, {"VQTwo"}, {"VQThree"}}},
        {"no group of its own: sorted by kind, no empty tab",
         "bundle-no-groups.ppd",
         {"Paper", "Finishing", "Extras"},
         {{"PageSize", "VQSource"}, {"VQCorner"}, {"VQEcoMode"}}},
        {"a driverless queue: the keyword decides before the text (ColorModel reads \"Output Mode\"), 2-sided "
         "beside the paper",
         "driverless-everywhere.ppd",
         {"Paper", "Finishing", "Quality"},
         {{"PageSize", "InputSlot", "MediaType", "Duplex"},
          {"OutputBin", "cupsFinishingTemplate"},
          {"cupsPrintQuality", "ColorModel"}}},
        {"groups named as the shipped tabs are",
         "bundle-maker.ppd",
         {"General", "Finishing", "Print Quality", "Job Control"},
         {{"PageSize", "InputSlot"}, {"VQSeparator", "VQFold"}, {"Resolution"}, {"VQJobHold"}}},
    };
    for (const auto& testCase : kCases) {
        SCOPED_TRACE(testCase.what);
        TempDir dir;
        std::string bundlePath = dir.Path() + "/Made.plugin", ppd = HostFixture(testCase.fixture);
        HostRun made = MakeBundle(bundlePath, {ppd});
        ASSERT_EQ(0, made.exitCode) << made.err;
        for (size_t tab = 1; tab <= testCase.rowsByTab.size(); tab++) {
            SCOPED_TRACE(testing::Message() << "tab " << tab);
            nlohmann::json report = RunMadeBundle(bundlePath, ppd, "10.4.8", {"tab", std::to_string(tab)});
            EXPECT_EQ(testCase.titles, report["tabs"]["titles"].get<std::vector<std::string>>());
            std::vector<std::string> shown;
            for (const nlohmann::json& row : report["rows"])
                if (row.value("visible", false))
                    shown.push_back(row.value("key", ""));
            EXPECT_EQ(testCase.rowsByTab[tab - 1], shown) << "the rows shown on the tab";
        }
        // Each language's nib titles its own tabs: the copy's strings tables
        // hold no tab titles, and everything else as shipped.
        CFBundleRef bundle = OpenBundle(bundlePath);
        ASSERT_NE(nullptr, bundle);
        for (size_t tab = 0; tab < testCase.titles.size(); tab++) {
            ScopedCF<CFStringRef> key(CreateCFString(std::to_string(5001 + tab)));
            EXPECT_EQ(std::to_string(5001 + tab), LocalizedText(bundle, key.Get()));
        }
        EXPECT_EQ("5009", LocalizedText(bundle, CFSTR("5009")));
        EXPECT_EQ("Some print settings conflict.", LocalizedText(bundle, CFSTR("Alert Title")));
        CFRelease(bundle);
    }
}

// The tabs' titles in the bundle's other languages: options sorted by kind
// take the shipped tabs' own titles of their kinds in each language; a
// group's tab its translation, in the table of the user's language.
TEST(BundleMaker, TabTitlesInTheBundlesLanguages)
{
    // A case without entries expects the opposite of the others: the table must hold no title for
    // 5001 at all. The PPD translated into French has nothing to offer the German table, so that
    // one stays without.
    static const struct {
        const char* fixture;
        const char* language;
        const char* table;
        std::vector<std::string> entries; // in the table
    } kCases[] = {
        {"bundle-no-groups.ppd",
         "en",
         "Japanese",
         {"\"5001\" = \"用紙\";", "\"5002\" = \"フィニッシング\";", "\"5003\" = \"その他\";"}},
        {"bundle-no-groups.ppd",
         "en",
         "French",
         {"\"5001\" = \"Papier\";", "\"5002\" = \"Finition\";", "\"5003\" = \"Autres\";"}},
        {"bundle-groups-fr.ppd", "fr", "French", {"\"5001\" = \"Général\";", "\"5002\" = \"Sortie\";"}},
        {"bundle-groups-fr.ppd", "fr", "German", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.language + " " + c.table);
        TempDir dir;
        std::string bundlePath = dir.Path() + "/Made.plugin";
        HostRun made = MakeBundle(bundlePath, {HostFixture(c.fixture)}, {"--language", c.language});
        ASSERT_EQ(0, made.exitCode) << made.err;
        // The table is read as a text file and not through the bundle, so the test chooses the
        // language itself instead of getting the one the platform prefers.
        std::string table = ReadTextFile(bundlePath + "/Contents/Resources/" + c.table + ".lproj/Localizable.strings");
        // An empty text would pass the check for a missing entry below, so it has to be ruled out
        // first.
        ASSERT_FALSE(table.empty());
        for (const std::string& entry : c.entries)
            EXPECT_NE(std::string::npos, table.find(entry)) << entry << " in\n" << table;
        if (c.entries.empty()) {
            EXPECT_EQ(std::string::npos, table.find("\"5001\"")) << "the nib's titles serve\n" << table;
        }
    }
    // Windows of one bundle with different tab counts: a place every window
    // that has it fills alike gets its title; a place they differ on, none.
    TempDir dir;
    // Writes a PPD with one group per title and one two-choice option in each, and returns its
    // path. The titles First and Second give G0/First holding VQ0 and G1/Second holding VQ1. The
    // name goes into NickName, which keeps the PPDs apart as models.
    auto groupsPPD = [&](const std::string& name, const std::vector<std::string>& groups) {
        std::string text = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n"
                           "*LanguageEncoding: ISOLatin1\n*NickName: \"Velqo " +
                           name + " PS\"\n";
        for (size_t g = 0; g < groups.size(); g++) {
            std::string key = "VQ" + std::to_string(g);
            text += "*OpenGroup: G" + std::to_string(g) + "/" + groups[g] + "\n*OpenUI *" + key + "/" + key +
                    ": PickOne\n*Default" + key + ": A\n*" + key + " A/A: \"\"\n*" + key + " B/B: \"\"\n*CloseUI: *" +
                    key + "\n*CloseGroup: G" + std::to_string(g) + "\n";
        }
        std::string path = dir.Path() + "/" + name + ".ppd";
        WriteTextFile(path, text);
        return path;
    };
    // By place, the three windows read First, First, Other for 5001; none, Second, Second for
    // 5002; and none, none, Third for 5003. Only the first place has two different titles.
    std::vector<std::string> ppds = {groupsPPD("One", {"First"}), groupsPPD("Two", {"First", "Second"}),
                                     groupsPPD("Three", {"Other", "Second", "Third"})};
    std::string bundlePath = dir.Path() + "/Windows.plugin";
    HostRun made = MakeBundle(bundlePath, ppds, {"--language", "en"});
    ASSERT_EQ(0, made.exitCode) << made.err;
    std::string table = ReadTextFile(bundlePath + "/Contents/Resources/English.lproj/Localizable.strings");
    EXPECT_EQ(std::string::npos, table.find("\"5001\"")) << "First against Other\n" << table;
    // The window with a single tab has no second place, so it does not count against the title the
    // other two agree on.
    EXPECT_NE(std::string::npos, table.find("\"5002\" = \"Second\";")) << table;
    EXPECT_NE(std::string::npos, table.find("\"5003\" = \"Third\";")) << table;
}

// The right edge of the control with ID (0, id) in a nib's text, or -1.
int ControlRight(const std::string& nib, int id)
{
    std::smatch found;
    std::regex bounds("id=\"" + std::to_string(id) + "\" bounds=\"-?[0-9]+ -?[0-9]+ -?[0-9]+ (-?[0-9]+)\"");
    return std::regex_search(nib, found, bounds) ? std::stoi(found[1].str()) : -1;
}

// Without --language a bundle holds a nib for each language it speaks, the
// template's and every one the PPD translates, each laid out for its texts
// and titling its tabs in it (libcups's untranslated "General" group with
// the bundle's own word); with --language, one nib alone, in English.lproj.
TEST(BundleMaker, LaysANibOutForEachLanguage)
{
    TempDir dir;
    const std::string ppd = HostFixture("bundle-languages.ppd"), bundle = dir.Path() + "/Languages.plugin";
    HostRun made = MakeBundle(bundle, {ppd});
    ASSERT_EQ(0, made.exitCode) << made.err;
    const std::string resources = bundle + "/Contents/Resources/";
    static const struct {
        const char* language;
        const char* folder;
        std::vector<std::string> tabs;
    } kCases[] = {
        {"en", "English", {"General", "Output"}},  {"fr", "French", {"Général", "Sortie"}},
        {"de", "German", {"Allgemein", "Output"}}, {"ja", "Japanese", {"一般", "出力"}},
        {"es", "es", {"General", "Salida"}},
    };
    const std::string english = ReadTextFile(resources + "English.lproj/PrintSetting.nib");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.language);
        std::string nib = ReadTextFile(resources + c.folder + ".lproj/PrintSetting.nib");
        ASSERT_FALSE(nib.empty()) << "no nib in " << c.folder << ".lproj";
        HostRun run = RunHost({"--json", "--bundle", bundle, "--ppd", ppd, "--language", c.language});
        ASSERT_EQ(0, run.exitCode) << run.err;
        EXPECT_EQ(c.tabs, run.json["tabs"]["titles"].get<std::vector<std::string>>());
        bool french = std::string(c.language) == "fr";
        EXPECT_EQ(french, ControlRight(nib, 1001) > ControlRight(english, 1001) + 100)
            << "only French's Output Bin holds its long choice";
    }

    std::string single = dir.Path() + "/French.plugin";
    made = MakeBundle(single, {ppd}, {"--language", "fr"});
    ASSERT_EQ(0, made.exitCode) << made.err;
    EXPECT_GT(ControlRight(ReadTextFile(single + "/Contents/Resources/English.lproj/PrintSetting.nib"), 1001),
              ControlRight(english, 1001) + 100);
    for (const char* folder : {"French", "German", "Japanese", "es"})
        EXPECT_FALSE(std::filesystem::exists(single + "/Contents/Resources/" + folder + ".lproj/PrintSetting.nib"))
            << folder << ": the template's nib is not left behind";
}

// --logo takes a PNG the pane can show (decoded as the pane decodes its logo,
// within its place) and names the bundle after the PPD's manufacturer; any
// other file is refused with the reason, and nothing is written.
TEST(BundleMaker, TakesTheMakersLogoWhenThePaneCanShowIt)
{
    TempDir dir;
    // The three images differ by one pixel in one direction, so width and height are each tested
    // right at the limit of 120 by 40.
    std::vector<UInt8> fits = MakeTestPNG(120, 40), wide = MakeTestPNG(121, 40), tall = MakeTestPNG(120, 41);
    // Empty bytes stand for a missing file in the cases below, so a fitting image that could not
    // be made must not get that far.
    ASSERT_FALSE(fits.empty());
    static const std::string kNotPNG = "GIF89a, not a PNG";
    // A null message marks the case that must succeed; the others name a part of the reason to
    // look for.
    const struct {
        const char* what;
        std::string bytes; // empty: no file
        const char* message;
    } kCases[] = {
        {"a logo of exactly its place", std::string(fits.begin(), fits.end()), nullptr},
        {"one pixel too wide", std::string(wide.begin(), wide.end()),
         "is 121x40 pixels; the pane's place for it is 120x40"},
        {"one pixel too tall", std::string(tall.begin(), tall.end()), "is 120x41 pixels"},
        {"not a PNG", kNotPNG, "is not a PNG image the pane can read"},
        {"no such file", "", "No such file or directory"},
    };
    const std::string ppd = HostFixture("bundle-groups.ppd");
    for (const auto& testCase : kCases) {
        SCOPED_TRACE(testCase.what);
        std::string logo = dir.Path() + "/logo.png", output = dir.Path() + "/Logo.plugin";
        // All cases share these two paths. A logo left from the case before would serve as the
        // missing file, and a bundle left there would be refused as existing already or be taken
        // for output of a refused run.
        std::filesystem::remove(logo);
        std::filesystem::remove_all(output);
        if (!testCase.bytes.empty())
            WriteTextFile(logo, testCase.bytes);
        HostRun made = MakeBundle(output, {ppd}, {"--logo", logo});
        if (testCase.message != nullptr) {
            EXPECT_EQ(1, made.exitCode);
            EXPECT_NE(std::string::npos, made.err.find(testCase.message)) << "got: " << made.err;
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        ASSERT_EQ(0, made.exitCode) << made.err;
        // The file goes into the bundle byte for byte under the name of the shipped logo, not
        // decoded and written anew.
        EXPECT_EQ(testCase.bytes, ReadTextFile(output + "/Contents/Resources/VQLG.png"));
        nlohmann::json report = RunMadeBundle(output, ppd, "10.4.8");
        EXPECT_TRUE(report["logo"].value("present", false));
        // The name comes from the manufacturer in the PPD; the plain bundle at the end, made from
        // the same PPD without a logo, keeps the shipped name.
        EXPECT_EQ("Acme", report["logo"].value("name", ""));
    }
    // Without --logo the built bundle's logo and name stay.
    std::string plain = dir.Path() + "/Plain.plugin";
    ASSERT_EQ(0, MakeBundle(plain, {ppd}).exitCode);
    EXPECT_EQ(ReadTextFile(std::string(PANE_BUNDLE_DIR) + "/Contents/Resources/VQLG.png"),
              ReadTextFile(plain + "/Contents/Resources/VQLG.png"));
    EXPECT_EQ("Velqo Print Settings", RunMadeBundle(plain, ppd, "10.4.8")["logo"].value("name", ""));
}

TEST(BundleMaker, RefusesBadInputWithAReasonAndWritesNothing)
{
    TempDir dir;
    std::string existing = dir.Path() + "/Existing.plugin";
    std::filesystem::create_directories(existing);
    // A PPD that is a FIFO, and a built bundle whose Info.plist is over its cap.
    std::string fifo = dir.Path() + "/fifo.ppd";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    std::string huge = dir.Path() + "/Huge.plugin";
    CopyTree(PANE_BUNDLE_DIR, huge);
    DamageFile(huge + "/Contents/Info.plist", FileDamage::OverCap, PDGetFileSizeCap(kPDFileInfoPlist));
    static const struct {
        const char* what;
        std::vector<std::string> ppds;
        std::vector<std::string> more;
        bool existingOutput;
        const char* message;
    } kCases[] = {
        {"a PPD libcups refuses", {HostFixture("bad-order.ppd")}, {}, false, "on line 10"},
        {"a missing PPD", {"/nonexistent/printer.ppd"}, {}, false, "cannot read the PPD"},
        {"a PPD that is a FIFO", {fifo}, {}, false, "is a FIFO, not a regular file"},
        {"an output folder that exists", {kMakerFixture}, {}, true, "exists already"},
        {"an empty key", {kMakerFixture}, {"--keys", "PageSize,,VQSeparator"}, false, "is not a PPD keyword"},
        {"no built bundle to copy", {kMakerFixture}, {"--from", "/nonexistent"}, false, "not a built pane bundle"},
        {"a built bundle whose Info.plist is over its cap", {kMakerFixture}, {"--from", huge}, false, "bytes; the cap"},
    };
    const std::set<std::string> entries = {"Existing.plugin", "Huge.plugin", "fifo.ppd"};
    for (const auto& testCase : kCases) {
        SCOPED_TRACE(testCase.what);
        std::string output = testCase.existingOutput ? existing : dir.Path() + "/Out.plugin";
        std::vector<std::string> args = {"--output", output};
        args.insert(args.end(), testCase.more.begin(), testCase.more.end());
        args.insert(args.end(), testCase.ppds.begin(), testCase.ppds.end());
        HostRun run = RunProgram(PANE_BUNDLE_MAKER_PATH, args, 60);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(1, run.exitCode);
        EXPECT_NE(std::string::npos, run.err.find(testCase.message)) << "got: " << run.err;
        if (!testCase.existingOutput) {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(entries, left) << "nothing is left beside the output";
    }
    EXPECT_TRUE(std::filesystem::is_empty(existing)) << "an existing folder is left as it was";
}

// A bundle is built beside its place and moved there whole: a write that
// fails half way (the disk full after 64 kB of a file, which the copy of the
// executable passes) leaves no bundle and nothing beside it; one that
// succeeds leaves just the bundle, with the permissions of the built one.
TEST(BundleMaker, IsWrittenWholeOrNotAtAll)
{
    TempDir dir;
    std::string output = dir.Path() + "/Out.plugin";
    HostRun cut = RunProgramWithFileSizeLimit(PANE_BUNDLE_MAKER_PATH, {"--output", output, kMakerFixture}, 65536);
    EXPECT_EQ(1, cut.exitCode) << cut.err;
    EXPECT_NE(std::string::npos, cut.err.find("copying")) << cut.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no bundle, and nothing beside it";
    // The system's own reason for the failed write, the file that failed named.
    EXPECT_NE(std::string::npos, cut.err.find("Contents/MacOS/PrintSetting.so\" failed: File too large")) << cut.err;
    EXPECT_EQ(std::string::npos, cut.err.find("Input/output error")) << cut.err;

    HostRun made = MakeBundle(output, {kMakerFixture});
    ASSERT_EQ(0, made.exitCode) << made.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"Out.plugin"}, left);
    EXPECT_EQ(std::filesystem::status(PANE_BUNDLE_DIR).permissions(), std::filesystem::status(output).permissions());
    CFBundleRef bundle = OpenBundle(output);
    ASSERT_NE(nullptr, bundle);
    EXPECT_FALSE(InfoStrings(bundle, CFSTR("PMProductsSupported")).empty());
    CFRelease(bundle);
}
