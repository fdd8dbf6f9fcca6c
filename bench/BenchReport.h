// The bench's report: Google Benchmark's console output, then a table that
// states each step as a ratio to its floor measured in the same run, with the
// target the step is held to, and the growth tables; on request the same
// rows as a JSON file, which bench/plot.py draws.
#ifndef BENCH_BENCHREPORT_H
#define BENCH_BENCHREPORT_H

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

    // Prints the ratio table and the growth tables; a row whose step or floor
    // did not run is left out.
    void PrintRatios() const
    {
        printf("\n%-30s %-28s %12s %12s %9s %8s\n", "step", "workload", "step", "floor", "ratio", "target");
        for (const RatioRow& row : Ratios()) {
            char targetText[32] = "-";
            const char* verdict = row.note;
            double ratio = row.stepValue / row.floorValue;
            if (row.target > 0) {
                snprintf(targetText, sizeof targetText, "%.2f", row.target);
                verdict = ratio <= row.target ? "ok" : "OVER";
            }
            if (row.memory)
                printf("%-30s %-28s %10.0fkB %10.0fkB %9.2f %8s %s\n", (row.step + " memory").c_str(),
                       row.workload.c_str(), row.stepValue, row.floorValue, ratio, targetText, verdict);
            else
                printf("%-30s %-28s %10.3fms %10.3fms %9.2f %8s %s\n", row.step.c_str(), row.workload.c_str(),
                       row.stepValue * 1e3, row.floorValue * 1e3, ratio, targetText, verdict);
        }
        printf("\n%-30s %-28s %12s %12s\n", "step", "workload", "time", "limit");
        for (const LimitRow& row : Limits())
            printf("%-30s %-28s %10.3fms %10.3fms %s\n", row.step.c_str(), row.workload.c_str(), row.seconds * 1e3,
                   row.limit * 1e3, row.seconds <= row.limit ? "ok" : "OVER");
        std::string table;
        for (const GrowthRow& row : Growth()) {
            if (row.table != table) {
                table = row.table;
                printf("\n%-22s %-18s %12s %18s\n", "growth", row.sizeTitle, row.unit == "kB" ? "heap" : "time",
                       row.perTitle);
            }
            if (row.unit == "kB")
                printf("%-22s %-18s %10.0fkB %16.2fkB\n", row.step.c_str(), row.size.c_str(), row.value, row.per);
            else
                printf("%-22s %-18s %10.3fms %16.4fms\n", row.step.c_str(), row.size.c_str(), row.value * 1e3,
                       row.per * 1e3);
        }
    }

    // Writes the ratio and growth rows as JSON to path (times in seconds,
    // memory in kB); false when the file could not be written.
    bool WriteJSON(const std::string& path) const
    {
        nlohmann::json ratios = nlohmann::json::array(), growth = nlohmann::json::array();
        for (const RatioRow& row : Ratios())
            ratios.push_back({{"step", row.step},
                              {"floor", row.floor},
                              {"workload", row.workload},
                              {"unit", row.memory ? "kB" : "s"},
                              {"step_value", row.stepValue},
                              {"floor_value", row.floorValue},
                              {"ratio", row.stepValue / row.floorValue},
                              {"target", row.target},
                              {"note", row.note}});
        for (const GrowthRow& row : Growth())
            growth.push_back({{"table", row.table},
                              {"step", row.step},
                              {"size", row.size},
                              {"quantity", row.quantity},
                              {"unit", row.unit},
                              {"value", row.value},
                              {"per", row.per},
                              {"per_title", row.perTitle}});
        nlohmann::json limits = nlohmann::json::array();
        for (const LimitRow& row : Limits())
            limits.push_back(
                {{"step", row.step}, {"workload", row.workload}, {"value", row.seconds}, {"limit", row.limit}});
        std::string temporary = path + ".tmp";
        {
            std::ofstream out(temporary);
            out << nlohmann::json{{"ratios", ratios}, {"growth", growth}, {"limits", limits}}.dump(2) << "\n";
            if (!out.flush())
                return false;
        }
        return std::rename(temporary.c_str(), path.c_str()) == 0;
    }

  private:
    // A step against its floor on one workload: seconds, or peak kB.
    struct RatioRow {
        std::string step, floor, workload;
        bool memory;
        double stepValue, floorValue;
        double target;    // 0: no target, shown for the record
        const char* note; // shown in place of a verdict when there is no target
    };

    // One size of a growth table: a step's time (s) or heap (kB) at that size,
    // and its cost per unit of size.
    struct GrowthRow {
        std::string table, step, size;
        double quantity;
        std::string unit;
        double value, per;
        const char* sizeTitle;
        const char* perTitle;
    };

    // The ratio rows of every workload that ran.  The targets hold for the
    // real PPDs; the synthetic ones show how the costs grow, with no target.
    std::vector<RatioRow> Ratios() const
    {
        struct Held {
            const char* step;
            const char* floor;
            double target;
        };
        static const Held times[] = {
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
        // Peak memory of the whole host run: held against the program that
        // loads the host's libraries and opens the PPD; beside the C program
        // that only opens it, whose targets (1.5 x and 2 x) that one replaces.
        static const Held memory[] = {
            {"cups/host-show", "floor/open-runtime-program", 1.2},
            {"compiled/host-show", "floor/open-runtime-program", 1.2},
            {"cups/host-show", "floor/open-program", 0},
            {"compiled/host-show", "floor/open-program", 0},
        };
        std::set<std::string> workloads;
        for (const auto& entry : m_seconds)
            workloads.insert(entry.first.substr(entry.first.rfind('/') + 1));

        std::vector<RatioRow> rows;
        for (const std::string& w : workloads) {
            bool held = w.compare(0, 10, "synthetic-") != 0;
            for (const auto& r : times) {
                double step = 0, floor = 0;
                if (Find(std::string(r.step) + "/" + w, &step) && Find(std::string(r.floor) + "/" + w, &floor) &&
                    floor > 0)
                    rows.push_back({r.step, r.floor, w, false, step, floor, held ? r.target : 0, ""});
            }
            for (const auto& m : memory) {
                double step = Counter(std::string(m.step) + "/" + w, "peak_kB");
                double floor = Counter(std::string(m.floor) + "/" + w, "peak_kB");
                if (step > 0 && floor > 0)
                    rows.push_back(
                        {m.step, m.floor, w, true, step, floor, held ? m.target : 0, m.target > 0 ? "" : "superseded"});
            }
        }
        return rows;
    }

    // A step held to a time of its own (seconds) on every workload.
    struct LimitRow {
        std::string step, workload;
        double seconds, limit;
    };

    // The steps held to a wall time rather than to a floor: the search for
    // the changes that clear a conflict, a tenth of a second on any PPD.
    std::vector<LimitRow> Limits() const
    {
        static const struct {
            const char* step;
            double limit;
        } limited[] = {{"cups/suggestions", 0.1}, {"compiled/suggestions", 0.1}};
        std::vector<LimitRow> rows;
        for (const auto& l : limited) {
            const std::string prefix = std::string(l.step) + "/";
            for (const auto& entry : m_seconds)
                if (entry.first.compare(0, prefix.size(), prefix) == 0)
                    rows.push_back({l.step, entry.first.substr(prefix.size()), entry.second, l.limit});
        }
        return rows;
    }

    // The growth tables: a hit's time per 1,000 constraints over the synthetic
    // PPDs and opening a popup's per 1,000 items, each flat when the cost grows
    // linearly; and the heap Initialize leaves per option, the slope from the
    // smallest PPD.
    std::vector<GrowthRow> Growth() const
    {
        static const char* const hitSteps[] = {"cups/hit", "compiled/hit", "floor/ppdConflicts", "floor/list-pass"};
        static const char* const popupSteps[] = {"cups/open-popup", "compiled/open-popup"};
        static const char* const heapSteps[] = {"cups/Initialize-heap", "compiled/Initialize-heap"};
        std::vector<GrowthRow> rows;
        for (const char* step : hitSteps)
            GrowthOf(&rows, {"hit", step, "synthetic-", "options x choices x constraints", "per 1000 constraints"});
        for (const char* step : popupSteps)
            GrowthOf(&rows, {"popup", step, "items:", "items", "per 1000 items"});
        for (const char* step : heapSteps)
            GrowthOf(&rows, {"heap", step, "options:", "options", "per option"});
        return rows;
    }

    struct GrowthTable {
        const char* table;
        const char* step;
        const char* prefix;
        const char* sizeTitle;
        const char* perTitle;
    };

    // Adds the runs named step + "/" + prefix + SIZE, by the number SIZE ends
    // with (after its last 'x'): the time and the time per 1000 of that
    // number, or for the heap table the heap_kB counter and its growth per
    // unit from the smallest size.
    void GrowthOf(std::vector<GrowthRow>* rows, const GrowthTable& t) const
    {
        const bool heap = std::string(t.table) == "heap";
        const std::string stepPrefix = std::string(t.step) + "/" + t.prefix;
        std::vector<GrowthRow> found;
        for (const auto& entry : m_seconds) {
            if (entry.first.compare(0, stepPrefix.size(), stepPrefix) != 0)
                continue;
            std::string size = entry.first.substr(stepPrefix.size());
            double quantity = atof(size.substr(size.rfind('x') + 1).c_str());
            double value = heap ? Counter(entry.first, "heap_kB") : entry.second;
            if (quantity > 0)
                found.push_back(
                    {t.table, t.step, size, quantity, heap ? "kB" : "s", value, 0, t.sizeTitle, t.perTitle});
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.quantity < b.quantity; });
        for (GrowthRow& row : found) {
            if (!heap)
                row.per = row.value / row.quantity * 1000;
            else if (row.quantity > found.front().quantity)
                row.per = (row.value - found.front().value) / (row.quantity - found.front().quantity);
            rows->push_back(row);
        }
    }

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

    std::map<std::string, double> m_seconds;
    std::map<std::string, std::map<std::string, double>> m_counters;
};

#endif
