// The model's marking and constraint tests against the literal algorithms
// they replace, on a sample of real vendor PPDs, the fixtures and a generated
// PPD, over many seeded random selections: the CUPS path's one-evaluation
// marking against ppdMarkOption row by row and its menu test of a whole menu
// (and the constraint index it reads) against the test of one choice at a
// time, and the compiled path's indexed
// constraint test against a scan of the whole constraint list for every key.
// Any difference in marks, conflict flags, partners or menu-item tests fails.
#include "ModelTestHelpers.h"
#include "VendorPPDs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

// The reference algorithms mark and evaluate through libcups, which marks that interface deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace modeltest;
using vendorppds::VendorPPD;

namespace
{

const size_t kVendorSample = 6;
const int kRounds = 12;
// Rounds in which every choice's menu test is compared too.
const int kChoiceTestRounds = 3;

// Every UI option keyword of the PPD in group order (subgroups included),
// with the first two named once more, as a key list may repeat a key.
std::vector<std::string> AllOptionKeys(ppd_file_t* ppd)
{
    std::vector<std::string> keys;
    for (int g = 0; g < ppd->num_groups; g++) {
        const ppd_group_t& group = ppd->groups[g];
        for (int o = 0; o < group.num_options; o++)
            keys.push_back(group.options[o].keyword);
        for (int s = 0; s < group.num_subgroups; s++)
            for (int o = 0; o < group.subgroups[s].num_options; o++)
                keys.push_back(group.subgroups[s].options[o].keyword);
    }
    for (size_t i = 0; i < 2 && i < keys.size(); i++)
        keys.push_back(keys[i]);
    return keys;
}

// A random choice keyword for each key (now and then one the key lacks).
std::vector<std::pair<std::string, std::string>> RandomRows(ppd_file_t* ppd, const std::vector<std::string>& keys,
                                                            std::mt19937* random)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& key : keys) {
        ppd_option_t* option = ppdFindOption(ppd, key.c_str());
        if (option == NULL || option->num_choices <= 0)
            continue;
        unsigned pick = (*random)() % (unsigned)(option->num_choices + 1);
        rows.emplace_back(key, pick < (unsigned)option->num_choices ? option->choices[pick].choice : "NoSuchChoice");
    }
    return rows;
}

// Marks, flags and the number of conflicts of every option, as text.
std::vector<std::string> MarkState(ppd_file_t* ppd)
{
    std::vector<std::string> state;
    for (ppd_option_t* option = ppdFirstOption(ppd); option != NULL; option = ppdNextOption(ppd)) {
        std::string marked;
        for (int c = 0; c < option->num_choices; c++)
            if (option->choices[c].marked)
                marked += std::string(" ") + option->choices[c].choice;
        state.push_back(std::string(option->keyword) + "=" + marked + (option->conflicted ? " conflicted" : ""));
    }
    state.push_back("conflicts " + std::to_string(ppdConflicts(ppd)));
    return state;
}

// The menu test of every option's choices (and, for every third option, a
// choice it lacks): AreChoicesConflicted on one copy answers and leaves what
// IsPPDChoiceConflicted per choice answers and leaves on the other.  Where
// the constraint index covers an option, its answer for every choice but
// the marked one equals the mark-and-read test; *covered counts those
// options.
void CompareChoiceTests(ppd_file_t* reference, ppd_file_t* tested, int* covered)
{
    CPPDInformation model;
    CupsChoiceIndex index(reference);
    // Gathered first: the tests evaluate the constraints, which walks the
    // options with the PPD's own option cursor.
    std::vector<ppd_option_t*> options;
    for (ppd_option_t* option = ppdFirstOption(reference); option != NULL; option = ppdNextOption(reference))
        options.push_back(option);
    int n = 0;
    for (ppd_option_t* option : options) {
        n++;
        SCOPED_TRACE(option->keyword);
        std::string keyword = option->keyword;
        std::vector<std::string> choices;
        for (int c = 0; c < option->num_choices; c++)
            choices.push_back(option->choices[c].choice);
        if (n % 3 == 0)
            choices.insert(choices.begin() + choices.size() / 2, "NoSuchChoice");
        std::vector<bool> expected;
        for (const std::string& choice : choices)
            expected.push_back(model.IsPPDChoiceConflicted(reference, keyword.c_str(), choice.c_str()));
        if (index.Covers(option)) {
            ++*covered;
            ppd_choice_t* marked = ppdFindMarkedChoice(reference, keyword.c_str());
            std::vector<const ppd_choice_t*> unmarked;
            std::vector<bool> literal;
            for (int c = 0; c < option->num_choices; c++) {
                if (&option->choices[c] != marked) {
                    unmarked.push_back(&option->choices[c]);
                    literal.push_back(
                        model.IsPPDChoiceConflicted(reference, keyword.c_str(), option->choices[c].choice));
                }
            }
            std::vector<bool> indexed;
            index.Answer(option, unmarked, &indexed);
            ASSERT_EQ(literal, indexed);
        }
        std::vector<bool> got;
        model.AreChoicesConflicted(tested, keyword.c_str(), choices, &got);
        ASSERT_EQ(expected, got);
        ASSERT_EQ(MarkState(reference), MarkState(tested));
    }
}

