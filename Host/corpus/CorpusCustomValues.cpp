// The custom script of a corpus run and its counts (see the header).
#include "CorpusCustomValues.h"

#include <PPDText/PPDCustomValues.h>

#include <cmath>
#include <cstdio>
#include <memory>

// libcups marks its PPD interface deprecated; the script reads the PPD's custom options through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

// The longest text value tried: past it a length cannot be refused in a test.
const double kLongestTriedText = 256;

// A number written so that reading it back gives the same number.
std::string NumberWord(double number, bool whole)
{
    char text[64];
    if (whole)
        std::snprintf(text, sizeof text, "%.0f", number);
    else
        std::snprintf(text, sizeof text, "%.17g", number);
    return text;
}

// A value of param in its range; false when its range holds none.
bool InRangeValue(const PPDCustomParam& param, std::string* value)
{
    if (param.minimum > param.maximum)
        return false;
    switch (param.type) {
    case PPD_CUSTOM_INT: {
        double middle = std::ceil((param.minimum + param.maximum) / 2);
        if (middle > param.maximum)
            return false;
        *value = NumberWord(middle, true);
        return true;
    }
    case PPD_CUSTOM_PASSCODE:
    case PPD_CUSTOM_PASSWORD:
    case PPD_CUSTOM_STRING: {
        double length = std::max(1.0, param.minimum);
        if (length > param.maximum || length > kLongestTriedText)
            return false;
        *value = std::string(static_cast<size_t>(length), param.type == PPD_CUSTOM_PASSCODE ? '7' : 'a');
        return true;
    }
    default:
        *value = NumberWord((param.minimum + param.maximum) / 2, false);
        return true;
    }
}

// A value of param out of its range; false when none can be made.
bool OutOfRangeValue(const PPDCustomParam& param, std::string* value)
{
    switch (param.type) {
    case PPD_CUSTOM_PASSCODE:
        *value = "7x"; // not digits
        return true;
    case PPD_CUSTOM_PASSWORD:
    case PPD_CUSTOM_STRING:
        if (param.maximum + 1 <= kLongestTriedText)
            *value = std::string(static_cast<size_t>(param.maximum + 1), 'a');
        else if (param.minimum >= 2)
            *value = std::string(static_cast<size_t>(param.minimum - 1), 'a');
        else
            return false;
        return true;
    default:
        *value = NumberWord(param.maximum + 1, param.type == PPD_CUSTOM_INT);
        return true;
    }
}

// Whether a row offers its Custom choice free.
bool OffersCustom(const nlohmann::json& row)
{
    if (row.value("kind", "") != "popup")
        return false;
    for (const nlohmann::json& choice : row.value("choices", nlohmann::json::array()))
        if (choice.value("key", "") == "Custom")
            return choice.value("enabled", true);
    return false;
}

// Adds "set KEY keyword" for the values.
void AddSet(CustomScript* script, const PPDCustomOption& option, const std::vector<std::string>& values,
            const CustomScript::Trial& trial)
{
    std::vector<bool> given(values.size(), true);
    script->words.insert(script->words.end(), {"set", option.keyword, MakePPDCustomKeyword(option, values, given)});
    script->trials.push_back(trial);
}

// The sets of one custom option: each value in range and out of it, the
// others in range, then all in range.
void AddOptionTrials(const PPDCustomOption& option, CustomScript* script)
{
    std::vector<std::string> values(option.params.size());
    for (size_t i = 0; i < option.params.size(); i++)
        if (!InRangeValue(option.params[i], &values[i])) {
            script->noValuePossible++;
            return;
        }
    for (size_t i = 0; i < option.params.size(); i++) {
        const char* type = PPDCustomTypeName(option.params[i].type);
        AddSet(script, option, values, {option.keyword, type, true, "", false});
        std::vector<std::string> bad = values;
        if (!OutOfRangeValue(option.params[i], &bad[i])) {
            script->noRefusalPossible++;
            continue;
        }
        AddSet(script, option, bad, {option.keyword, type, false, "", false});
    }
    std::vector<bool> given(values.size(), true);
    std::string last = MakePPDCustomKeyword(option, values, given);
    AddSet(script, option, values,
           {option.keyword, "", true, StripPPDCustomSecrets(option, last), HasPPDCustomSecret(option)});
}

} // namespace

// The script for the rows (see the header).
CustomScript CustomScriptFor(const std::string& ppdPath, const nlohmann::json& rows)
{
    CustomScript script;
    std::unique_ptr<ppd_file_t, void (*)(ppd_file_t*)> ppd(ppdOpenFile(ppdPath.c_str()), ppdClose);
    if (!ppd)
        return script;
    for (const nlohmann::json& row : rows) {
        std::string key = row.value("key", "");
        PPDCustomOption option;
        if (key != "PageSize" && OffersCustom(row) && ReadPPDCustomOption(ppd.get(), key.c_str(), &option))
            AddOptionTrials(option, &script);
    }
    return script;
}

// Counts the script's steps (see the header).
void CountCustomSteps(const CustomScript& script, const nlohmann::json& steps, const nlohmann::json& readBack,
                      CustomCounts* counts)
{
    counts->noRefusalPossible += script.noRefusalPossible;
    counts->noValuePossible += script.noValuePossible;
    for (size_t i = 0; i < script.trials.size(); i++) {
        const CustomScript::Trial& trial = script.trials[i];
        bool ok = i < steps.size() && steps[i].value("ok", false);
        if (trial.type.empty()) {
            counts->offered++;
            std::string back = readBack.is_object() ? readBack.value(trial.key, "") : "";
            (ok && back == trial.kept ? counts->kept : counts->lost)++;
            counts->secretsLeftOut += trial.secret ? 1 : 0;
            continue;
        }
        std::array<long, 4>& type = counts->types[trial.type];
        if (trial.inRange) {
            type[0]++;
            type[1] += ok ? 1 : 0;
        } else {
            type[2]++;
            type[3] += ok ? 0 : 1;
        }
    }
}

// Adds counts to a total (see the header).
void AddCustomCounts(const CustomCounts& counts, CustomCounts* total)
{
    total->offered += counts.offered;
    for (const auto& type : counts.types)
        for (size_t i = 0; i < 4; i++)
            total->types[type.first][i] += type.second[i];
    total->kept += counts.kept;
    total->lost += counts.lost;
    total->secretsLeftOut += counts.secretsLeftOut;
    total->noRefusalPossible += counts.noRefusalPossible;
    total->noValuePossible += counts.noValuePossible;
}

// The counts as JSON (see the header).
nlohmann::json CustomCountsToJson(const CustomCounts& counts)
{
    nlohmann::json types = nlohmann::json::object();
    for (const auto& type : counts.types)
        types[type.first] = {{"triedInRange", type.second[0]},
                             {"taken", type.second[1]},
                             {"triedOutOfRange", type.second[2]},
                             {"refused", type.second[3]}};
    return {{"offered", counts.offered},
            {"types", types},
            {"kept", counts.kept},
            {"lost", counts.lost},
            {"secretsLeftOut", counts.secretsLeftOut},
            {"noRefusalPossible", counts.noRefusalPossible},
            {"noValuePossible", counts.noValuePossible}};
}
