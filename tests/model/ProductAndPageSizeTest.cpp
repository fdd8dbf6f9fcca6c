// The product check against the printer information ticket, and the page
// format's paper carried into a CUPS PPD.
#include "ModelTestHelpers.h"

using namespace modeltest;

namespace
{

// A printer information ticket and a products list, and the verdict.
struct ProductCase {
    // Labels the row in failure output through SCOPED_TRACE; the check itself doesn't receive it.
    const char* name;
    int postScript;    // -1: key missing, else the flag's value
    const char* model; // NULL: key missing
    // May be empty, which gives the check an empty array rather than NULL; a NULL list is tested
    // separately.
    std::vector<std::string> products;
    bool served;
};

// Builds a fresh ticket for each row with just the keys the row asks for, runs CheckProducts on it
// and compares the verdict and the out argument. The live object count around the loop also
// catches a reference left behind on either outcome.
TEST(ProductCheck, ServesOnlyListedPostScriptPrinters)
{
    // A row is served when the flag is true and the model equals a list entry exactly. "velqo ps
    // 1" and "Velqo PS 1 " both fail against "Velqo PS 1", so neither letter case nor a trailing
    // space is forgiven. The second row matches the second entry, so the search must go past the
    // first.
    static const ProductCase kCases[] = {
        {"listed PostScript printer", 1, "Velqo PS 1", {"Velqo PS 1"}, true},
        {"listed second", 1, "Velqo PS 2", {"Velqo PS 1", "Velqo PS 2"}, true},
        {"not a PostScript driver", 0, "Velqo PS 1", {"Velqo PS 1"}, false},
        {"no PostScript flag", -1, "Velqo PS 1", {"Velqo PS 1"}, false},
        {"letter case differs", 1, "velqo ps 1", {"Velqo PS 1"}, false},
        {"trailing space", 1, "Velqo PS 1 ", {"Velqo PS 1"}, false},
        {"empty list", 1, "Velqo PS 1", {}, false},
        {"no model name", 1, NULL, {"Velqo PS 1"}, false},
    };
    // Taken before any row creates an object, so that the comparison after the loop covers
    // tickets, strings and arrays alike.
    long liveBefore = PDGetLiveObjectCount();
    for (const ProductCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a key set for one row can't remain in the ticket of the
        // next.
        TicketHolder printerInfo;
        ASSERT_EQ(0, PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &printerInfo.ref));
        // With -1 the key stays out of the ticket, which is a different input from a key holding
        // false; both must be refused.
        if (c.postScript >= 0) {
            ASSERT_EQ(0, PMTicketSetBoolean(printerInfo.ref, CFSTR("test"), kPMIsPostScriptDriverKey,
                                            (Boolean)c.postScript, false));
        }
        // A NULL model leaves the key out, so the check has to cope with a failed lookup rather
        // than with an empty name.
        if (c.model != NULL) {
            ScopedCF<CFStringRef> model(MakeString(c.model));
            ASSERT_EQ(0,
                      PMTicketSetCFString(printerInfo.ref, CFSTR("test"), kPMMakeAndModelNameKey, model.Get(), false));
        }
        ScopedCF<CFArrayRef> products(MakeKeyList(c.products));

        // A recognisable starting value: the comparison in the refused branch is of pointers, so
        // even a write of NULL or of an equal but new string would show.
        CFStringRef matched = CFSTR("untouched");
        Boolean served = CPPDInformation::CheckProducts(printerInfo.ref, products.Get(), &matched);
        EXPECT_EQ(c.served, (bool)served) << "got " << (int)served << ", expected " << c.served;
        if (c.served) {
            // On success the string belongs to the caller and must be released here, or the live
            // count at the end would be too high.
            EXPECT_EQ(c.model, Text(matched));
            CFRelease(matched);
        } else {
            EXPECT_EQ(CFSTR("untouched"), matched) << "the out argument is written only on success";
        }
    }
    // Valid because the loop's holders have gone out of scope by now and the matched strings were
    // released by hand.
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
}

