// pde-host finding the changes that clear a conflict: a held-back Print lists
// them (one change, a resolver line's first, two changes, a search that gives
// up at its bound), the pane stands as before afterwards, and resolve makes
// the first; both paths answer alike.
#include "HostTestSupport.h"

#include <fstream>

namespace
{

// The suggestions of a step as "KEY=CHOICE+KEY=CHOICE" words.
std::vector<std::string> SuggestionWords(const nlohmann::json& step)
{
    // A step without a "suggestions" field gives the same empty list as one whose array is empty.
    // Words keep the order of the answer, so comparing two lists also checks the ranking.
    std::vector<std::string> words;
    for (const nlohmann::json& suggestion : step.value("suggestions", nlohmann::json::array())) {
        std::string word;
        // The plus sign goes only before a second or later change: Fold to Off and Punch to Off
        // become "Fold=Off+Punch=Off", a single change stays "OutputBin=Auto".
        for (const nlohmann::json& change : suggestion)
            word += (word.empty() ? "" : "+") + change.value("key", "") + "=" + change.value("choice", "");
        words.push_back(word);
    }
    return words;
}

// One conflict and the answer it must bring. The test takes conflict[1], the key of the first set
// command, as the popup to open, so conflict has to begin with "set" and a key.
struct HeldBackCase {
    const char* what;
    std::vector<std::string> conflict; // set commands that make the conflict
    std::vector<std::string> expected; // the suggestions, SuggestionWords
    const char* firstText;             // the first suggestion's texts, "KEY TEXT/CHOICE TEXT"
};

TEST(HostResolve, HeldBackPrintListsTheSmallestChangesAndLeavesThePaneAsItWas)
{
    TempDir dir;
    const std::string ppd = HostFixture("resolve.ppd");
    const std::string bundle = MakeBundleFor(dir, ppd);
    static const HeldBackCase cases[] = {
        {"one change of either side clears it",
         {"set", "OutputBin", "Stacker", "set", "MediaType", "Film"},
         {"OutputBin=Auto", "OutputBin=Face", "MediaType=Plain"},
         "Output Bin/Automatically Select"},
        {"set the other way round: the other side's changes come first",
         {"set", "MediaType", "Film", "set", "OutputBin", "Stacker"},
         {"MediaType=Plain", "MediaType=Heavy", "OutputBin=Auto"},
         "Media Type/Plain Paper"},
        {"what was set last is kept; the resolver line's change comes next",
         {"set", "Duplex", "DuplexTumble", "set", "StapleLocation", "UpperLeft"},
         {"Duplex=None", "StapleLocation=UpperRight", "StapleLocation=None"},
         "Two-Sided/Off"},
        {"no single change clears it: two",
         {"set", "Fold", "Half", "set", "Punch", "Two"},
         {"Fold=Off+Punch=Off"},
         "Fold/Off"},
    };
    for (const HeldBackCase& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json answers[2];
        for (int p = 0; p < 2; p++) {
            SCOPED_TRACE(kSystems[p]);
            // The same commands with and without the held-back Print: what
            // follows it reads the pane as it was.
            std::vector<std::string> tail = {"open", c.conflict[1], "sync-out"};
            std::vector<std::string> withPrint = c.conflict, without = c.conflict;
            withPrint.push_back("print");
            withPrint.insert(withPrint.end(), tail.begin(), tail.end());
            without.insert(without.end(), tail.begin(), tail.end());
            HostRun run = RunBundleOn(bundle, ppd, kSystems[p], withPrint);
            HostRun plain = RunBundleOn(bundle, ppd, kSystems[p], without);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            ASSERT_EQ(plain.exitCode, 0) << plain.err;

            nlohmann::json print = StepOf(run.json, "print");
            EXPECT_FALSE(print.value("printed", true));
            EXPECT_EQ(SuggestionWords(print), c.expected);
            ASSERT_FALSE(print["suggestions"].empty());
            const nlohmann::json& first = print["suggestions"][0][0];
            EXPECT_EQ(first["texts"].value("key", "") + "/" + first["texts"].value("choice", ""), c.firstText);
            EXPECT_FALSE(first.value("installable", true));
            EXPECT_FALSE(print["search"].value("gaveUp", true));
            EXPECT_GT(print["search"].value("trials", 0L), 0L);

            EXPECT_EQ(run.json["rows"], plain.json["rows"]) << "the rows after the search";
            EXPECT_EQ(run.json["ticket"], plain.json["ticket"]);
            EXPECT_EQ(StepOf(run.json, "open")["items"], StepOf(plain.json, "open")["items"])
                << "the caution icons read the marks";
            answers[p] = print["suggestions"];
            ExpectBackToStart(run.json);
        }
        EXPECT_EQ(answers[0], answers[1]) << "both paths suggest the same changes";
    }
}

TEST(HostResolve, ResolveMakesTheFirstSuggestionSoPrintGoesAhead)
{
    TempDir dir;
    const std::string ppd = HostFixture("resolve.ppd");
    const std::string bundle = MakeBundleFor(dir, ppd);
    nlohmann::json applied[2];
    for (int p = 0; p < 2; p++) {
        SCOPED_TRACE(kSystems[p]);
        HostRun run =
            RunBundleOn(bundle, ppd, kSystems[p], {"set", "Fold", "Half", "set", "Punch", "Two", "resolve", "print"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        nlohmann::json resolve = StepOf(run.json, "resolve");
        EXPECT_TRUE(resolve.value("ok", false)) << resolve.dump();
        EXPECT_EQ(resolve["applied"], resolve["suggestions"][0]);
        EXPECT_EQ(resolve["conflicts"], nlohmann::json::array());
        EXPECT_TRUE(StepOf(run.json, "print").value("printed", false));
        EXPECT_EQ(RowOf(run.json, "Fold").value("choice", ""), "Off");
        EXPECT_EQ(RowOf(run.json, "Punch").value("choice", ""), "Off");
        applied[p] = resolve["applied"];
    }
    EXPECT_EQ(applied[0], applied[1]);
}

TEST(HostResolve, ResolveWithNothingInConflictIsRefusedAndChangesNothing)
{
    TempDir dir;
    const std::string ppd = HostFixture("resolve.ppd");
    const std::string bundle = MakeBundleFor(dir, ppd);
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun plain = RunBundleOn(bundle, ppd, system, {"set", "OutputBin", "Stacker"});
        HostRun run = RunBundleOn(bundle, ppd, system, {"set", "OutputBin", "Stacker", "resolve"});
        EXPECT_EQ(run.exitCode, 3) << run.err;
        nlohmann::json resolve = StepOf(run.json, "resolve");
        EXPECT_FALSE(resolve.value("ok", true));
        EXPECT_EQ(resolve.value("message", ""), "nothing is in conflict");
        EXPECT_EQ(resolve["search"].value("trials", -1L), 0L);
        EXPECT_EQ(run.json["rows"], plain.json["rows"]);
        EXPECT_NE(run.err.find("resolve: nothing is in conflict"), std::string::npos) << run.err;
    }
}

// A PPD whose conflict no change of one or two rows clears, with more pairs
// to try than the search's bound: every choice of Wide is constrained with
// Fixed's only choice (the defaults already conflict), and every other choice
// of Wide with Filler's default, so that Filler is drawn in conflict after
// each change of Wide and pairs with it are worth trying.
std::string WriteUnclearablePPD(const TempDir& dir)
{
    std::string path = dir.Path() + "/unclearable.ppd";
    std::ofstream out(path);
    out << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        << "*LanguageEncoding: ISOLatin1\n*PCFileName: \"UNCLEAR.PPD\"\n*Manufacturer: \"Velqo\"\n"
        << "*Product: \"(Velqo Unclearable)\"\n*ModelName: \"Velqo Unclearable\"\n"
        << "*NickName: \"Velqo Unclearable PS\"\n*PSVersion: \"(3010) 0\"\n"
        << "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
        << "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
        << "*PaperDimension A4: \"595 842\"\n"
        << "*OpenUI *Fixed/Fixed: PickOne\n*DefaultFixed: Only\n*Fixed Only/Only: \"\"\n*CloseUI: *Fixed\n";
    for (const char* key : {"Wide", "Filler"}) {
        out << "*OpenUI *" << key << "/" << key << ": PickOne\n*Default" << key << ": C0\n";
        for (int c = 0; c < 50; c++)
            out << "*" << key << " C" << c << "/Choice " << c << ": \"\"\n";
        out << "*CloseUI: *" << key << "\n";
    }
    for (int c = 0; c < 50; c++)
        out << "*UIConstraints: *Wide C" << c << " *Fixed Only\n*UIConstraints: *Fixed Only *Wide C" << c << "\n";
    for (int c = 1; c < 50; c++)
        out << "*UIConstraints: *Wide C" << c << " *Filler C0\n";
    return path;
}

TEST(HostResolve, SearchGivesUpAtItsBoundAndSaysSo)
{
    TempDir dir;
    const std::string ppd = WriteUnclearablePPD(dir);
    const std::string bundle = MakeBundleFor(dir, ppd);
    for (const char* system : kSystems) {
        SCOPED_TRACE(system);
        HostRun run = RunBundleOn(bundle, ppd, system, {"print", "resolve"});
        EXPECT_EQ(run.exitCode, 3) << run.err;
        nlohmann::json print = StepOf(run.json, "print");
        EXPECT_EQ(print["suggestions"], nlohmann::json::array());
        EXPECT_TRUE(print["search"].value("gaveUp", false));
        EXPECT_EQ(print["search"].value("trials", 0L), 2000L);
        EXPECT_EQ(print["search"].value("maxTrials", 0L), 2000L);
        nlohmann::json resolve = StepOf(run.json, "resolve");
        EXPECT_FALSE(resolve.value("ok", true));
        EXPECT_NE(resolve.value("message", "").find("gave up after 2000 trials"), std::string::npos);
        EXPECT_EQ(RowOf(run.json, "Wide").value("choice", ""), "C0") << "the pane stands as before";

        HostRun text = RunHost({"--bundle", bundle, "--ppd", ppd, "--system", system, "print"});
        EXPECT_NE(text.out.find("The search for changes gave up after 2000 trials."), std::string::npos) << text.out;
    }
}

} // namespace
