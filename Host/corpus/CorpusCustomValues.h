// The custom script of a corpus run (--script custom): for every row whose
// custom option the PPD declares, each value tried in its range and out of
// it, then every value in range for the ticket's round trip; and the counts
// of what the pane took, refused and read back.
#ifndef HOST_CORPUSCUSTOMVALUES_H
#define HOST_CORPUSCUSTOMVALUES_H

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <string>
#include <vector>

// The script's commands, and for each "set" what it tries.
struct CustomScript {
    struct Trial {
        std::string key;
        std::string type;    // the parameter type tried ("" for the last set of a key)
        bool inRange = true; // false: a value the parameter must refuse
        std::string kept;    // last set of a key: what the ticket must read back (secrets left out)
        bool secret = false; // last set of a key: the option has a secret value
    };
    std::vector<std::string> words;
    std::vector<Trial> trials;  // one per command of words, in order
    long noRefusalPossible = 0; // parameters whose range leaves no value to refuse
    long noValuePossible = 0;   // parameters whose range holds no value (minimum above maximum)
};

// The script for the rows of a first run (a popup row offering its Custom
// choice free, whose key has a custom option in the PPD at ppdPath).
CustomScript CustomScriptFor(const std::string& ppdPath, const nlohmann::json& rows);

// What a path did with the custom script.
struct CustomCounts {
    long offered = 0; // custom options the pane offers (their rows' Custom choice free)
    // By parameter type: tried in range, taken; tried out of range, refused.
    std::map<std::string, std::array<long, 4>> types;
    long kept = 0, lost = 0; // last values read back as kept (secrets aside), or not
    long secretsLeftOut = 0; // last values whose secrets the saved ticket left out
    long noRefusalPossible = 0, noValuePossible = 0;
};

// Counts the steps of the script's run and the ticket read back into *counts.
void CountCustomSteps(const CustomScript& script, const nlohmann::json& steps, const nlohmann::json& readBack,
                      CustomCounts* counts);

// Adds one path's counts to a total.
void AddCustomCounts(const CustomCounts& counts, CustomCounts* total);

// The counts as JSON: {offered, types: {TYPE: {triedInRange, taken, triedOutOfRange, refused}}, kept, lost, ...}.
nlohmann::json CustomCountsToJson(const CustomCounts& counts);

#endif