// Takes away one argument at a time from a call that would otherwise succeed, and expects a
// refusal without a write to the out argument.
TEST(ProductCheck, MissingTicketOrListServesNothing)
{
    ScopedCF<CFArrayRef> products(MakeKeyList({"Velqo PS 1"}));
    CFStringRef matched = CFSTR("untouched");
    EXPECT_FALSE(CPPDInformation::CheckProducts(NULL, products.Get(), &matched));
    EXPECT_EQ(CFSTR("untouched"), matched);

    // This ticket has the flag set and a model that is in the list, so the two refusals below can
    // come from nothing but the NULL argument.
    TicketHolder printerInfo;
    ASSERT_EQ(0, PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &printerInfo.ref));
    ASSERT_EQ(0, PMTicketSetBoolean(printerInfo.ref, CFSTR("test"), kPMIsPostScriptDriverKey, true, false));
    ASSERT_EQ(0,
              PMTicketSetCFString(printerInfo.ref, CFSTR("test"), kPMMakeAndModelNameKey, CFSTR("Velqo PS 1"), false));
    EXPECT_FALSE(CPPDInformation::CheckProducts(printerInfo.ref, NULL, &matched));
    // A NULL out argument turns even a matching printer into a refusal; the match is not reported
    // without its name.
    EXPECT_FALSE(CPPDInformation::CheckProducts(printerInfo.ref, products.Get(), NULL));
    EXPECT_EQ(CFSTR("untouched"), matched);
}

// A page format and the PageSize choice marked afterwards in mapping.ppd,
// whose default is Letter and whose custom sizes reach 1000 x 1200 points.
struct PageSizeCase {
    const char* name;
    // In order: the PPD's name for the paper, the fallback paper name, the page rectangle and
    // whether there is a paper info ticket at all.
    PaperSpec paper;
    // The choice expected afterwards. "Letter" can mean either that nothing was marked or that the
    // paper was refused; the next field tells the two apart.
    const char* marked;
    bool reevaluated; // whether libcups was asked to mark anything
};

// libcups marks its PPD interface deprecated; these tests look the option and
// the marked size up themselves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(PageSizeSelection, CarriesThePaperIntoTheCupsPPD)
{
    // Rectangles are top, left, bottom, right, so {10, 20, 1210, 1020} is 1020 - 20 = 1000 wide
    // and 1210 - 10 = 1200 long, exactly the maximum. Both limits are inclusive: 72 x 72 is taken,
    // but a width of 71 or 1001 is not. Without a paper name the rectangle isn't used, and libcups
    // isn't asked to mark anything.
    static const PageSizeCase kCases[] = {
        {"already marked", {"Letter", NULL, {}, true}, "Letter", false},
        {"another PPD size", {"A4", NULL, {}, true}, "A4", true},
        {"fallback paper name", {NULL, "A4", {}, true}, "A4", true},
        {"PPD name wins over paper name", {"A4", "Letter", {}, true}, "A4", true},
        // libcups finds "a4" regardless of case; the exact recheck then fails
        // but no rectangle is given, so A4 stays marked.
        {"paper name in other case", {"a4", NULL, {}, true}, "A4", true},
        {"exactly the custom maximum", {"Tabloid", NULL, {0, 0, 1200, 1000}, true}, "Custom", true},
        {"maximum with margins", {"Tabloid", NULL, {10, 20, 1210, 1020}, true}, "Custom", true},
        {"exactly the custom minimum", {"Tabloid", NULL, {0, 0, 72, 72}, true}, "Custom", true},
        {"below the custom minimum", {"Tabloid", NULL, {0, 0, 10, 10}, true}, "Letter", true},
        {"a point narrower than the minimum", {"Tabloid", NULL, {0, 0, 72, 71}, true}, "Letter", true},
        {"one point wider", {"Tabloid", NULL, {0, 0, 1200, 1001}, true}, "Letter", true},
        {"one point longer", {"Tabloid", NULL, {0, 0, 1201, 1000}, true}, "Letter", true},
        {"no page rectangle", {"Tabloid", NULL, {}, true}, "Letter", true},
        {"short page rectangle", {"Tabloid", NULL, {0, 0, 1200}, true}, "Letter", true},
        {"no paper name", {NULL, NULL, {0, 0, 100, 100}, true}, "Letter", false},
        {"no paper info ticket", {NULL, NULL, {}, false}, "Letter", false},
    };
    long liveBefore = PDGetLiveObjectCount();
    for (const PageSizeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each row because marks stay in the PPD record; a row that expects Letter
        // must not inherit the choice of the row before.
        PPDHolder ppd = OpenFixturePPD("mapping.ppd");
        ASSERT_TRUE(ppd);
        // A stale flag that any ppdMarkOption call would re-evaluate to 0.
        ppd_option_t* collate = ppdFindOption(ppd.get(), "Collate");
        // The option serves as a detector, so the fixture must contain it; without this stop the
        // next line would write through NULL.
        ASSERT_NE(nullptr, collate);
        collate->conflicted = 1;

        TicketHolder pageFormat(MakePageFormat(c.paper));
        ModelProbe model;
        // The result is 0 for refused and missing papers too, so it says nothing about whether a
        // size was found; the marked choice has to be read for that.
        EXPECT_EQ(0, model.SetPageSizeSelection(pageFormat.ref, ppd.get()));
        std::string marked = MarkedChoice(ppd.get(), "PageSize");
        EXPECT_EQ(c.marked, marked) << "got " << marked << ", expected " << c.marked;
        // The flag stays 1 when no marking took place. A refused paper such as 1001 points wide
        // still expects it cleared, since marking was attempted before Letter ended up marked.
        EXPECT_EQ(c.reevaluated, collate->conflicted == 0);
    }
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
}

