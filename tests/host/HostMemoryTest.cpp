// pde-host with too little memory for its PPD: wherever an allocation
// fails (libcups's parse, the pane's model, the platform's strings, the
// compiled-PPD library, the host's own report), the run ends in a clear
// refusal, never in an abort from an exception thrown across the pane.
#include "HostTestSupport.h"

#include "SanitizerBuild.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// A PPD of options options of choices choices each, with long texts, whose
// model no bundle but its own serves.
std::string LargePPDText(int options, int choices)
{
    std::string text = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                       "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"LARGE.PPD\"\n"
                       "*Manufacturer: \"Velqo\"\n*Product: \"(Large)\"\n*ModelName: \"Velqo Large\"\n"
                       "*ShortNickName: \"Velqo Large\"\n*NickName: \"Velqo Large\"\n*PSVersion: \"(3010.000) 0\"\n"
                       "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n"
                       "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
                       "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
                       "*DefaultImageableArea: Letter\n*ImageableArea Letter: \"18 18 594 774\"\n"
                       "*ImageableArea A4: \"18 18 577 824\"\n*DefaultPaperDimension: Letter\n"
                       "*PaperDimension Letter: \"612 792\"\n*PaperDimension A4: \"595 842\"\n";
    for (int o = 0; o < options; o++) {
        std::string key = "Opt" + std::to_string(o);
        text += "*OpenUI *" + key + "/Option number " + std::to_string(o) + " with a long title: PickOne\n";
        text += "*Default" + key + ": C0\n";
        for (int c = 0; c < choices; c++)
            text += "*" + key + " C" + std::to_string(c) + "/Choice " + std::to_string(c) + " of option " +
                    std::to_string(o) + ": \"% " + std::to_string(c) + "\"\n";
        text += "*CloseUI: *" + key + "\n";
    }
    return text;
}

// pde-host run with its address space limited to kilobytes (the shell's
// ulimit -v), as a machine whose memory runs out would leave it.
HostRun RunHostWithMemory(long kilobytes, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                      PANE_HOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", words, 60);
}

// The least memory, to 1 MB, in which pde-host with args goes through.
long LeastMemoryFor(const std::vector<std::string>& args)
{
    long low = 16 * 1024, high = 1024 * 1024;
    EXPECT_EQ(RunHostWithMemory(high, args).exitCode, 0);
    while (high - low > 1024) {
        long middle = (low + high) / 2;
        (RunHostWithMemory(middle, args).exitCode == 0 ? high : low) = middle;
    }
    return high;
}

// Below the memory a run needs, in steps down from the least that does on
// both paths: each run either goes through or is refused with a message,
// and none dies of a signal (SIGABRT: an exception that escaped).
TEST(HostMemory, RunningOutOfMemoryEndsInARefusal)
{
    if (kAddressSanitizerBuild)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits tried here";
    TempDir dir;
    std::string ppd = dir.Path() + "/large.ppd";
    WriteTextFile(ppd, LargePPDText(120, 80));
    std::string bundle = MakeBundleFor(dir, ppd);
    for (const char* system : {"10.4.8", "10.2.9"}) {
        SCOPED_TRACE(system);
        std::vector<std::string> args = {"--bundle", bundle, "--ppd", ppd, "--system", system, "--json"};
        for (const char* word : {"open", "Opt1", "set", "Opt1", "C5", "print", "summary", "sync-out"})
            args.push_back(word);
        // The least memory, to 1 MB, in which the run goes through.
        long high = LeastMemoryFor(args);
        // Below what the libraries' own start-up needs before main (a
        // static initialiser's allocation ends in terminate, with no code of
        // the host's run yet), there is nothing the host could refuse.
        long floor = LeastMemoryFor({"--help"}) + 512;
        int refused = 0;
        for (long kilobytes = high; kilobytes > std::max(high - 12 * 1024, floor); kilobytes -= 384) {
            SCOPED_TRACE(kilobytes);
            HostRun run = RunHostWithMemory(kilobytes, args);
            ASSERT_FALSE(run.timedOut);
            EXPECT_LT(run.exitCode, 128) << run.err.substr(run.err.size() > 300 ? run.err.size() - 300 : 0);
            if (run.exitCode != 0) {
                refused++;
                EXPECT_FALSE(run.err.empty());
            }
        }
        EXPECT_GT(refused, 0) << "no run was short of memory";
    }
}

} // namespace