// The CUPS path: MarkChoicesIntoPPD leaves what ppdMarkOption per row leaves.
void CompareCupsMarking(const std::string& path, unsigned seed, int* covered)
{
    PPDHolder reference(ppdOpenFile(path.c_str()));
    PPDHolder marked(ppdOpenFile(path.c_str()));
    ASSERT_TRUE(reference && marked) << path;
    ppdMarkDefaults(reference.get());
    ppdMarkDefaults(marked.get());
    std::vector<std::string> keys = AllOptionKeys(reference.get());
    std::mt19937 random(seed);
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::pair<std::string, std::string>> rows = RandomRows(reference.get(), keys, &random);
        for (const auto& row : rows)
            ppdMarkOption(reference.get(), row.first.c_str(), row.second.c_str());
        CPPDInformation::MarkChoicesIntoPPD(marked.get(), rows);
        std::vector<std::string> expected = MarkState(reference.get());
        std::vector<std::string> got = MarkState(marked.get());
        ASSERT_EQ(expected, got);
        if (round < kChoiceTestRounds)
            CompareChoiceTests(reference.get(), marked.get(), covered);
    }
}

// The literal constraint test of the compiled path: the whole list is
// scanned for (mainKey, optionKey); an entry matches when its partner is
// some key's current choice or the page size; the last match's partner is
// the partner.
bool LiteralConflict(const UIConstraintList* list, const std::vector<std::pair<Mindex, Oindex>>& selections,
                     Mindex mainKey, Oindex optionKey, Mindex* partnerKey, Oindex* partnerChoice)
{
    bool result = false;
    for (SInt16 i = 0; i < list->numConstraints; i++) {
        const UIConstraint& entry = list->constraint[i];
        if (entry.mainKeyIndex != mainKey || entry.optionKeyIndex != optionKey)
            continue;
        for (const auto& selection : selections) {
            if (selection.first == entry.invalMainKeyIndex && selection.second == entry.invalOptionKeyIndex) {
                *partnerKey = entry.invalMainKeyIndex;
                *partnerChoice = entry.invalOptionKeyIndex;
                result = true;
                break;
            }
        }
    }
    return result;
}

// Whether the installed options rule out the choice keyword of a record.
bool RuledOut(pst_UIHeader header, const std::string& choice)
{
    for (int c = 0; c < header->numOption; c++)
        if (header->option[c].isConflict && Text(header->option[c].option_key) == choice)
            return true;
    return false;
}