// A paper taken as the custom size is marked with the page's dimensions and
// kept as the page format's custom size; any other paper keeps none.
TEST(PageSizeSelection, CustomSizeIsMarkedWithThePagesDimensions)
{
    // Width comes from left and right, length from top and bottom: {10, 20, 910, 720} gives 720 -
    // 20 = 700 by 910 - 10 = 900. The A4 row, 595 x 842, would fit the custom range, but a size
    // the PPD has by name wins and leaves no custom size. The last row is one point over the
    // maximum width.
    static const struct {
        const char* name;
        PaperSpec paper;
        double width, length; // the marked size's, 0 for no custom size
        const char* keyword;  // GetPageFormatCustomSize, NULL for none
    } kCases[] = {
        {"custom size", {"w700h900", NULL, {0, 0, 900, 700}, true}, 700, 900, "Custom.700x900"},
        {"with margins", {"w700h900", NULL, {10, 20, 910, 720}, true}, 700, 900, "Custom.700x900"},
        {"fractions", {"w300h400", NULL, {0, 0, 400.25, 300.5}, true}, 300.5, 400.25, "Custom.300.5x400.25"},
        {"a PPD size", {"A4", NULL, {0, 0, 842, 595}, true}, 0, 0, NULL},
        {"too large", {"w1001h900", NULL, {0, 0, 900, 1001}, true}, 0, 0, NULL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PPDHolder ppd = OpenFixturePPD("mapping.ppd");
        ASSERT_TRUE(ppd);
        TicketHolder pageFormat(MakePageFormat(c.paper));
        ModelProbe model;
        EXPECT_EQ(0, model.SetPageSizeSelection(pageFormat.ref, ppd.get()));
        // NULL is turned into a visible word on both sides, so that a missing keyword can be
        // compared and printed like a real one.
        std::string keyword = c.keyword != NULL ? c.keyword : "(none)";
        std::string got = model.GetPageFormatCustomSize() != NULL ? Text(model.GetPageFormatCustomSize()) : "(none)";
        EXPECT_EQ(keyword, got) << "got " << got << ", expected " << keyword;
        // Rows without a keyword end here, because the checks below read a custom size that these
        // papers must not have marked.
        if (c.keyword == NULL) {
            EXPECT_NE("Custom", MarkedChoice(ppd.get(), "PageSize"));
            continue;
        }
        EXPECT_EQ("Custom", MarkedChoice(ppd.get(), "PageSize"));
        // With NULL for the name libcups gives the size that is marked at present, so this reads
        // what the call above left in the record.
        ppd_size_t* marked = ppdPageSize(ppd.get(), NULL);
        ASSERT_NE(nullptr, marked);
        EXPECT_STREQ("Custom", marked->name);
        // The record keeps its dimensions as float. The fractions in the table, 300.5 and 400.25,
        // are exact in binary, so the comparison needs no wider tolerance.
        EXPECT_DOUBLE_EQ(c.width, marked->width) << "got " << marked->width << ", expected " << c.width;
        EXPECT_DOUBLE_EQ(c.length, marked->length) << "got " << marked->length << ", expected " << c.length;
    }
}

// The custom size keywords the model takes for PageSize: within the custom
// range, in points or a unit libcups reads; anything else is no choice.
TEST(PageSizeSelection, CustomSizeKeywordsWithinTheRangeFindCustom)
{
    // Plain numbers are points; units are converted at 72 points an inch, so 5x6in is 360 x 432,
    // 1x1ft is 12 * 72 = 864 each way and 254 mm is 10 inches or 720. Units are read in either
    // letter case, but the "Custom." prefix is not. Range limits apply after conversion, and both
    // dimensions must be present and be ordinary positive numbers.
    static const struct {
        const char* key;
        const char* keyword;
        double width, length; // 0 when no choice is found
    } kCases[] = {
        {"PageSize", "Custom.500x600", 500, 600},
        {"PageSize", "Custom.72x72", 72, 72},
        {"PageSize", "Custom.1000x1200", 1000, 1200},
        {"PageSize", "Custom.500x600pt", 500, 600},
        {"PageSize", "Custom.5x6in", 360, 432},
        {"PageSize", "Custom.5x6IN", 360, 432},
        {"PageSize", "Custom.1x1ft", 864, 864},
        {"PageSize", "Custom.2.54x2.54cm", 72, 72},
        {"PageSize", "Custom.254x254mm", 720, 720},
        {"PageSize", "Custom.1001x600", 0, 0},
        {"PageSize", "Custom.500x71", 0, 0},
        {"PageSize", "Custom.500x600yd", 0, 0},
        {"PageSize", "Custom.500", 0, 0},
        {"PageSize", "Custom.x600", 0, 0},
        {"PageSize", "Custom.-500x600", 0, 0},
        {"PageSize", "Custom.nanxinf", 0, 0},
        {"PageSize", "Custom.", 0, 0},
        {"PageSize", "custom.500x600", 0, 0},
        {"PageSize", "Letter", 0, 0},
        {"InputSlot", "Custom.500x600", 0, 0},
    };
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    // InputSlot is asked for as well, so that its row is a well-formed keyword under another key
    // of the request.
    ScopedCF<CFArrayRef> keys(MakeKeyList({"PageSize", "InputSlot"}));
    CPPDInformation model;
    TicketHolder pageFormat(MakePageFormat({"Letter", NULL, {}, true}));
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), pageFormat.ref));
    // The position of the Custom choice is looked up rather than written down, so the test does
    // not depend on the order of choices in the fixture.
    SInt32 custom = model.FindPPDKeyPairsMatch(CFSTR("PageSize"), CFSTR("Custom"));
    // Needed because -1 is also the answer for a refused keyword: if Custom were missing, accepted
    // and refused rows would expect the same value.
    ASSERT_NE(-1, custom);
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.keyword);
        ScopedCF<CFStringRef> key(MakeString(c.key));
        ScopedCF<CFStringRef> keyword(MakeString(c.keyword));
        // Starting at -1 shows that the call writes zeros for a refused keyword, and does not
        // merely leave the arguments alone.
        double width = -1, length = -1;
        SInt32 found = model.FindCustomPageSizeChoice(key.Get(), keyword.Get(), &width, &length);
        SInt32 expected = c.width > 0 ? custom : -1;
        EXPECT_EQ(expected, found) << "got " << found << ", expected " << expected;
        // A tolerance is needed because conversions such as 2.54 cm to 72 points may round in
        // floating point.
        EXPECT_NEAR(c.width, width, 1e-9);
        EXPECT_NEAR(c.length, length, 1e-9);
    }
}

