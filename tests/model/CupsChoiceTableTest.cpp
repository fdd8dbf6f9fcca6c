// The choice table of a libcups option against ppdFindChoice: for every
// keyword asked, the same choice structure, or none.
#include "ChoiceIndex/CupsChoiceTable.h"
#include "ModelTestHelpers.h"

#include <cstdio>
#include <cstring>

// The tests ask libcups for the same choices, an interface it marks deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace modeltest;

namespace
{

// An option made in memory with the given choice keywords, in this order.
struct MadeOption {
    explicit MadeOption(const std::vector<const char*>& keywords) : choices(keywords.size())
    {
        memset(&option, 0, sizeof option);
        snprintf(option.keyword, sizeof option.keyword, "MediaType");
        for (size_t c = 0; c < keywords.size(); c++) {
            memset(&choices[c], 0, sizeof choices[c]);
            snprintf(choices[c].choice, sizeof choices[c].choice, "%s", keywords[c]);
            choices[c].option = &option;
        }
        option.num_choices = (int)choices.size();
        option.choices = choices.data();
    }
    ppd_option_t option;
    std::vector<ppd_choice_t> choices;
};

// The position of choice among option's choices; -1 for none.
int PositionOf(const ppd_option_t* option, const ppd_choice_t* choice)
{
    return choice != NULL ? (int)(choice - option->choices) : -1;
}

// The keyword with its ASCII letters in upper case (upper) or lower case.
std::string InCase(const char* keyword, bool upper)
{
    std::string text(keyword);
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    return text;
}

TEST(CupsChoiceTable, FindsWhatPpdFindChoiceFinds)
{
    MadeOption made({"Plain", "PLAIN", "Custom", "Glossy", "\xC4rger"});
    CupsChoiceTable table(&made.option);
    static const struct {
        const char* keyword;
        int expected; // position of the choice, -1 for none
        const char* why;
    } kCases[] = {
        {"Plain", 0, "as the PPD spells it"},
        {"plain", 0, "keywords told apart by case only: the first of them"},
        {"PLAIN", 0, "keywords told apart by case only: the first of them"},
        {"gLOSSY", 3, "in any case"},
        {"Custom", 2, "the Custom choice itself"},
        {"custom", 2, "the Custom choice in any case"},
        {"Custom.10x20", 2, "a custom value names the Custom choice"},
        {"CUSTOM.1", 2, "a custom value in any case"},
        {"{1 2}", 2, "a custom value of parameters"},
        {"\xC4rger", 4, "Latin-1 as it is"},
        {"\xE4rger", -1, "only ASCII letters are folded"},
        {"Plai", -1, "not a prefix"},
        {"Plainer", -1, "nor a longer keyword"},
        {"", -1, "nor an empty one"},
        {"NoSuchChoice", -1, "a keyword the option lacks"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.keyword) + ": " + c.why);
        int got = PositionOf(&made.option, table.Find(c.keyword));
        EXPECT_EQ(c.expected, got) << "got " << got << ", expected " << c.expected;
        EXPECT_EQ(PositionOf(&made.option, ppdFindChoice(&made.option, c.keyword)), got);
    }
    EXPECT_EQ(nullptr, table.Find(NULL));
}

TEST(CupsChoiceTable, OptionWithoutChoicesFindsNothing)
{
    MadeOption empty({});
    EXPECT_EQ(nullptr, CupsChoiceTable(&empty.option).Find("Plain"));
    EXPECT_EQ(nullptr, CupsChoiceTable(NULL).Find("Plain"));
}

// Every choice keyword of the fixtures' options, as it is and in upper and
// lower case, finds the choice ppdFindChoice finds.
TEST(CupsChoiceTable, FixtureOptionsFindWhatPpdFindChoiceFinds)
{
    static const char* const fixtures[] = {"choice-index.ppd", "conflicts.ppd", "mapped-names.ppd"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        PPDHolder ppd = OpenFixturePPD(name);
        ASSERT_TRUE(ppd);
        for (ppd_option_t* option = ppdFirstOption(ppd.get()); option != NULL; option = ppdNextOption(ppd.get())) {
            SCOPED_TRACE(option->keyword);
            CupsChoiceTable table(option);
            for (int c = 0; c < option->num_choices; c++) {
                for (const std::string& keyword :
                     {std::string(option->choices[c].choice), InCase(option->choices[c].choice, true),
                      InCase(option->choices[c].choice, false)}) {
                    SCOPED_TRACE(keyword);
                    EXPECT_EQ(ppdFindChoice(option, keyword.c_str()), table.Find(keyword.c_str()));
                }
            }
        }
    }
}

} // namespace
