// The pane's costly steps on large PPDs, each beside its floor measured in
// the same run, through the built bundle as a print dialog drives it.
//
// Workloads: the PPD files named on the command line (bench/find-large-ppds.py
// writes the largest installed vendor PPDs into a folder) and synthetic PPDs
// of growing size.  Every PPD option becomes a row: each workload gets its
// own bundle made by pde-bundle.
//
// Steps, on the CUPS path and the compiled path: Initialize, a control hit,
// opening the popup with the most choices, Sync both ways, Print with a
// conflict, the search for the changes that clear a conflict (held to a
// tenth of a second), and the host's whole run.  Floors: one ppdConflicts, one pass over
// the compiled constraint list, ppdOpenFile, and a program that only opens
// the PPD.  After the run a table states each step as a ratio to its floor.
// Opening a popup of 1,000, 4,000 and 16,000 items (open-popup, on PPDs of
// its own) shows how that cost grows with the items.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "BenchReport.h"
#include "LargePPD.h"
#include "PaneHarness.h"
#include "SuggestionSearch.h"

#include <PlatformDriving/PlatformDriving.h>
#include <benchmark/benchmark.h>
#include <cups/ppd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

// One PPD with the bundle copy that shows every option of it as a row.
struct Workload {
    std::string name;
    std::string path;
    std::string bundleRoot; // temporary folder holding bundleDir
    std::string bundleDir;  // the bundle made for this PPD
    bool temporary = false; // the PPD file is the bench's own
};

std::vector<std::unique_ptr<Workload>>& Workloads()
{
    static std::vector<std::unique_ptr<Workload>> workloads;
    return workloads;
}

// Runs a program to its end; its wall time in seconds.
bool RunProgram(const std::vector<std::string>& args, double* seconds);

// Makes the workload's bundle with pde-bundle: one row per option of its PPD.
bool MakeBundle(Workload& w)
{
    w.bundleRoot = pane_test::MakeTempDir("pane-bench");
    if (w.bundleRoot.empty())
        return false;
    w.bundleDir = w.bundleRoot + "/VQPSSPDE01.plugin";
    double seconds = 0;
    return RunProgram({PANE_BUNDLE_TOOL_PATH, "--output", w.bundleDir, w.path}, &seconds);
}

// Adds a workload for the PPD at path; false when libcups cannot read it.
bool AddWorkload(const std::string& name, const std::string& path, bool temporary)
{
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    if (ppd == NULL)
        return false;
    ppdClose(ppd);
    std::unique_ptr<Workload> w(new Workload);
    w->name = name;
    w->path = path;
    w->temporary = temporary;
    if (!MakeBundle(*w))
        return false;
    Workloads().push_back(std::move(w));
    return true;
}

// The session a workload's pane runs in.
pane_test::SessionSpec SpecOf(const Workload& w, bool cupsPath)
{
    pane_test::SessionSpec spec(w.path);
    spec.cupsPath = cupsPath;
    return spec;
}

// A started pane; the benchmark fails when it could not start.
std::unique_ptr<pane_test::PaneDialog> StartPane(benchmark::State& state, const Workload& w, bool cupsPath)
{
    std::unique_ptr<pane_test::PaneDialog> dialog(new pane_test::PaneDialog(SpecOf(w, cupsPath), w.bundleDir));
    OSStatus status = dialog->ready() ? dialog->Start() : paramErr;
    if (status != noErr) {
        state.SkipWithError(("the pane did not start: " + dialog->error + " " + std::to_string(status)).c_str());
        return nullptr;
    }
    return dialog;
}

// The row whose menu has the most items, and a row with at least two items.
CFIndex LargestPopupRow(const pane_test::PaneDialog& dialog)
{
    CFIndex best = -1;
    UInt16 bestCount = 0;
    for (CFIndex j = 0; j < dialog.RowCount(); j++) {
        pst_PopupCtl row = dialog.Row(j);
        if (row != NULL && row->menu != NULL && CountMenuItems(row->menu) > bestCount) {
            best = j;
            bestCount = CountMenuItems(row->menu);
        }
    }
    return best;
}

