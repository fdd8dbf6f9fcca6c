// The bench's report: Google Benchmark's console output, then a table that
// states each step as a ratio to its floor measured in the same run, with the
// target the step is held to.
#ifndef BENCH_BENCHREPORT_H
#define BENCH_BENCHREPORT_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    // Keeps each step's time per iteration (seconds) and counters by name
    // (with its arguments, as in "cups/open-popup/items:1000"): over
    // repetitions, the least of each, as noise on a shared machine only ever
    // adds.
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto kept = m_seconds.find(name);
            if (kept == m_seconds.end() || seconds < kept->second)
                m_seconds[name] = seconds;
            for (const auto& counter : run.counters) {
                auto keptCounter = m_counters[name].find(counter.first);
                if (keptCounter == m_counters[name].end() || counter.second.value < keptCounter->second)
                    m_counters[name][counter.first] = counter.second.value;
            }
        }
    }

    // Prints the ratio table; a row whose step or floor did not run is left out.
    void PrintRatios() const
    {
        static const struct {
            const char* step;
            const char* floor;
            double target; // 0: no target, shown for the record
        } ratios[] = {
            {"cups/hit", "floor/ppdConflicts", 2},
            {"compiled/hit", "floor/list-pass", 2},
            {"cups/open-largest-popup", "floor/ppdConflicts", 0},
            {"compiled/open-largest-popup", "floor/list-pass", 0},
            {"cups/Initialize", "floor/ppdOpenFile", 1},
            {"compiled/Initialize", "floor/ppdOpenFile", 2},
            {"cups/sync-in", "floor/ppdConflicts", 0},
            {"cups/sync-out", "floor/ppdConflicts", 0},
            {"compiled/sync-in", "floor/list-pass", 0},
            {"compiled/sync-out", "floor/list-pass", 0},
            {"cups/print-conflict", "floor/ppdConflicts", 0},
            {"compiled/print-conflict", "floor/list-pass", 0},
            {"cups/host-show", "floor/open-program", 2.5},
            {"compiled/host-show", "floor/open-program", 2},
        };
        std::set<std::string> workloads;
        for (const auto& entry : m_seconds)
            workloads.insert(entry.first.substr(entry.first.rfind('/') + 1));

        printf("\n%-30s %-28s %12s %12s %9s %8s\n", "step", "workload", "step", "floor", "ratio", "target");
        for (const std::string& w : workloads) {
            // The targets hold for the real PPDs; the synthetic ones show how
            // the costs grow (the growth table below), with no target.
            bool held = w.compare(0, 10, "synthetic-") != 0;
            for (const auto& r : ratios) {
                double step = 0, floor = 0;
                if (!Find(std::string(r.step) + "/" + w, &step) || !Find(std::string(r.floor) + "/" + w, &floor) ||
                    floor <= 0)
                    continue;
                PrintRow(r.step, w, step, floor, held ? r.target : 0);
            }
            // Peak memory of the whole host run against the program that only opens the PPD.
            static const struct {
                const char* step;
                double target;
            } memory[] = {{"cups/host-show", 1.5}, {"compiled/host-show", 2}};
            for (const auto& m : memory) {
                double step = Counter(std::string(m.step) + "/" + w, "peak_kB");
                double floor = Counter("floor/open-program/" + w, "peak_kB");
                if (step <= 0 || floor <= 0)
                    continue;
                char targetText[32] = "-";
                if (held)
                    snprintf(targetText, sizeof targetText, "%.2f", m.target);
                printf("%-30s %-28s %10.0fkB %10.0fkB %9.2f %8s %s\n", (std::string(m.step) + " memory").c_str(),
                       w.c_str(), step, floor, step / floor, targetText,
                       !held                      ? ""
                       : step / floor <= m.target ? "ok"
                                                  : "OVER");
            }
        }
        PrintGrowth();
    }

  private:
    bool Find(const std::string& name, double* seconds) const
    {
        auto found = m_seconds.find(name);
        if (found == m_seconds.end())
            return false;
        *seconds = found->second;
        return true;
    }

    double Counter(const std::string& name, const std::string& counter) const
    {
        auto found = m_counters.find(name);
        if (found == m_counters.end())
            return 0;
        auto value = found->second.find(counter);
        return value == found->second.end() ? 0 : value->second;
    }

    static void PrintRow(const std::string& step, const std::string& w, double stepSeconds, double floorSeconds,
                         double target)
    {
        double ratio = stepSeconds / floorSeconds;
        char targetText[32] = "-";
        const char* verdict = "";
        if (target > 0) {
            snprintf(targetText, sizeof targetText, "%.2f", target);
            verdict = ratio <= target ? "ok" : "OVER";
        }
        printf("%-30s %-28s %10.3fms %10.3fms %9.2f %8s %s\n", step.c_str(), w.c_str(), stepSeconds * 1e3,
               floorSeconds * 1e3, ratio, targetText, verdict);
    }

    // The growth tables: a hit's cost per constraint over the synthetic PPDs,
    // and opening a popup's cost per item; each flat when the cost grows
    // linearly.
    void PrintGrowth() const
    {
        static const char* const hitSteps[] = {"cups/hit", "compiled/hit", "floor/ppdConflicts", "floor/list-pass"};
        PrintGrowthOf(hitSteps, sizeof hitSteps / sizeof hitSteps[0], "synthetic-", "options x choices x constraints",
                      "per 1000 constraints");
        static const char* const popupSteps[] = {"cups/open-popup", "compiled/open-popup"};
        PrintGrowthOf(popupSteps, sizeof popupSteps / sizeof popupSteps[0], "items:", "items", "per 1000 items");
    }

    // For each of steps, the runs named step + "/" + prefix + SIZE, by the
    // number SIZE ends with (after its last 'x'): the time, and the time per
    // 1000 of that number.
    void PrintGrowthOf(const char* const* steps, size_t count, const std::string& prefix, const char* sizeTitle,
                       const char* perTitle) const
    {
        bool header = false;
        for (size_t s = 0; s < count; s++) {
            const std::string stepPrefix = std::string(steps[s]) + "/" + prefix;
            std::vector<std::pair<double, const std::pair<const std::string, double>*>> rows;
            for (const auto& entry : m_seconds) {
                if (entry.first.compare(0, stepPrefix.size(), stepPrefix) != 0)
                    continue;
                std::string size = entry.first.substr(stepPrefix.size());
                double quantity = atof(size.substr(size.rfind('x') + 1).c_str());
                if (quantity > 0)
                    rows.push_back({quantity, &entry});
            }
            std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& row : rows) {
                if (!header) {
                    printf("\n%-22s %-18s %12s %18s\n", "growth", sizeTitle, "time", perTitle);
                    header = true;
                }
                printf("%-22s %-18s %10.3fms %16.4fms\n", steps[s], row.second->first.substr(stepPrefix.size()).c_str(),
                       row.second->second * 1e3, row.second->second * 1e3 / row.first * 1000);
            }
        }
    }

    std::map<std::string, double> m_seconds;
    std::map<std::string, std::map<std::string, double>> m_counters;
};

#endif