// The compiled path: after marking every row, each key's flag and partner
// and each choice's menu test equal the literal scan's; a choice the
// installed options rule out is in conflict whatever the scan finds.
void CompareCompiledMarking(const std::string& path, unsigned seed)
{
    PPDHolder cups(ppdOpenFile(path.c_str()));
    ASSERT_TRUE(cups) << path;
    std::vector<std::string> keys = AllOptionKeys(cups.get());
    ScopedCF<CFArrayRef> keyList(MakeKeyList(keys));
    TicketHolder printerInfo(MakePrinterInfo(path));
    CPPDInformation model;
    ASSERT_EQ(0, model.InitMember_NonCUPS(keyList.Get(), printerInfo.ref, NULL));

    // The same compiled PPD, opened apart, for the literal scan.
    PPDContext context = NULL;
    FSSpec spec;
    ASSERT_EQ(0, ppdOpenCompiledPPDFromTicket(printerInfo.ref, &context, &spec));
    const UIConstraintList* list = *getUIConstraintListH(context);

    std::mt19937 random(seed);
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::pair<std::string, std::string>> rows = RandomRows(cups.get(), keys, &random);
        // Every other round the choices are the records' own strings, as the
        // pane's rows pass them, instead of strings of the same text; in
        // rounds 2 and 3 of four the keys are too (the model finds those by
        // position), and in round 3 they come in reverse order.
        if (round % 4 == 3)
            std::reverse(rows.begin(), rows.end());
        std::vector<CFStringRef> rowKeys, rowChoices, made;
        for (const auto& row : rows) {
            CFStringRef key = MakeString(row.first.c_str());
            pst_UIHeader header = model.GetUIHeader(key);
            if (round % 4 >= 2 && header != NULL) {
                CFRelease(key);
                rowKeys.push_back(header->ui_key);
            } else {
                rowKeys.push_back(key);
                made.push_back(key);
            }
            CFStringRef own = NULL;
            for (int c = 0; round % 2 == 1 && header != NULL && own == NULL && c < header->numOption; c++) {
                if (Text(header->option[c].option_key) == row.second)
                    own = header->option[c].option_key;
            }
            if (own == NULL) {
                own = MakeString(row.second.c_str());
                made.push_back(own);
            }
            rowChoices.push_back(own);
        }
        SInt16 count = model.SetSelectionsToPPDContext(rowKeys.data(), rowChoices.data(), (int)rowKeys.size());
        for (CFStringRef string : made)
            CFRelease(string);

        // The current choices as the literal algorithm sees them.
        std::map<std::string, std::string> chosen;
        for (const auto& row : rows)
            chosen[row.first] = row.second;
        std::vector<std::pair<Mindex, Oindex>> selections;
        for (int k = 0; k < model.GetMatchPPDKeyNum(); k++) {
            pst_UIHeader header = model.GetUIHeader(model.GetKeyAtIndex(k));
            selections.emplace_back(header->selection.mIndex, header->selection.oIndex);
        }
        SInt16 expectedCount = 0;
        for (int k = 0; k < model.GetMatchPPDKeyNum(); k++) {
            pst_UIHeader header = model.GetUIHeader(model.GetKeyAtIndex(k));
            SCOPED_TRACE(Text(header->ui_key));
            Mindex partnerKey = 0;
            Oindex partnerChoice = 0;
            bool scanned = LiteralConflict(list, selections, header->selection.mIndex, header->selection.oIndex,
                                           &partnerKey, &partnerChoice);
            bool expected = scanned || RuledOut(header, chosen[Text(header->ui_key)]);
            expectedCount += expected ? 1 : 0;
            ASSERT_EQ(expected, header->selection.flagConstraint != 0);
            if (scanned) {
                EXPECT_EQ(partnerKey, header->selection.invalMIndex);
                EXPECT_EQ(partnerChoice, header->selection.invalOIndex);
            }
            for (int c = 0; c < header->numOption; c++) {
                Str255 choice = {0};
                CFStringGetPascalString(header->option[c].option_key, choice, sizeof choice, kCFStringEncodingUTF8);
                Mindex ignoredKey = 0;
                Oindex ignoredChoice = 0;
                bool menuExpected = header->option[c].isConflict ||
                                    LiteralConflict(list, selections, header->selection.mIndex,
                                                    ppdGetOptionIndex(context, choice), &ignoredKey, &ignoredChoice);
                ASSERT_EQ(menuExpected, model.IsPPDChoiceConflicted(header->ui_key, header->option[c].option_key))
                    << Text(header->option[c].option_key);
            }
        }
        EXPECT_EQ(expectedCount, count);
    }
    ppdCloseCompiledPPDFromTicket(context, &spec);
}

// A generated PPD: options x choices with pseudo-random constraints between
// named choices and, every seventh, from or to a whole option.
std::string WriteGeneratedPPD(const std::string& path, int options, int choices, int constraints)
{
    std::ofstream out(path);
    out << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        << "*LanguageEncoding: ISOLatin1\n*PCFileName: \"GEN.PPD\"\n*Manufacturer: \"Velqo\"\n"
        << "*Product: \"(Gen)\"\n*ModelName: \"Velqo Gen PS\"\n*NickName: \"Velqo Gen PS\"\n"
        << "*PSVersion: \"(3010) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
        << "*FileSystem: False\n*Throughput: \"10\"\n*TTRasterizer: Type42\n";
    for (int o = 0; o < options; ++o) {
        out << "*OpenUI *Opt" << o << "/Option " << o << ": PickOne\n*DefaultOpt" << o << ": C0\n";
        for (int c = 0; c < choices; ++c)
            out << "*Opt" << o << " " << (c == choices - 1 ? std::string("None") : "C" + std::to_string(c))
                << "/Choice " << c << ": \"\"\n";
        out << "*CloseUI: *Opt" << o << "\n";
    }
    std::mt19937 random(7);
    for (int k = 0; k < constraints; ++k) {
        int o1 = (int)(random() % (unsigned)options);
        int o2 = (o1 + 1 + (int)(random() % (unsigned)(options - 1))) % options;
        std::string c1 = " C" + std::to_string(random() % (unsigned)(choices - 1));
        std::string c2 = " C" + std::to_string(random() % (unsigned)(choices - 1));
        if (k % 7 == 3)
            c1.clear();
        if (k % 7 == 5)
            c2.clear();
        out << "*UIConstraints: *Opt" << o1 << c1 << " *Opt" << o2 << c2 << "\n";
    }
    return path;
}