// Sets row j of the pane to the choice keyword choice; false when it has none.
bool SetRowChoice(pane_test::PaneDialog& dialog, CFIndex j, const char* choice)
{
    pst_PopupCtl row = dialog.Row(j);
    pst_UIHeader header =
        row != NULL ? dialog.context()->ppd->GetUIHeader(dialog.context()->ppd->GetKeyAtIndex((int)j)) : NULL;
    if (header == NULL || row->menu == NULL)
        return false;
    for (int c = 0; c < header->numOption; c++) {
        char text[64];
        if (header->option[c].option_key != NULL &&
            CFStringGetCString(header->option[c].option_key, text, sizeof text, kCFStringEncodingUTF8) &&
            strcmp(text, choice) == 0) {
            SetControl32BitValue(row->ctl, c + 1);
            return true;
        }
    }
    return false;
}

// The pane's row of key, or -1.
CFIndex RowOfKey(pane_test::PaneDialog& dialog, const char* key)
{
    CPPDInformation* model = dialog.context()->ppd;
    for (CFIndex j = 0; j < dialog.RowCount(); j++) {
        char text[64];
        CFStringRef rowKey = model->GetKeyAtIndex((int)j);
        if (rowKey != NULL && CFStringGetCString(rowKey, text, sizeof text, kCFStringEncodingUTF8) &&
            strcmp(text, key) == 0)
            return j;
    }
    return -1;
}

// Puts the pane into conflict with the first UIConstraint between two rows'
// named choices; false when the PPD has none that can be chosen.
bool ChooseConflict(pane_test::PaneDialog& dialog, const Workload& w)
{
    ppd_file_t* ppd = ppdOpenFile(w.path.c_str());
    if (ppd == NULL)
        return false;
    bool done = false;
    for (int i = 0; i < ppd->num_consts && !done; i++) {
        const ppd_const_t& c = ppd->consts[i];
        if (c.choice1[0] == '\0' || c.choice2[0] == '\0')
            continue;
        CFIndex j1 = RowOfKey(dialog, c.option1), j2 = RowOfKey(dialog, c.option2);
        if (j1 < 0 || j2 < 0 || j1 == j2)
            continue;
        if (!SetRowChoice(dialog, j1, c.choice1) || !SetRowChoice(dialog, j2, c.choice2))
            continue;
        PDClickControl(dialog.Row(j2)->ctl, 0);
        pst_PrintSetting context = dialog.context();
        done = context->cupsOK ? ppdConflicts(context->ppd_CUPS) != 0 : context->ppd->IsPPDConflicted();
    }
    ppdClose(ppd);
    return done;
}

// ---- Steps -----------------------------------------------------------------

void Initialize(benchmark::State& state, const Workload* w, bool cupsPath)
{
    for (auto _ : state) {
        state.PauseTiming();
        pane_test::PaneDialog dialog(SpecOf(*w, cupsPath), w->bundleDir);
        if (!dialog.ready() || dialog.Prologue() != noErr) {
            state.SkipWithError("no pane");
            break;
        }
        state.ResumeTiming();
        OSStatus status = dialog.Initialize();
        state.PauseTiming();
        if (status != noErr)
            state.SkipWithError("Initialize failed");
        dialog.Teardown();
        state.ResumeTiming();
    }
}

// A hit on the first row with two choices, alternating between them.
void ControlHit(benchmark::State& state, const Workload* w, bool cupsPath)
{
    std::unique_ptr<pane_test::PaneDialog> dialog = StartPane(state, *w, cupsPath);
    if (!dialog)
        return;
    CFIndex j = 0;
    while (j < dialog->RowCount() && CountMenuItems(dialog->Row(j)->menu) < 2)
        j++;
    if (j == dialog->RowCount()) {
        state.SkipWithError("no row with two choices");
        return;
    }
    ControlRef control = dialog->Row(j)->ctl;
    SInt32 value = 1;
    for (auto _ : state) {
        value = value == 1 ? 2 : 1;
        SetControl32BitValue(control, value);
        PDClickControl(control, 0);
    }
}

