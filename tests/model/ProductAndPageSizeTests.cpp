// The product check against the printer information ticket, and the page
// format's paper carried into a CUPS PPD.
#include "ModelTestHelpers.h"

using namespace modeltest;

namespace
{

// A printer information ticket and a products list, and the verdict.
struct ProductCase {
    const char* name;
    int postScript;    // -1: key missing, else the flag's value
    const char* model; // NULL: key missing
    // The list is turned into a CFArray for each row; an empty vector stands for a list with no
    // entries, not for a missing list.
    std::vector<std::string> products;
    // Also decides how the out argument is judged: a new string to release when true, the
    // untouched starting value when false.
    bool served;
};

// Each row becomes a ticket and a list of its own. The test checks the verdict, the name handed
// back and, over the whole loop, that no object outlives its row.
TEST(ProductCheck, ServesOnlyListedPostScriptPrinters)
{
    // Flag and name must both hold. With the flag at 0 or absent even a listed name is refused,
    // and with the flag at 1 the name must equal an entry in full, including letter case and
    // trailing spaces.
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
    long liveBefore = PDGetLiveObjectCount();
    for (const ProductCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TicketHolder printerInfo;
        ASSERT_EQ(0, PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &printerInfo.ref));
        // Only 0 and 1 are written; -1 skips the call so that the key is really absent from the
        // ticket.
        if (c.postScript >= 0) {
            ASSERT_EQ(0, PMTicketSetBoolean(printerInfo.ref, CFSTR("test"), kPMIsPostScriptDriverKey,
                                            (Boolean)c.postScript, false));
        }
        if (c.model != NULL) {
            ScopedCF<CFStringRef> model(MakeString(c.model));
            ASSERT_EQ(0,
                      PMTicketSetCFString(printerInfo.ref, CFSTR("test"), kPMMakeAndModelNameKey, model.Get(), false));
        }
        ScopedCF<CFArrayRef> products(MakeKeyList(c.products));

        // The starting value is compared by pointer later on, so it must not be replaced by a
        // string made at run time.
        CFStringRef matched = CFSTR("untouched");
        Boolean served = CPPDInformation::CheckProducts(printerInfo.ref, products.Get(), &matched);
        EXPECT_EQ(c.served, (bool)served) << "got " << (int)served << ", expected " << c.served;
        // The name is read before it is released, and the release is the caller's duty because a
        // served printer hands over a reference.
        if (c.served) {
            EXPECT_EQ(c.model, Text(matched));
            CFRelease(matched);
        } else {
            EXPECT_EQ(CFSTR("untouched"), matched) << "the out argument is written only on success";
        }
    }
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
}

// Checks the three pointer arguments as NULL in turn. Each call must return false, and where there
// is an out argument it must keep its starting value.
TEST(ProductCheck, MissingTicketOrListServesNothing)
{
    ScopedCF<CFArrayRef> products(MakeKeyList({"Velqo PS 1"}));
    CFStringRef matched = CFSTR("untouched");
    EXPECT_FALSE(CPPDInformation::CheckProducts(NULL, products.Get(), &matched));
    EXPECT_EQ(CFSTR("untouched"), matched);

    // Complete and matching, so that the list or the out argument is the sole thing lacking in the
    // calls that follow.
    TicketHolder printerInfo;
    ASSERT_EQ(0, PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &printerInfo.ref));
    ASSERT_EQ(0, PMTicketSetBoolean(printerInfo.ref, CFSTR("test"), kPMIsPostScriptDriverKey, true, false));
    ASSERT_EQ(0,
              PMTicketSetCFString(printerInfo.ref, CFSTR("test"), kPMMakeAndModelNameKey, CFSTR("Velqo PS 1"), false));
    EXPECT_FALSE(CPPDInformation::CheckProducts(printerInfo.ref, NULL, &matched));
    EXPECT_FALSE(CPPDInformation::CheckProducts(printerInfo.ref, products.Get(), NULL));
    EXPECT_EQ(CFSTR("untouched"), matched);
}

// A page format and the PageSize choice marked afterwards in mapping.ppd,
// whose default is Letter and whose custom sizes reach 1000 x 1200 points.
struct PageSizeCase {
    const char* name;
    // Holds the two candidate names, the first of which is preferred, then the rectangle and a
    // flag for the presence of the paper info ticket.
    PaperSpec paper;
    const char* marked;
    bool reevaluated; // whether libcups was asked to mark anything
};

