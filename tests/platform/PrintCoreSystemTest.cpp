// Gestalt's system version, the Script Manager's region code and the
// driving surface's version parser.
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

namespace
{

// Restores the default system settings around each test.
class SystemSettingsTest : public ::testing::Test
{
  protected:
    // This also runs after a failed ASSERT has left the test body early, so a changed version or
    // region never reaches the next test. Both tests that read a default before setting anything
    // depend on that.
    void TearDown() override
    {
        PDSetSystemVersion(0x1048);
        PDSetRegionCode(verUS);
    }
};

TEST_F(SystemSettingsTest, GestaltReportsTheSystemVersionAndRefusesOtherSelectors)
{
    SInt32 version = 0;
    ASSERT_EQ(noErr, Gestalt(gestaltSystemVersion, &version));
    EXPECT_EQ(0x1048, version) << "the default system is 10.4.8";

    PDSetSystemVersion(0x1029);
    ASSERT_EQ(noErr, Gestalt(gestaltSystemVersion, &version));
    EXPECT_EQ(0x1029, version);

    // The marker 1234 shows that an unknown selector leaves the caller's variable alone, where the
    // version parser below writes 0 on a refusal.
    SInt32 untouched = 1234;
    EXPECT_EQ(gestaltUndefSelectorErr, Gestalt(0x71717171 /* 'qqqq' */, &untouched));
    EXPECT_EQ(1234, untouched);
    EXPECT_EQ(paramErr, Gestalt(gestaltSystemVersion, nullptr));
}

TEST_F(SystemSettingsTest, ScriptManagerKeepsOnlyTheRegionCode)
{
    EXPECT_EQ(verUS, GetScriptManagerVariable(smRegionCode));
    PDSetRegionCode(verJapan);
    EXPECT_EQ(verJapan, GetScriptManagerVariable(smRegionCode));
    EXPECT_EQ(0, GetScriptManagerVariable(smRegionCode + 1));
}

TEST_F(SystemSettingsTest, ParsesVersionsIntoThePackedForm)
{
    // The packed form is 0x10 followed by one hex digit each for the second and third parts, and a
    // part above 9 is held at 9: "10.4.11" gives 0x1049 and "10.15.15" gives 0x1099. A part may
    // have up to three digits, so "10.999.0" passes as 0x1090 while "10.4.1000" and "10.0004.8"
    // are refused. Exactly three parts are needed, the first being 10, with no signs, spaces or
    // trailing characters.
    static const struct {
        const char* text;
        bool accepted;
        SInt32 packed;
    } cases[] = {
        {"10.4.8", true, 0x1048},
        {"10.3.0", true, 0x1030},
        {"10.2.9", true, 0x1029},
        {"10.3", false, 0},
        {"10.15.15", true, 0x1099},
        {"10.0.0", true, 0x1000},
        {"", false, 0},
        {"10", false, 0},
        {"9.4.8", false, 0},
        {"11.0.0", false, 0},
        {"10.16.0", true, 0x1090},
        {"10.4.16", true, 0x1049},
        {"10.4.11", true, 0x1049},
        {"10.10.0", true, 0x1090},
        {"10.9.10", true, 0x1099},
        {"10.2.10", true, 0x1029},
        {"10.999.0", true, 0x1090},
        {"10.4.1000", false, 0},
        {"10.4.8.1", false, 0},
        {"10.-1.0", false, 0},
        {"-10.4.8", false, 0},
        {"+10.4.8", false, 0},
        {" 10.4.8", false, 0},
        {"10.4.8 ", false, 0},
        {"10..8", false, 0},
        {"10.4.", false, 0},
        {"10.4.x", false, 0},
        {"ten.four", false, 0},
        {"10.0004.8", false, 0},
        {"10.4.8\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at -1 proves that a refused text sets the result to 0 and does not just leave
        // it as it was.
        SInt32 packed = -1;
        Boolean accepted = PDParseSystemVersion(c.text, &packed);
        EXPECT_EQ(c.accepted, accepted != 0) << "got " << int(accepted) << ", expected " << c.accepted;
        EXPECT_EQ(c.packed, packed) << "got 0x" << std::hex << packed << ", expected 0x" << c.packed;
    }
    SInt32 packed = -1;
    EXPECT_FALSE(PDParseSystemVersion(nullptr, &packed));
    EXPECT_EQ(0, packed);
    EXPECT_FALSE(PDParseSystemVersion("10.4.8", nullptr));
}

} // namespace