void OpenLargestPopup(benchmark::State& state, const Workload* w, bool cupsPath)
{
    std::unique_ptr<pane_test::PaneDialog> dialog = StartPane(state, *w, cupsPath);
    if (!dialog)
        return;
    CFIndex j = LargestPopupRow(*dialog);
    if (j < 0) {
        state.SkipWithError("no popup row");
        return;
    }
    state.counters["items"] = CountMenuItems(dialog->Row(j)->menu);
    for (auto _ : state)
        PDOpenPopupMenu(dialog->Row(j)->ctl, NULL, NULL);
}

// The workload named name, its PPD written by write (which returns its path)
// on first use; NULL when it could not be made.
const Workload* MadeWorkload(const std::string& name, const std::function<std::string()>& write)
{
    static std::map<std::string, const Workload*> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const Workload* w = NULL;
    std::string path = write();
    if (!path.empty()) {
        if (AddWorkload(name, path, true))
            w = Workloads().back().get();
        else
            unlink(path.c_str());
    }
    made[name] = w;
    return w;
}

// Opening the menu of a popup of state.range(0) items, 16 of them in
// conflict: grows linearly with the items when each costs the same.
void OpenPopupOfItems(benchmark::State& state, bool cupsPath)
{
    int items = (int)state.range(0);
    const Workload* w =
        MadeWorkload("wide-popup-" + std::to_string(items), [items] { return WriteWidePopupPPD(items); });
    if (w == NULL) {
        state.SkipWithError("cannot make the wide popup's PPD and bundle");
        return;
    }
    OpenLargestPopup(state, w, cupsPath);
}

// The bytes of heap in use in this process: glibc's arenas and its mapped
// blocks.
size_t HeapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap the pane holds after Initialize on a synthetic PPD of
// state.range(0) options of 16 choices and no constraints, in kB (heap_kB):
// the heap in use after Initialize less the heap before it, the host's parse
// of the PPD already made.  Over the sizes it grows by the pane's own
// structures per option.
void InitializeHeap(benchmark::State& state, bool cupsPath)
{
    int options = (int)state.range(0);
    const Workload* w =
        MadeWorkload("options-" + std::to_string(options) + "x16", [options] { return WriteLargePPD(options, 16, 0); });
    if (w == NULL) {
        state.SkipWithError("cannot make the PPD and bundle");
        return;
    }
    double heapKB = 0;
    for (auto _ : state) {
        pane_test::PaneDialog dialog(SpecOf(*w, cupsPath), w->bundleDir);
        if (!dialog.ready() || dialog.Prologue() != noErr) {
            state.SkipWithError("no pane");
            return;
        }
        size_t before = HeapInUse();
        if (dialog.Initialize() != noErr) {
            state.SkipWithError("Initialize failed");
            return;
        }
        heapKB = ((double)HeapInUse() - (double)before) / 1024;
        dialog.Teardown();
    }
    state.counters["heap_kB"] = heapKB;
}

void SyncStep(benchmark::State& state, const Workload* w, bool cupsPath, Boolean direction)
{
    std::unique_ptr<pane_test::PaneDialog> dialog = StartPane(state, *w, cupsPath);
    if (!dialog)
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(dialog->Sync(direction));
}

// A started pane put into conflict (ChooseConflict); the benchmark is
// skipped when it could not start or the PPD has no such conflict.
std::unique_ptr<pane_test::PaneDialog> StartPaneInConflict(benchmark::State& state, const Workload& w, bool cupsPath)
{
    std::unique_ptr<pane_test::PaneDialog> dialog = StartPane(state, w, cupsPath);
    if (dialog && !ChooseConflict(*dialog, w)) {
        state.SkipWithError("no conflict between two rows");
        return nullptr;
    }
    return dialog;
}

