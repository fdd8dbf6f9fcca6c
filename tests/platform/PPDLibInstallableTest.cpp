// Installed options applied to a compiled PPD: which choices setInstallableOptions
// forbids, from the ticket's installed options or the PPD's defaults.
#include "CompiledPPDSupport.h"

#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

namespace
{

using Choice = std::pair<std::string, std::string>;

// Opens installable.ppd from a printer information ticket with the given
// installed options, applies them, and collects the forbidden choices.
class InstallableOptionsTest : public ::testing::Test
{
  protected:
    // The counts are baselines, not assumed to be zero, so whatever was already open or alive in
    // the process before the test does not fail it.
    void SetUp() override
    {
        m_openAtStart = PDGetOpenCompiledPPDCount();
        m_liveAtStart = PDGetLiveObjectCount();
    }
    // Runs after the test body has returned, when its OpenCompiledPPD locals are already
    // destroyed. Tickets and dictionaries have no such owner here, so each body releases them by
    // hand.
    void TearDown() override
    {
        EXPECT_EQ(m_openAtStart, PDGetOpenCompiledPPDCount());
        EXPECT_EQ(m_liveAtStart, PDGetLiveObjectCount());
    }

    // A dictionary of installed options from (keyword, choice) pairs.
    static CFDictionaryRef InstalledOptions(const std::vector<Choice>& installed)
    {
        // The CFType callbacks make the dictionary retain its keys and values, which is why the
        // loop can release its own references straight after storing them. The caller owns the
        // returned dictionary and must release it.
        CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
        for (const Choice& option : installed) {
            CFStringRef key =
                CFStringCreateWithCString(kCFAllocatorDefault, option.first.c_str(), kCFStringEncodingUTF8);
            CFStringRef value =
                CFStringCreateWithCString(kCFAllocatorDefault, option.second.c_str(), kCFStringEncodingUTF8);
            // Setting replaces an existing entry, so if a keyword is listed twice the last choice
            // wins.
            CFDictionarySetValue(dict, key, value);
            CFRelease(key);
            CFRelease(value);
        }
        return dict;
    }

    // Every forbidden choice of every user-interface key.
    static std::set<Choice> Forbidden(const OpenCompiledPPD& ppd)
    {
        std::set<Choice> forbidden;
        // The keys are listed by hand: a forbidden choice under any other keyword would go
        // unnoticed until that keyword is added here.
        for (const char* key : {"VQTray", "VQMemory", "VQFinisher", "InputSlot", "VQQuality", "VQDisk"}) {
            Mindex index = ppd.Main(key);
            for (SInt16 i = 0; i < ppdCountUIOptions(ppd.context, index); ++i) {
                xUIOption option;
                // The status is tested first because option is uninitialised until the call has
                // filled it.
                if (ppdGetIndUIOption(ppd.context, index, i, &option) == noErr && option.forbidden)
                    forbidden.insert({key, ppd.OptionString(option.optionKeyIndex)});
            }
        }
        return forbidden;
    }

    // Text of a set of choices for failure messages.
    static std::string Describe(const std::set<Choice>& choices)
    {
        std::string text;
        for (const Choice& choice : choices)
            text += choice.first + "=" + choice.second + " ";
        return text.empty() ? "(none)" : text;
    }