// The PPDs of the comparison: fixtures and a generated one, then the vendor
// sample; visit(path) for each.
void ForEachComparedPPD(const std::function<void(const std::string&)>& visit)
{
    static const char* const fixtures[] = {"conflicts.ppd", "installable.ppd", "mapping.ppd", "mapped-names.ppd",
                                           "choice-index.ppd"};
    for (const char* name : fixtures) {
        SCOPED_TRACE(name);
        visit(FixturePath(name));
    }
    char generated[] = "/tmp/pane-marking-XXXXXX.ppd";
    int fd = mkstemps(generated, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        SCOPED_TRACE("generated");
        visit(WriteGeneratedPPD(generated, 14, 6, 400));
    }
    unlink(generated);

    std::string why;
    std::vector<VendorPPD> sample = vendorppds::SelectVendorPPDs(vendorppds::ListVendorPPDs(&why), kVendorSample);
    if (sample.empty())
        printf("note: no vendor PPDs (%s); fixtures and the generated PPD only\n", why.c_str());
    vendorppds::ForEachVendorPPD(sample,
                                 [&](const VendorPPD& vendor, const std::string& path, const std::string& error) {
                                     SCOPED_TRACE(vendor.uri);
                                     ASSERT_FALSE(path.empty()) << error;
                                     visit(path);
                                 });
}

TEST(MarkingDifferential, CupsMarkingEqualsMarkingRowByRow)
{
    unsigned seed = 1;
    ForEachComparedPPD([&](const std::string& path) {
        int covered = 0;
        CompareCupsMarking(path, seed++, &covered);
        // The fixture of the index's cases and the generated PPD are read
        // from the index for some options, not only by the fallback.
        if (path.find("choice-index.ppd") != std::string::npos || path.find("pane-marking-") != std::string::npos) {
            EXPECT_GT(covered, 0);
        }
    });
}

// Every marking of the fixture of the index's cases, one choice per option:
// for each option the index covers, its answer for every choice but the
// marked one equals marking that choice and reading the option's flag.
TEST(MarkingDifferential, ChoiceIndexEqualsMarkAndReadOnEveryMarkingOfItsFixture)
{
    PPDHolder ppd = OpenFixturePPD("choice-index.ppd");
    ASSERT_TRUE(ppd);
    std::vector<ppd_option_t*> options;
    for (ppd_option_t* option = ppdFirstOption(ppd.get()); option != NULL; option = ppdNextOption(ppd.get()))
        options.push_back(option);
    CupsChoiceIndex index(ppd.get());
    CPPDInformation model;
    int covered = 0;
    for (ppd_option_t* option : options)
        covered += index.Covers(option) ? 1 : 0;
    ASSERT_GT(covered, 0);

    // The markings counted in mixed radix, one digit per option.
    std::vector<int> digits(options.size(), 0);
    for (bool more = true; more;) {
        std::string marking;
        for (size_t o = 0; o < options.size(); o++) {
            ppdMarkOption(ppd.get(), options[o]->keyword, options[o]->choices[digits[o]].choice);
            marking += std::string(" ") + options[o]->keyword + "=" + options[o]->choices[digits[o]].choice;
        }
        SCOPED_TRACE(marking);
        for (ppd_option_t* option : options) {
            if (!index.Covers(option))
                continue;
            SCOPED_TRACE(option->keyword);
            ppd_choice_t* marked = ppdFindMarkedChoice(ppd.get(), option->keyword);
            ASSERT_NE(nullptr, marked);
            std::vector<const ppd_choice_t*> unmarked;
            std::vector<bool> literal;
            for (int c = 0; c < option->num_choices; c++) {
                if (&option->choices[c] == marked)
                    continue;
                unmarked.push_back(&option->choices[c]);
                literal.push_back(model.IsPPDChoiceConflicted(ppd.get(), option->keyword, option->choices[c].choice));
            }
            std::vector<bool> indexed;
            index.Answer(option, unmarked, &indexed);
            ASSERT_EQ(literal, indexed);
        }
        more = false;
        for (size_t o = 0; o < options.size() && !more; o++) {
            digits[o] = (digits[o] + 1) % options[o]->num_choices;
            more = digits[o] != 0;
        }
    }
}

TEST(MarkingDifferential, CompiledConstraintTestEqualsTheListScan)
{
    PDSetRegionCode(verUS);
    unsigned seed = 100;
    ForEachComparedPPD([&](const std::string& path) { CompareCompiledMarking(path, seed++); });
}

} // namespace