void PrintWithConflict(benchmark::State& state, const Workload* w, bool cupsPath)
{
    std::unique_ptr<pane_test::PaneDialog> dialog = StartPaneInConflict(state, *w, cupsPath);
    if (!dialog)
        return;
    long alerts = PDGetAlertCount();
    for (auto _ : state)
        PDSendCommand(dialog->session.window, kHICommandOK);
    if (PDGetAlertCount() == alerts)
        state.SkipWithError("printing showed no alert");
    PDResetRecords();
}

// A row's key as UTF-8, or "".
std::string KeyText(CFStringRef key)
{
    char text[64] = "";
    if (key == NULL || !CFStringGetCString(key, text, sizeof text, kCFStringEncodingUTF8))
        return "";
    return text;
}

// The bench's pane as the search for changes drives it, as the host's does:
// a popup row's value set and its control hit, the rows read back from
// their controls.
class BenchResolverPane : public ResolverPane
{
  public:
    explicit BenchResolverPane(pane_test::PaneDialog& dialog) : dialog_(dialog) {}

    // Every popup row with its choices' keywords and enabled state.
    std::vector<RowView> ReadRows() override
    {
        std::vector<RowView> rows;
        CPPDInformation* model = dialog_.context()->ppd;
        for (CFIndex j = 0; j < dialog_.RowCount(); j++) {
            pst_PopupCtl row = dialog_.Row(j);
            pst_UIHeader header = row != NULL ? model->GetUIHeader(model->GetKeyAtIndex((int)j)) : NULL;
            PDControlState state;
            if (header == NULL || row->menu == NULL || PDGetControlState(row->ctl, &state) != noErr)
                continue;
            RowView view;
            view.index = j;
            view.key = view.title = KeyText(header->ui_key);
            view.value = state.value;
            view.conflict = IsConflictStyle(state.style);
            view.enabled = state.enabled != 0;
            for (int c = 0; c < header->numOption; c++) {
                PDMenuItemState item;
                bool enabled = PDGetMenuItemState(row->menu, (MenuItemIndex)(c + 1), &item) == noErr && item.enabled;
                view.choices.push_back(ChoiceView{KeyText(header->option[c].option_key), "", enabled});
            }
            if (view.value >= 1 && view.value <= (long)view.choices.size())
                view.choice = view.choices[(size_t)view.value - 1].key;
            rows.push_back(view);
        }
        return rows;
    }

    bool SetChoice(const std::string& key, const std::string& choice) override
    {
        CFIndex j = RowOfKey(dialog_, key.c_str());
        pst_UIHeader header =
            j >= 0 ? dialog_.context()->ppd->GetUIHeader(dialog_.context()->ppd->GetKeyAtIndex((int)j)) : NULL;
        for (int c = 0; header != NULL && c < header->numOption; c++)
            if (KeyText(header->option[c].option_key) == choice) {
                SetControl32BitValue(dialog_.Row(j)->ctl, c + 1);
                return PDClickControl(dialog_.Row(j)->ctl, 0) == noErr;
            }
        return false;
    }

    bool AnyConflict() override
    {
        for (CFIndex j = 0; j < dialog_.RowCount(); j++) {
            PDControlState state;
            if (dialog_.Row(j) != NULL && PDGetControlState(dialog_.Row(j)->ctl, &state) == noErr &&
                IsConflictStyle(state.style))
                return true;
        }
        return false;
    }

  private:
    pane_test::PaneDialog& dialog_;
};

// The whole search for the changes that clear the first two-row conflict,
// the pane set back after each; suggestions and trials as counters.
void Suggestions(benchmark::State& state, const Workload* w, bool cupsPath)
{
    std::unique_ptr<pane_test::PaneDialog> dialog = StartPaneInConflict(state, *w, cupsPath);
    if (!dialog)
        return;
    BenchResolverPane pane(*dialog);
    Resolution resolution;
    for (auto _ : state)
        resolution = SearchSuggestions(pane, {}, ResolverLimits());
    if (resolution.suggestions.empty())
        state.SkipWithError("no suggestion found");
    state.counters["suggestions"] = (double)resolution.suggestions.size();
    state.counters["trials"] = (double)resolution.trials;
}

