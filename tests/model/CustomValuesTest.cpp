// The option model's custom options on both paths (the CUPS record and the
// compiled-PPD library), and the values it takes for them: each parameter
// type taken in its range and refused outside it, secrets masked and left out.
#include "ModelTestHelpers.h"

#include <PPDText/PPDCustomValues.h>

using namespace modeltest;

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

const std::string kFixture = std::string(PANE_FIXTURES_DIR) + "/host/custom-values.ppd";
const std::vector<std::string> kKeys = {"PageSize", "UserCode", "LockedPrint", "Density"};

// A parameter as the test compares it across the paths.
std::string Describe(const PPDCustomParam& param)
{
    return param.name + "/" + param.text + " " + PPDCustomTypeName(param.type) + " " + std::to_string(param.minimum) +
           " " + std::to_string(param.maximum);
}

std::vector<std::string> Params(pst_UIHeader header)
{
    std::vector<std::string> params;
    if (header != NULL && header->custom != NULL)
        for (const PPDCustomParam& param : header->custom->params)
            params.push_back(Describe(param));
    return params;
}

class CustomValues : public RegionAndLeakTest
{
  protected:
    // The model of the fixture in French on the CUPS path (a record the
    // host has localized, as it does) and on the compiled path.
    void BuildBoth()
    {
        // libcups keeps the translations of the locale's language only, as
        // the host's --language sets it.
        setenv("LC_ALL", "fr", 1);
        ppd_.reset(ppdOpenFile(kFixture.c_str()));
        unsetenv("LC_ALL");
        ASSERT_NE(ppd_.get(), nullptr);
        ppdMarkDefaults(ppd_.get());
        ASSERT_GT(LocalizePPDTexts(ppd_.get(), "fr"), 0);
        ScopedCF<CFArrayRef> keyList(MakeKeyList(kKeys));
        ASSERT_EQ(0, cups_.InitMember_CUPS(ppd_.get(), keyList.Get(), NULL));
        TicketHolder printerInfo(MakePrinterInfo(kFixture));
        ASSERT_EQ(0, PMTicketSetCFString(printerInfo.ref, CFSTR("test"), kPMPrinterLanguageKey, CFSTR("fr"), false));
        setenv("LC_ALL", "fr", 1);
        OSStatus status = compiled_.InitMember_NonCUPS(keyList.Get(), printerInfo.ref, NULL);
        unsetenv("LC_ALL");
        ASSERT_EQ(0, status);
    }

    // The models go before the leak check.
    void TearDown() override
    {
        cupsModel_.reset();
        compiledModel_.reset();
        ppd_.reset();
        RegionAndLeakTest::TearDown();
    }

    PPDHolder ppd_;
    std::unique_ptr<CPPDInformation> cupsModel_ = std::make_unique<CPPDInformation>();
    std::unique_ptr<CPPDInformation> compiledModel_ = std::make_unique<CPPDInformation>();
    CPPDInformation& cups_ = *cupsModel_;
    CPPDInformation& compiled_ = *compiledModel_;
};

// Both paths know the same parameters: in their order (LockedPrint's
// UserName comes first by its order), with type, range and French texts
// where the PPD has them; the custom page size is not one of them.
TEST_F(CustomValues, BothPathsKnowTheParametersInOrder)
{
    BuildBoth();
    for (CPPDInformation* model : {&cups_, &compiled_}) {
        SCOPED_TRACE(model == &cups_ ? "CUPS path" : "compiled path");
        EXPECT_EQ(HeaderOf(*model, "PageSize")->custom, nullptr);
        EXPECT_EQ(Params(HeaderOf(*model, "UserCode")),
                  std::vector<std::string>{"UserCode/Code utilisateur passcode 1.000000 8.000000"});
        EXPECT_EQ(Params(HeaderOf(*model, "LockedPrint")),
                  (std::vector<std::string>{"UserName/Nom d'utilisateur string 1.000000 16.000000",
                                            "Password/Password password 4.000000 8.000000"}));
        std::vector<std::string> density = Params(HeaderOf(*model, "Density"));
        ASSERT_EQ(density.size(), 5u);
        EXPECT_EQ(density[0], "Level/Level int 1.000000 99.000000");
        EXPECT_EQ(density[2], "Margin/Margin points 0.000000 72.000000");
        EXPECT_EQ(density[4], "Inverse/Inverse invcurve 0.000000 1.000000");
        EXPECT_EQ(HeaderOf(*model, "UserCode")->custom->text, "Code personnalisé");
    }
}