    long m_openAtStart = 0;
    long m_liveAtStart = 0;
};

TEST_F(InstallableOptionsTest, ForbidsChoicesConstrainedAgainstInstalledChoices)
{
    // Two independent constraints explain the expected sets. The tray's default forbids InputSlot
    // Lower and Upper, and the memory's default forbids VQQuality Best. VQTray=True therefore
    // lifts the first two, 256MB lifts the third, and both together leave nothing forbidden.
    // "Maybe" frees the slots as well, since it differs from the choice the constraints name,
    // while Best stays forbidden by the default memory.
    static const struct {
        const char* label;
        // Tells a ticket without installed options from one with an empty dictionary; installed is
        // empty in both rows.
        bool withDictionary;
        std::vector<Choice> installed;
        std::set<Choice> forbidden;
    } cases[] = {
        {"no installed options: PPD defaults",
         false,
         {},
         {{"InputSlot", "Lower"}, {"InputSlot", "Upper"}, {"VQQuality", "Best"}}},
        {"an empty dictionary: PPD defaults",
         true,
         {},
         {{"InputSlot", "Lower"}, {"InputSlot", "Upper"}, {"VQQuality", "Best"}}},
        {"tray installed, memory at its default", true, {{"VQTray", "True"}}, {{"VQQuality", "Best"}}},
        {"tray installed, memory enlarged", true, {{"VQTray", "True"}, {"VQMemory", "256MB"}}, {}},
        {"memory enlarged only", true, {{"VQMemory", "256MB"}}, {{"InputSlot", "Lower"}, {"InputSlot", "Upper"}}},
        {"options outside the group do not count",
         true,
         {{"VQFinisher", "False"}, {"VQDisk", "False"}},
         {{"InputSlot", "Lower"}, {"InputSlot", "Upper"}, {"VQQuality", "Best"}}},
        {"a choice the option lacks is still compared", true, {{"VQTray", "Maybe"}}, {{"VQQuality", "Best"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Opened anew for each case, so no forbidden choice carries over from the row before.
        OpenCompiledPPD ppd(FixturePath("ppdlib", "installable.ppd"));
        ASSERT_EQ(noErr, ppd.status);
        EXPECT_TRUE(Forbidden(ppd).empty()) << "nothing is forbidden before the options are applied";

        CFDictionaryRef installed = c.withDictionary ? InstalledOptions(c.installed) : nullptr;
        PMTicketRef printerInfo = CreatePrinterInfoTicket(FixturePath("ppdlib", "installable.ppd"), installed);
        EXPECT_EQ(noErr, setInstallableOptions(ppd.context, printerInfo));
        std::set<Choice> got = Forbidden(ppd);
        EXPECT_EQ(c.forbidden, got) << "got " << Describe(got) << ", expected " << Describe(c.forbidden);
        PMRelease(printerInfo);
        // CFRelease must not be given NULL, which is what the row without a dictionary has.
        if (installed != nullptr)
            CFRelease(installed);
    }
}

// Both tickets go to the same context. The first forbids three choices (Lower, Upper and Best);
// the second must clear them all, which fails if marks are only ever added.
TEST_F(InstallableOptionsTest, ApplyingAgainStartsAfresh)
{
    OpenCompiledPPD ppd(FixturePath("ppdlib", "installable.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    PMTicketRef defaults = CreatePrinterInfoTicket("");
    ASSERT_EQ(noErr, setInstallableOptions(ppd.context, defaults));
    EXPECT_EQ(3u, Forbidden(ppd).size());

    CFDictionaryRef installed = InstalledOptions({{"VQTray", "True"}, {"VQMemory", "256MB"}});
    PMTicketRef everything = CreatePrinterInfoTicket("", installed);
    ASSERT_EQ(noErr, setInstallableOptions(ppd.context, everything));
    EXPECT_TRUE(Forbidden(ppd).empty()) << "got " << Describe(Forbidden(ppd));
    PMRelease(defaults);
    PMRelease(everything);
    CFRelease(installed);
}

// The steps share one context and their order matters: the NULL ticket comes first, while an empty
// set still proves that a refused call marked nothing.
TEST_F(InstallableOptionsTest, RefusesBadTicketsAndKeepsDefaultsForBadValues)
{
    OpenCompiledPPD ppd(FixturePath("ppdlib", "installable.ppd"));
    ASSERT_EQ(noErr, ppd.status);
    EXPECT_EQ(paramErr, setInstallableOptions(ppd.context, nullptr));
    EXPECT_TRUE(Forbidden(ppd).empty());

    PMTicketRef printerInfo = CreatePrinterInfoTicket("");
    // A string stands where a dictionary is expected.
    PMTicketSetCFString(printerInfo, nullptr, kPMInstalledOptionsKey, CFSTR("VQTray=True"), false);
    EXPECT_EQ(kPMInvalidValue, setInstallableOptions(ppd.context, printerInfo));
    // Despite the error the PPD's defaults have been applied, so a failed call can still change
    // what is forbidden.
    std::set<Choice> expected = {{"InputSlot", "Lower"}, {"InputSlot", "Upper"}, {"VQQuality", "Best"}};
    EXPECT_EQ(expected, Forbidden(ppd)) << "got " << Describe(Forbidden(ppd));
    PMRelease(printerInfo);

    // An entry whose choice is not a string leaves that option at its default.
    CFMutableDictionaryRef installed = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(installed, CFSTR("VQTray"), kCFBooleanTrue);
    // A valid entry beside the bad one: it still counts, so Best is allowed and only the two tray
    // slots stay forbidden.
    CFDictionarySetValue(installed, CFSTR("VQMemory"), CFSTR("256MB"));
    printerInfo = CreatePrinterInfoTicket("", installed);
    EXPECT_EQ(noErr, setInstallableOptions(ppd.context, printerInfo));
    expected = {{"InputSlot", "Lower"}, {"InputSlot", "Upper"}};
    EXPECT_EQ(expected, Forbidden(ppd)) << "got " << Describe(Forbidden(ppd));
    PMRelease(printerInfo);
    CFRelease(installed);
}

} // namespace