// Spawns a program with its input and output on /dev/null, or with its
// output on outputFd when that is not -1; its process id, or -1.
pid_t SpawnProgram(const std::vector<std::string>& args, int outputFd)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, NULL, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// True when the child exits with status 0.
bool WaitForSuccess(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program to its end; its wall time in seconds.
bool RunProgram(const std::vector<std::string>& args, double* seconds)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = SpawnProgram(args, -1);
    if (pid < 0 || !WaitForSuccess(pid))
        return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

// The peak resident memory in kB of one run of a program, through the small
// parent pane_bench_peak_memory (the kernel's figure for a child of this
// large process would carry this process's own); false when it failed.
bool PeakMemoryOfRun(const std::vector<std::string>& args, long* peakKB)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::vector<std::string> measured = {PANE_PEAK_MEMORY_PATH};
    measured.insert(measured.end(), args.begin(), args.end());
    pid_t pid = SpawnProgram(measured, fds[1]);
    close(fds[1]);
    std::string text;
    char buffer[64];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)got);
    close(fds[0]);
    if (pid < 0 || !WaitForSuccess(pid))
        return false;
    *peakKB = std::strtol(text.c_str(), NULL, 10);
    return *peakKB > 0;
}

// Times a whole program run per iteration, then reports the median peak
// memory of five more runs (peak_kB).
void WholeRun(benchmark::State& state, const std::vector<std::string>& args)
{
    for (auto _ : state) {
        double seconds = 0;
        if (!RunProgram(args, &seconds)) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
    std::vector<long> peaks;
    for (int run = 0; run < 5; run++) {
        long peak = 0;
        if (!PeakMemoryOfRun(args, &peak)) {
            state.SkipWithError(("failed under pane_bench_peak_memory: " + args[0]).c_str());
            return;
        }
        peaks.push_back(peak);
    }
    std::sort(peaks.begin(), peaks.end());
    state.counters["peak_kB"] = (double)peaks[peaks.size() / 2];
}

void HostShow(benchmark::State& state, const Workload* w, bool cupsPath)
{
    std::vector<std::string> args = {PANE_HOST_PATH, "--bundle", w->bundleDir, "--ppd", w->path};
    if (!cupsPath) {
        args.push_back("--system");
        args.push_back("10.2.9");
    }
    args.push_back("show");
    WholeRun(state, args);
}

// ---- The search over every conflicting pair, through the host -------------------

// pde-host's JSON report for args (its output read from a temporary file),
// or a discarded value when it wrote none.
nlohmann::json HostReport(const std::vector<std::string>& args)
{
    char path[] = "/tmp/pane-bench-report-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return nlohmann::json::value_t::discarded;
    pid_t pid = SpawnProgram(args, fd);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    std::string text;
    char buffer[65536];
    ssize_t got = 0;
    lseek(fd, 0, SEEK_SET);
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)got);
    close(fd);
    unlink(path);
    return nlohmann::json::parse(text, nullptr, false);
}

// Every UIConstraints line of two rows whose named choices are enabled, each
// pair of choices once whichever way round it is written: (KEY1, CHOICE1,
// KEY2, CHOICE2).
std::vector<std::vector<std::string>> RowConflictPairs(const std::string& ppdPath, const nlohmann::json& report)
{
    std::map<std::string, std::set<std::string>> enabled;
    for (const nlohmann::json& row : report.value("rows", nlohmann::json::array()))
        for (const nlohmann::json& choice : row.value("choices", nlohmann::json::array()))
            if (row.value("enabled", false) && choice.value("enabled", false))
                enabled[row.value("key", "")].insert(choice.value("key", ""));
    std::vector<std::vector<std::string>> pairs;
    ppd_file_t* ppd = ppdOpenFile(ppdPath.c_str());
    std::set<std::set<std::string>> seen;
    for (int c = 0; ppd != NULL && c < ppd->num_consts; c++) {
        const ppd_const_t& line = ppd->consts[c];
        if (strcmp(line.option1, line.option2) == 0 || enabled[line.option1].count(line.choice1) == 0 ||
            enabled[line.option2].count(line.choice2) == 0)
            continue;
        std::set<std::string> both = {std::string(line.option1) + " " + line.choice1,
                                      std::string(line.option2) + " " + line.choice2};
        if (seen.insert(both).second)
            pairs.push_back({line.option1, line.choice1, line.option2, line.choice2});
    }
    if (ppd != NULL)
        ppdClose(ppd);
    return pairs;
}