#pragma GCC diagnostic pop

// Two inputs with no usable paper size: no page format at all, and a rectangle of the right length
// with the wrong kind of elements. Both report success and leave Letter marked.
TEST(PageSizeSelection, NullPageFormatAndRectangleOfOtherValues)
{
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    ModelProbe model;
    EXPECT_EQ(0, model.SetPageSizeSelection(NULL, ppd.get()));
    EXPECT_EQ("Letter", MarkedChoice(ppd.get(), "PageSize"));

    // A rectangle holding strings in place of numbers is ignored.
    TicketHolder pageFormat(MakePageFormat({"Tabloid", NULL, {}, true}));
    PMTicketRef paperInfo = NULL;
    // The paper info ticket is fetched from inside the page format and changed in place, so the
    // next SetPageSizeSelection call reads the altered rectangle.
    ASSERT_EQ(0, PMTicketGetTicket(pageFormat.ref, kPMPaperInfoTicket, 0, &paperInfo));
    ScopedCF<CFArrayRef> texts(MakeKeyList({"0", "0", "10", "10"}));
    ASSERT_EQ(0, PMTicketSetCFArray(paperInfo, CFSTR("test"), kPMUnadjustedPageRectKey, texts.Get(), false));
    EXPECT_EQ(0, model.SetPageSizeSelection(pageFormat.ref, ppd.get()));
    EXPECT_EQ("Letter", MarkedChoice(ppd.get(), "PageSize"));
}

// Reaches the page size marking through InitMember_CUPS instead of calling it directly, to show
// that building the model carries the paper into the PPD.
TEST(PageSizeSelection, CupsBuilderMarksThePageFormatsPaper)
{
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    // A4 differs from the fixture's default, Letter, so the marked paper and the recorded default
    // can be told apart below.
    TicketHolder pageFormat(MakePageFormat({"A4", NULL, {}, true}));
    ScopedCF<CFArrayRef> keys(MakeKeyList({"PageSize"}));
    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), pageFormat.ref));
    EXPECT_EQ("A4", MarkedChoice(ppd.get(), "PageSize"));
    // The record's default is the PPD's, not the marked paper.
    EXPECT_EQ("Letter", Text(HeaderOf(model, "PageSize")->default_option));
}

} // namespace
