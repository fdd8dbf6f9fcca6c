// Cost of the option model's marking and constraint tests on a PPD with
// 9,000 UIConstraints, beside the cost of one libcups evaluation
// (ppdMarkOption re-evaluates every constraint).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "CPPDInformation.h"
#include "LargePPD.h"

#include <PlatformDriving/PlatformDriving.h>
#include <benchmark/benchmark.h>
#include <cups/ppd.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// WriteLargePPD takes remainders by options - 1 and choices - 1, so both counts must be at least
// 2. The benchmarks below also use Opt7, index 7 of the key list and choice C3, so keep kOptions
// above 7 and kChoices above 3.
const int kOptions = 40;
const int kChoices = 12;
const int kConstraints = 9000;

// One workload for the whole run: the PPD file, opened by libcups with its
// defaults marked, and the key list naming every option.
struct LargePPDModel {
    std::string path;
    ppd_file_t* ppd = nullptr;
    CFMutableArrayRef keys = nullptr;

    LargePPDModel() : path(WriteLargePPD(kOptions, kChoices, kConstraints))
    {
        ppd = ppdOpenFile(path.c_str());
        if (ppd)
            ppdMarkDefaults(ppd);
        keys = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
        for (int o = 0; o < kOptions; ++o) {
            std::string key = "Opt" + std::to_string(o);
            CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8);
            // The array's callbacks retain each string, so the release that follows leaves the
            // array as its owner. Appending in option order puts Opt7 at index 7.
            CFArrayAppendValue(keys, s);
            CFRelease(s);
        }
    }
    ~LargePPDModel()
    {
        CFRelease(keys);
        if (ppd)
            ppdClose(ppd);
        unlink(path.c_str());
    }
};

LargePPDModel& TheLargePPDModel()
{
    // Built by whichever benchmark asks first, ahead of its timed loop, and destroyed at exit,
    // which removes the temporary PPD. All benchmarks share this one ppd and its marks.
    static LargePPDModel workload;
    return workload;
}

// A printer information ticket naming the workload PPD for the compiled path.
PMTicketRef CreatePrinterInfo(const std::string& path)
{
    // The caller owns the returned ticket and must release it with PMRelease.
    PMTicketRef ticket = nullptr;
    PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &ticket);
    CFStringRef p = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    PMTicketSetCFString(ticket, nullptr, kPMPrinterPPDPathKey, p, false);
    CFRelease(p);
    return ticket;
}

void BM_LibcupsMarkOption(benchmark::State& state)
{
    LargePPDModel& w = TheLargePPDModel();
    int c = 0;
    for (auto _ : state) {
        // Cycles through C0 to C11, so c = 13 gives C1, and each call after the first moves the
        // mark to another choice. Building the string is part of the measured time.
        std::string choice = "C" + std::to_string(c++ % kChoices);
        benchmark::DoNotOptimize(ppdMarkOption(w.ppd, "Opt7", choice.c_str()));
    }
    // The loop leaves Opt7 on whichever choice came last. Marking the defaults again lets a later
    // benchmark on the shared ppd start from the same state.
    ppdMarkDefaults(w.ppd);
}
BENCHMARK(BM_LibcupsMarkOption);

void BM_CupsChoiceConflicted(benchmark::State& state)
{
    LargePPDModel& w = TheLargePPDModel();
    CPPDInformation model;
    model.InitMember_CUPS(w.ppd, w.keys, nullptr);
    int c = 0;
    for (auto _ : state) {
        std::string choice = "C" + std::to_string(c++ % kChoices);
        benchmark::DoNotOptimize(model.IsPPDChoiceConflicted(w.ppd, "Opt7", choice.c_str()));
    }
}
BENCHMARK(BM_CupsChoiceConflicted);

void BM_CupsInitMember(benchmark::State& state)
{
    LargePPDModel& w = TheLargePPDModel();
    for (auto _ : state) {
        // The model is made inside the loop, so its construction and destruction are timed along
        // with InitMember_CUPS.
        CPPDInformation model;
        benchmark::DoNotOptimize(model.InitMember_CUPS(w.ppd, w.keys, nullptr));
    }
}
BENCHMARK(BM_CupsInitMember);

// Marking every row once on the compiled path: what one control hit costs.
void BM_CompiledMarkAllRows(benchmark::State& state)
{
    LargePPDModel& w = TheLargePPDModel();
    PMTicketRef printerInfo = CreatePrinterInfo(w.path);
    CPPDInformation model;
    model.InitMember_NonCUPS(w.keys, printerInfo, nullptr);
    // WriteLargePPD draws constrained choices from 1 upwards, so C0 is in no constraint and these
    // markings create no conflict. One iteration covers all 40 rows; divide by 40 for the cost of
    // one.
    CFStringRef choice0 = CFSTR("C0");
    for (auto _ : state) {
        for (int o = 0; o < kOptions; ++o)
            model.SetSelectionToPPDContext(model.GetKeyAtIndex(o), choice0);
    }
    PMRelease(printerInfo);
}
BENCHMARK(BM_CompiledMarkAllRows);

void BM_CompiledChoiceConflicted(benchmark::State& state)
{
    LargePPDModel& w = TheLargePPDModel();
    PMTicketRef printerInfo = CreatePrinterInfo(w.path);
    CPPDInformation model;
    model.InitMember_NonCUPS(w.keys, printerInfo, nullptr);
    CFStringRef key = model.GetKeyAtIndex(7);
    CFStringRef choice = CFSTR("C3");
    // Key and choice are fixed before the loop, so no string building is timed here, unlike in
    // BM_CupsChoiceConflicted.
    for (auto _ : state)
        benchmark::DoNotOptimize(model.IsPPDChoiceConflicted(key, choice));
    PMRelease(printerInfo);
}
BENCHMARK(BM_CompiledChoiceConflicted);

void BM_CompiledOpen(benchmark::State& state)
{
    LargePPDModel& w = TheLargePPDModel();
    // One ticket serves all iterations and its creation stays untimed; the model's whole lifetime
    // is timed.
    PMTicketRef printerInfo = CreatePrinterInfo(w.path);
    for (auto _ : state) {
        CPPDInformation model;
        benchmark::DoNotOptimize(model.InitMember_NonCUPS(w.keys, printerInfo, nullptr));
    }
    PMRelease(printerInfo);
}
BENCHMARK(BM_CompiledOpen);

} // namespace