// The search for the changes that clear a conflict, as the host runs it,
// for every pair of RowConflictPairs: "set KEY1 CHOICE1 set KEY2 CHOICE2
// print sync-in" after a first sync-out, 250 pairs a host run, each held
// Print's search timed by the host (--time-searches). The iteration's time
// is the median search; worst_ms, median_ms, searches and most_trials are
// counters.
void SuggestionsAllPairs(benchmark::State& state, const Workload* w, bool cupsPath)
{
    const std::vector<std::string> base = {
        PANE_HOST_PATH, "--bundle",       w->bundleDir, "--ppd", w->path, "--system", cupsPath ? "10.4.8" : "10.2.9",
        "--json",       "--time-searches"};
    nlohmann::json first = HostReport(base);
    if (first.is_discarded() || first.contains("error")) {
        state.SkipWithError("the host gave no report");
        return;
    }
    std::vector<std::vector<std::string>> pairs = RowConflictPairs(w->path, first);
    const size_t kBatch = 250;
    std::vector<double> times;
    double mostTrials = 0;
    for (auto _ : state) {
        times.clear();
        for (size_t start = 0; start < pairs.size(); start += kBatch) {
            std::vector<std::string> args = base;
            args.push_back("sync-out");
            for (size_t n = start; n < pairs.size() && n < start + kBatch; n++)
                args.insert(args.end(),
                            {"set", pairs[n][0], pairs[n][1], "set", pairs[n][2], pairs[n][3], "print", "sync-in"});
            nlohmann::json report = HostReport(args);
            if (report.is_discarded())
                continue;
            for (const nlohmann::json& step : report.value("steps", nlohmann::json::array()))
                if (step.value("command", "") == "print" && step.contains("search")) {
                    times.push_back(step["search"].value("microseconds", 0.0) / 1000.0);
                    mostTrials = std::max(mostTrials, step["search"].value("trials", 0.0));
                }
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times.empty() ? 0 : times[times.size() / 2] / 1000.0);
    }
    if (times.empty()) {
        state.SkipWithError("no pair was in conflict");
        return;
    }
    state.counters["searches"] = (double)times.size();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["most_trials"] = mostTrials;
}

// ---- Floors ------------------------------------------------------------------

void FloorConflicts(benchmark::State& state, const Workload* w)
{
    ppd_file_t* ppd = ppdOpenFile(w->path.c_str());
    ppdMarkDefaults(ppd);
    for (auto _ : state)
        benchmark::DoNotOptimize(ppdConflicts(ppd));
    ppdClose(ppd);
}

void FloorOpen(benchmark::State& state, const Workload* w)
{
    for (auto _ : state) {
        ppd_file_t* ppd = ppdOpenFile(w->path.c_str());
        benchmark::DoNotOptimize(ppd);
        ppdClose(ppd);
    }
}

