// Conflict tests on a CUPS PPD: the marks are the current choices and libcups
// evaluates the UIConstraints of conflicts.ppd.
#include "ModelTestHelpers.h"

// These tests mark and evaluate PPDs through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace modeltest;

namespace
{

TEST(CupsConflict, MarkedChoiceAnswersItsOptionsFlagAsItIs)
{
    PPDHolder ppd = OpenFixturePPD("conflicts.ppd"); // defaults A=a1, B=b1: in conflict
    ASSERT_TRUE(ppd);
    ppd_option_t* keyA = ppdFindOption(ppd.get(), "KeyA");
    ASSERT_NE(nullptr, keyA);
    ASSERT_EQ(1, ppdConflicts(ppd.get()));
    CPPDInformation model;
    EXPECT_TRUE(model.IsPPDChoiceConflicted(ppd.get(), "KeyA", "a1"));

    // Nothing is re-evaluated for the marked choice: a cleared flag stays clear.
    keyA->conflicted = 0;
    EXPECT_FALSE(model.IsPPDChoiceConflicted(ppd.get(), "KeyA", "a1"));
    EXPECT_EQ(0, keyA->conflicted);
    EXPECT_EQ("a1", MarkedChoice(ppd.get(), "KeyA"));
}

TEST(CupsConflict, OtherChoiceIsTestedAndThePreviousMarkRestored)
{
    PPDHolder ppd = OpenFixturePPD("conflicts.ppd");
    ASSERT_TRUE(ppd);
    ppdMarkOption(ppd.get(), "KeyB", "b2"); // A=a1, B=b2, C=c2: no conflict
    ppd_option_t* keyC = ppdFindOption(ppd.get(), "KeyC");
    ASSERT_NE(nullptr, keyC);
    CPPDInformation model;

    static const struct {
        const char* option;
        const char* choice;
        bool conflicted;
        const char* markedAfter;
    } kCases[] = {
        {"KeyC", "c1", true, "c2"},  // C=c1 is forbidden with B=b2
        {"KeyC", "c2", false, "c2"}, // the marked choice itself
        {"KeyA", "a2", false, "a1"}, // no constraint starts or ends there with these marks
        {"KeyB", "b1", true, "b2"},  // B=b1 with A=a1
        {"KeyD", "d1", true, "d2"},  // D=d1 is forbidden with C=c2
        {"KeyC", "zz", false, "c2"}, // no such choice: libcups marks nothing
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.choice);
        bool got = model.IsPPDChoiceConflicted(ppd.get(), c.option, c.choice);
        EXPECT_EQ(c.conflicted, got) << "got " << got << ", expected " << c.conflicted;
        EXPECT_EQ(c.markedAfter, MarkedChoice(ppd.get(), c.option));
        EXPECT_EQ(0, keyC->conflicted) << "flags re-evaluated with the previous marks";
    }
}

TEST(CupsConflict, OptionWithoutMarkIsLeftUnmarked)
{
    PPDHolder ppd = OpenFixturePPD("conflicts.ppd", false);
    ASSERT_TRUE(ppd);
    ppdMarkOption(ppd.get(), "KeyB", "b2");
    ppd_option_t* keyC = ppdFindOption(ppd.get(), "KeyC");
    ASSERT_NE(nullptr, keyC);
    ppd_choice_t* c1 = ppdFindChoice(keyC, "c1");
    ASSERT_NE(nullptr, c1);
    CPPDInformation model;

    EXPECT_TRUE(model.IsPPDChoiceConflicted(ppd.get(), "KeyC", "c1"));
    EXPECT_EQ(0, c1->marked);
    EXPECT_EQ(nullptr, ppdFindMarkedChoice(ppd.get(), "KeyC")) << "libcups's own mark table is cleared too";
    EXPECT_FALSE(ppdIsMarked(ppd.get(), "KeyC", "c1"));
    EXPECT_EQ(1, keyC->conflicted) << "flags stay as evaluated with the tested choice marked";

    // libcups goes on working with the restored marks.
    EXPECT_EQ(0, ppdConflicts(ppd.get()));
    ppdMarkOption(ppd.get(), "KeyC", "c1");
    EXPECT_EQ("c1", MarkedChoice(ppd.get(), "KeyC"));
    EXPECT_EQ(1, ppdConflicts(ppd.get()));
}

TEST(CupsConflict, UnknownOptionsAndMissingArgumentsAreNeverInConflict)
{
    PPDHolder ppd = OpenFixturePPD("conflicts.ppd");
    ASSERT_TRUE(ppd);
    CPPDInformation model;
    EXPECT_FALSE(model.IsPPDChoiceConflicted(ppd.get(), "NoSuchOption", "a1"));
    EXPECT_FALSE(model.IsPPDChoiceConflicted(NULL, "KeyA", "a1"));
    EXPECT_FALSE(model.IsPPDChoiceConflicted(ppd.get(), NULL, "a1"));
    EXPECT_FALSE(model.IsPPDChoiceConflicted(ppd.get(), "KeyA", NULL));
    EXPECT_EQ("a1", MarkedChoice(ppd.get(), "KeyA"));
}

} // namespace