// libcups marks its PPD interface deprecated; this test looks the option up itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(PageSizeSelection, CarriesThePaperIntoTheCupsPPD)
{
    // The rectangle runs top, left, bottom, right. {0, 0, 1200, 1001} is therefore 1001 wide and
    // over the limit of 1000, while {0, 0, 1201, 1000} is 1201 long and over the limit of 1200.
    // Three numbers are no rectangle, so that row ends on Letter like the one with none.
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
        {"small custom size", {"Tabloid", NULL, {0, 0, 10, 10}, true}, "Custom", true},
        {"one point wider", {"Tabloid", NULL, {0, 0, 1200, 1001}, true}, "Letter", true},
        {"one point longer", {"Tabloid", NULL, {0, 0, 1201, 1000}, true}, "Letter", true},
        {"no page rectangle", {"Tabloid", NULL, {}, true}, "Letter", true},
        {"short page rectangle", {"Tabloid", NULL, {0, 0, 1200}, true}, "Letter", true},
        {"no paper name", {NULL, NULL, {0, 0, 100, 100}, true}, "Letter", false},
        {"no paper info ticket", {NULL, NULL, {}, false}, "Letter", false},
    };
    // Counted before the first page format is made; the holders inside the loop must bring the
    // number back to this by its end.
    long liveBefore = PDGetLiveObjectCount();
    for (const PageSizeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new record for each row keeps marks and the flag set below from carrying over to the
        // next.
        PPDHolder ppd = OpenFixturePPD("mapping.ppd");
        ASSERT_TRUE(ppd);
        // A stale flag that any ppdMarkOption call would re-evaluate to 0.
        ppd_option_t* collate = ppdFindOption(ppd.get(), "Collate");
        // Collate has nothing to do with the paper; it is there to reveal a marking call, and must
        // exist before its flag is set.
        ASSERT_NE(nullptr, collate);
        collate->conflicted = 1;

        TicketHolder pageFormat(MakePageFormat(c.paper));
        ModelProbe model;
        // Success is expected even where no paper matches, so the outcome is judged by the marked
        // choice and not by this value.
        EXPECT_EQ(0, model.SetPageSizeSelection(pageFormat.ref, ppd.get()));
        std::string marked = MarkedChoice(ppd.get(), "PageSize");
        EXPECT_EQ(c.marked, marked) << "got " << marked << ", expected " << c.marked;
        // "Letter" alone is ambiguous. The row that is already marked expects the flag to remain
        // 1, while a refused Tabloid expects 0 because marking was tried first.
        EXPECT_EQ(c.reevaluated, collate->conflicted == 0);
    }
    EXPECT_EQ(liveBefore, PDGetLiveObjectCount());
}
#pragma GCC diagnostic pop

// Uses one PPD for both halves; this works because the NULL page format leaves Letter marked,
// which is also what the second half expects.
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
    // Gives access to the ticket held within the page format, so the array set on it below becomes
    // part of what the model reads.
    ASSERT_EQ(0, PMTicketGetTicket(pageFormat.ref, kPMPaperInfoTicket, 0, &paperInfo));
    // Four elements, as in a full rectangle, so the array differs from a valid one in the kind of
    // its values and not in its length, which the table covers.
    ScopedCF<CFArrayRef> texts(MakeKeyList({"0", "0", "10", "10"}));
    ASSERT_EQ(0, PMTicketSetCFArray(paperInfo, CFSTR("test"), kPMUnadjustedPageRectKey, texts.Get(), false));
    EXPECT_EQ(0, model.SetPageSizeSelection(pageFormat.ref, ppd.get()));
    EXPECT_EQ("Letter", MarkedChoice(ppd.get(), "PageSize"));
}

// Goes through the builder that a whole model is made with, and checks two results that must stay
// separate: the choice marked in the PPD and the default stored in the model.
TEST(PageSizeSelection, CupsBuilderMarksThePageFormatsPaper)
{
    PPDHolder ppd = OpenFixturePPD("mapping.ppd");
    ASSERT_TRUE(ppd);
    TicketHolder pageFormat(MakePageFormat({"A4", NULL, {}, true}));
    // PageSize must be among the keys, since the default is read back from the model's own record
    // for it.
    ScopedCF<CFArrayRef> keys(MakeKeyList({"PageSize"}));
    CPPDInformation model;
    // The remaining checks depend on a built model, so a failure here ends the test.
    ASSERT_EQ(0, model.InitMember_CUPS(ppd.get(), keys.Get(), pageFormat.ref));
    EXPECT_EQ("A4", MarkedChoice(ppd.get(), "PageSize"));
    // The record's default is the PPD's, not the marked paper.
    EXPECT_EQ("Letter", Text(HeaderOf(model, "PageSize")->default_option));
}

} // namespace