// One pass over the compiled constraint list, matching each entry's first
// pair against a key and choice as a constraint test does.
void FloorListPass(benchmark::State& state, const Workload* w)
{
    PDSetSystemVersion(0x1029);
    PMTicketRef printerInfo = NULL;
    PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &printerInfo);
    CFStringRef path = pane_test::MakeString(w->path);
    PMTicketSetCFString(printerInfo, NULL, kPMPrinterPPDPathKey, path, false);
    CFRelease(path);
    PPDContext context = NULL;
    FSSpec spec;
    if (ppdOpenCompiledPPDFromTicket(printerInfo, &context, &spec) != noErr) {
        state.SkipWithError("cannot compile");
        PMRelease(printerInfo);
        return;
    }
    UIConstraintListHandle list = getUIConstraintListH(context);
    const UIConstraint* entries = (*list)->constraint;
    SInt16 count = (*list)->numConstraints;
    Mindex key = count > 0 ? entries[count / 2].mainKeyIndex : 0;
    Oindex choice = count > 0 ? entries[count / 2].optionKeyIndex : 0;
    for (auto _ : state) {
        int matches = 0;
        for (SInt16 i = 0; i < count; i++)
            if (entries[i].mainKeyIndex == key && entries[i].optionKeyIndex == choice)
                matches++;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["entries"] = count;
    ppdCloseCompiledPPDFromTicket(context, &spec);
    PMRelease(printerInfo);
}

void FloorOpenProgram(benchmark::State& state, const Workload* w)
{
    WholeRun(state, {PANE_OPEN_PPD_PATH, w->path});
}

// The program that loads the host's libraries, reads the bundle's files with
// them and opens the PPD (bench/OpenPPDWithRuntime.cpp).
void FloorOpenRuntimeProgram(benchmark::State& state, const Workload* w)
{
    WholeRun(state, {PANE_OPEN_PPD_WITH_RUNTIME_PATH, w->bundleDir, w->path});
}

// ---- Registration ---------------------------------------------------------------

std::string Name(const std::string& step, const Workload& w)
{
    return step + "/" + w.name;
}

void RegisterWorkload(const Workload* w)
{
    const double kMinTime = 0.2;
    benchmark::RegisterBenchmark(Name("floor/ppdConflicts", *w).c_str(), FloorConflicts, w)->MinTime(kMinTime);
    benchmark::RegisterBenchmark(Name("floor/list-pass", *w).c_str(), FloorListPass, w)->MinTime(kMinTime);
    benchmark::RegisterBenchmark(Name("floor/ppdOpenFile", *w).c_str(), FloorOpen, w)->MinTime(kMinTime);
    benchmark::RegisterBenchmark(Name("floor/open-program", *w).c_str(), FloorOpenProgram, w)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark(Name("floor/open-runtime-program", *w).c_str(), FloorOpenRuntimeProgram, w)
        ->UseManualTime()
        ->Iterations(5);
    static const struct {
        const char* name;
        bool cupsPath;
    } paths[] = {{"cups", true}, {"compiled", false}};
    for (const auto& p : paths) {
        std::string prefix = p.name;
        benchmark::RegisterBenchmark(Name(prefix + "/Initialize", *w).c_str(), Initialize, w, p.cupsPath)
            ->MinTime(kMinTime);
        benchmark::RegisterBenchmark(Name(prefix + "/hit", *w).c_str(), ControlHit, w, p.cupsPath)->MinTime(kMinTime);
        benchmark::RegisterBenchmark(Name(prefix + "/open-largest-popup", *w).c_str(), OpenLargestPopup, w, p.cupsPath)
            ->MinTime(kMinTime);
        benchmark::RegisterBenchmark(Name(prefix + "/sync-in", *w).c_str(), SyncStep, w, p.cupsPath, (Boolean)1)
            ->MinTime(kMinTime);
        benchmark::RegisterBenchmark(Name(prefix + "/sync-out", *w).c_str(), SyncStep, w, p.cupsPath, (Boolean)0)
            ->MinTime(kMinTime);
        benchmark::RegisterBenchmark(Name(prefix + "/print-conflict", *w).c_str(), PrintWithConflict, w, p.cupsPath)
            ->MinTime(kMinTime);
        benchmark::RegisterBenchmark(Name(prefix + "/suggestions", *w).c_str(), Suggestions, w, p.cupsPath)
            ->MinTime(kMinTime);
        benchmark::RegisterBenchmark(Name(prefix + "/host-show", *w).c_str(), HostShow, w, p.cupsPath)
            ->UseManualTime()
            ->Iterations(5);
        // Every conflicting pair of a PPD file given on the command line.
        if (!w->temporary)
            benchmark::RegisterBenchmark(Name(prefix + "/suggestions-all-pairs", *w).c_str(), SuggestionsAllPairs, w,
                                         p.cupsPath)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(1);
    }
}