// A value of each type in its range is taken, one outside refused with the
// range named and no value in the reason; both paths answer alike.
TEST_F(CustomValues, EveryTypeTakenInRangeAndRefusedOutside)
{
    BuildBoth();
    static const struct {
        const char* key;
        const char* keyword;
        const char* refusal; // "" when taken
    } cases[] = {
        {"UserCode", "Custom.4711", ""},
        {"UserCode", "Custom.47a1", "UserCode takes 1 to 8 digits"},
        {"UserCode", "Custom.123456789", "UserCode takes 1 to 8 digits"},
        {"UserCode", "{UserCode=12}", ""},
        {"LockedPrint", "{UserName=bob Password=secret1}", ""},
        {"LockedPrint", "{UserName=bob Password=abc}", "Password takes 4 to 8 characters"},
        {"LockedPrint", "{UserName=\"\" Password=abcd}", "UserName takes 1 to 16 characters"},
        {"LockedPrint", "Custom.bob", "LockedPrint has 2 values"},
        {"LockedPrint", "{Nobody=1}", "LockedPrint has no value named Nobody"},
        {"Density", "{Level=50 Gamma=1.5 Margin=10mm Curve=0.5 Inverse=1}", ""},
        {"Density", "{Level=100}", "Level takes a whole number from 1 to 99"},
        {"Density", "{Level=2.5}", "Level takes a whole number from 1 to 99"},
        {"Density", "{Gamma=3}", "Gamma takes a number from 0.50 to 2.50"},
        {"Density", "{Margin=1.1in}", "Margin takes a length from 0 to 72 points"},
        {"Density", "{Margin=25mm}", ""},
        {"Density", "{Curve=-0.1}", "Curve takes a number from 0 to 1"},
        {"Density", "{Inverse=x}", "Inverse takes a number from 0 to 1"},
        {"Density", "{Level=5", "Density's values end with }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.keyword);
        ScopedCF<CFStringRef> key(MakeString(c.key));
        ScopedCF<CFStringRef> keyword(MakeString(c.keyword));
        for (CPPDInformation* model : {&cups_, &compiled_}) {
            std::string error;
            SInt32 index = model->FindCustomValueChoice(key.Get(), keyword.Get(), &error);
            pst_UIHeader header = HeaderOf(*model, c.key);
            if (c.refusal[0] == '\0') {
                ASSERT_GE(index, 0) << error;
                EXPECT_EQ(Text(header->option[index].option_key), "Custom");
            } else {
                EXPECT_EQ(index, -1);
                EXPECT_NE(error.find(c.refusal), std::string::npos) << "got \"" << error << "\"";
            }
        }
    }
}

// A value given becomes what "Custom" stands for when marked or written;
// another choice stays itself.
TEST_F(CustomValues, CustomStandsForItsValues)
{
    BuildBoth();
    pst_UIHeader header = HeaderOf(cups_, "UserCode");
    EXPECT_EQ(Text(cups_.GetChoiceKeywordWithSize(header, CFSTR("Custom"))), "Custom");
    ScopedCF<CFStringRef> keyword(MakeString("Custom.4711"));
    cups_.SetCustomValues(header, keyword.Get());
    EXPECT_EQ(Text(cups_.GetChoiceKeywordWithSize(header, CFSTR("Custom"))), "Custom.4711");
    EXPECT_EQ(Text(cups_.GetChoiceKeywordWithSize(header, CFSTR("None"))), "None");

    // libcups takes the same string: the choice and the parameter's value.
    ppdMarkOption(ppd_.get(), "UserCode", "Custom.4711");
    EXPECT_EQ(MarkedChoice(ppd_.get(), "UserCode"), "Custom");
    ppd_cparam_t* param = ppdFindCustomParam(ppdFindCustomOption(ppd_.get(), "UserCode"), "UserCode");
    ASSERT_NE(param, nullptr);
    EXPECT_STREQ(param->current.custom_passcode, "4711");
}

// Secrets show as dots with their length and are left out of what is kept;
// values that are not secret stay; a keyword that cannot be read keeps nothing.
TEST_F(CustomValues, SecretsMaskedAndLeftOut)
{
    BuildBoth();
    const PPDCustomOption& locked = *HeaderOf(cups_, "LockedPrint")->custom;
    const PPDCustomOption& code = *HeaderOf(cups_, "UserCode")->custom;
    const PPDCustomOption& density = *HeaderOf(cups_, "Density")->custom;
    EXPECT_TRUE(HasPPDCustomSecret(locked));
    EXPECT_TRUE(HasPPDCustomSecret(code));
    EXPECT_FALSE(HasPPDCustomSecret(density));
    EXPECT_EQ(MaskPPDCustomKeyword(code, "Custom.4711"), "Custom.\u2022\u2022\u2022\u2022(4)");
    EXPECT_EQ(MaskPPDCustomKeyword(locked, "{UserName=bob Password=secret1}"),
              "{UserName=bob Password=\u2022\u2022\u2022\u2022(7)}");
    EXPECT_EQ(MaskPPDCustomKeyword(code, "Custom.47a1"), "Custom");
    EXPECT_EQ(StripPPDCustomSecrets(code, "Custom.4711"), "Custom");
    EXPECT_EQ(StripPPDCustomSecrets(locked, "{Password=secret1 UserName=\"Bob Smith\"}"), "{UserName=\"Bob Smith\"}");
    EXPECT_EQ(StripPPDCustomSecrets(density, "{Level=5}"), "{Level=5}");
}

// The compiled-PPD library's calls check their arguments.
TEST_F(CustomValues, CompiledLibraryRefusesBadPositions)
{
    TicketHolder printerInfo(MakePrinterInfo(kFixture));
    PPDContext context = NULL;
    FSSpec spec = {};
    ASSERT_EQ(0, ppdOpenCompiledPPDFromTicket(printerInfo.ref, &context, &spec));
    Str255 key = {8, 'U', 's', 'e', 'r', 'C', 'o', 'd', 'e'};
    Mindex userCode = ppdGetMainIndex(context, key);
    EXPECT_EQ(ppdCountCustomParams(context, userCode), 1);
    EXPECT_EQ(ppdCountCustomParams(context, ppdGetMainIndex(context, (ConstStr255Param) "\x08PageSize")), 0);
    xCustomParam param = {};
    Str255 name = {0}, title = {0};
    EXPECT_EQ(ppdGetIndCustomParam(context, userCode, 0, &param, name, title), noErr);
    EXPECT_EQ(param.type, kPPDCustomPasscode);
    EXPECT_EQ(param.maximum, 8);
    EXPECT_EQ(ppdGetIndCustomParam(context, userCode, 1, &param, name, title), paramErr);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(ppdGetIndCustomParam(context, 0, 0, &param, name, title), paramErr);
    EXPECT_EQ(ppdCountCustomParams(NULL, userCode), 0);
    ppdCloseCompiledPPDFromTicket(context, &spec);
}

} // namespace
