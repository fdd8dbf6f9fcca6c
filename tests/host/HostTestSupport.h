// Paths and checks shared by the host tests.
#ifndef TESTS_HOST_HOSTTESTSUPPORT_H
#define TESTS_HOST_HOSTTESTSUPPORT_H

#include <gtest/gtest.h>

#include "HostRunner.h"

#include <chrono>
#include <string>
#include <vector>

// Seconds gone since start, on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline std::string ExamplePPD(const std::string& name)
{
    return std::string(PANE_SOURCE_DIR) + "/examples/" + name;
}

inline std::string HostFixture(const std::string& name)
{
    return std::string(PANE_FIXTURES_DIR) + "/host/" + name;
}

// After teardown every platform object is gone and no compiled PPD is open.
inline void ExpectBackToStart(const nlohmann::json& report)
{
    ASSERT_TRUE(report.is_object()) << "no JSON report";
    EXPECT_EQ(report.value("liveObjects", -1L), report.value("liveObjectsAtStart", -2L))
        << "live objects after teardown: got " << report.value("liveObjects", -1L) << ", expected "
        << report.value("liveObjectsAtStart", -2L);
    EXPECT_EQ(report.value("openCompiledPPDs", -1L), 0L);
}

// The systems a host test runs on: the CUPS path, the compiled path.
inline const char* const kSystems[] = {"10.4.8", "10.2.9"};

// The step of the first command named name in the report's "steps", or a
// null JSON value.
inline nlohmann::json StepOf(const nlohmann::json& report, const std::string& name)
{
    for (const nlohmann::json& step : report.value("steps", nlohmann::json::array()))
        if (step.value("command", "") == name)
            return step;
    return nullptr;
}

// The row of key in the report's "rows", or a null JSON value.
inline nlohmann::json RowOf(const nlohmann::json& report, const std::string& key)
{
    for (const nlohmann::json& row : report.value("rows", nlohmann::json::array()))
        if (row.value("key", "") == key)
            return row;
    return nullptr;
}

// The keys of the report's rows, in row order.
inline std::vector<std::string> RowKeys(const nlohmann::json& report)
{
    std::vector<std::string> keys;
    for (const nlohmann::json& row : report.value("rows", nlohmann::json::array()))
        keys.push_back(row.value("key", ""));
    return keys;
}

// The entry of the choice keyword among a list of items with "key".
inline nlohmann::json ItemOf(const nlohmann::json& items, const std::string& key)
{
    for (const nlohmann::json& item : items)
        if (item.value("key", "") == key)
            return item;
    return nullptr;
}

// Runs the host on ppd with its bundle, on the system given, with --json and
// then the arguments.
inline HostRun RunBundleOn(const std::string& bundle, const std::string& ppd, const char* system,
                           const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {"--bundle", bundle, "--ppd", ppd, "--system", system, "--json"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return RunHost(args);
}

// A bundle made by pde-bundle for ppd in dir, with a row per option.
inline std::string MakeBundleFor(const TempDir& dir, const std::string& ppd)
{
    std::string bundle = dir.Path() + "/VQPSSPDE01.plugin";
    HostRun made = RunProgram(PANE_BUNDLE_MAKER_PATH, {"--output", bundle, ppd});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return bundle;
}

#endif