// Opening a popup of 1,000, 4,000 and 16,000 items on both paths, and the
// heap Initialize leaves on PPDs of 10, 40 and 70 options.
void RegisterGrowthSizes()
{
    static const struct {
        const char* name;
        bool cupsPath;
    } paths[] = {{"cups/open-popup", true}, {"compiled/open-popup", false}};
    for (const auto& p : paths) {
        benchmark::RegisterBenchmark(p.name, OpenPopupOfItems, p.cupsPath)
            ->ArgName("items")
            ->Arg(1000)
            ->Arg(4000)
            ->Arg(16000)
            ->MinTime(0.2);
    }
    static const struct {
        const char* name;
        bool cupsPath;
    } heaps[] = {{"cups/Initialize-heap", true}, {"compiled/Initialize-heap", false}};
    for (const auto& h : heaps)
        benchmark::RegisterBenchmark(h.name, InitializeHeap, h.cupsPath)
            ->ArgName("options")
            ->Arg(10)
            ->Arg(40)
            ->Arg(70)
            ->Iterations(3);
}

} // namespace

// True when one of the arguments sets the Google Benchmark flag name.
bool HasFlag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], name, strlen(name)) == 0)
            return true;
    return false;
}

// Arguments after Google Benchmark's own flags: PPD files, each a workload;
// --table_out=FILE also writes the ratio and growth tables as JSON to FILE.
// PANE_BENCH_SYNTHETIC=0 leaves out the synthetic PPDs, the wide popups' and
// the heap sizes' too.
int main(int argc, char** argv)
{
    // Unless told otherwise, every step runs three times, the repetitions of
    // all steps shuffled together, and the table takes each step's fastest:
    // a step and its floor then see the same machine.
    static const char kTableOut[] = "--table_out=";
    std::string tableOut;
    std::vector<char*> args;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], kTableOut, sizeof kTableOut - 1) == 0)
            tableOut = argv[i] + sizeof kTableOut - 1;
        else
            args.push_back(argv[i]);
    }
    char repetitions[] = "--benchmark_repetitions=3";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!HasFlag(argc, argv, "--benchmark_repetitions")) {
        args.push_back(repetitions);
        if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
            args.push_back(interleaving);
    }
    argc = (int)args.size();
    args.push_back(NULL);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; i++) {
        std::string path = argv[i];
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (!AddWorkload(name, path, false)) {
            fprintf(stderr, "pane_bench: cannot read the PPD %s\n", argv[i]);
            return 2;
        }
    }
    const char* synthetic = getenv("PANE_BENCH_SYNTHETIC");
    bool withSynthetic = synthetic == NULL || strcmp(synthetic, "0") != 0;
    if (withSynthetic) {
        // Options x choices x constraints: the constraints grow, the rest stays.
        static const int sizes[][3] = {{70, 16, 2000}, {70, 16, 4000}, {70, 16, 8000}, {70, 16, 16000}};
        for (const auto& size : sizes) {
            std::string name =
                "synthetic-" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]);
            std::string path = WriteLargePPD(size[0], size[1], size[2]);
            if (path.empty() || !AddWorkload(name, path, true)) {
                fprintf(stderr, "pane_bench: cannot write the synthetic PPD %s\n", name.c_str());
                return 2;
            }
        }
    }
    for (const auto& w : Workloads())
        RegisterWorkload(w.get());
    if (withSynthetic)
        RegisterGrowthSizes();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    int status = 0;
    if (!tableOut.empty() && !reporter.WriteJSON(tableOut)) {
        fprintf(stderr, "pane_bench: cannot write %s\n", tableOut.c_str());
        status = 1;
    }
    for (const auto& w : Workloads()) {
        if (w->temporary)
            unlink(w->path.c_str());
        pane_test::RemoveTree(w->bundleRoot);
    }
    Workloads().clear();
    benchmark::Shutdown();
    return status;
}
