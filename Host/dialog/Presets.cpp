// The printer's presets and the person's own: read from the PPD and from the
// person's presets file, applied through the pane's rows, saved and deleted
// in that file, written whole or not at all.
#include "Presets.h"

#include "DialogRun.h"
#include "HostFiles.h"
#include "InstalledOptions.h"
#include "OwnFolders.h"
#include "PaneView.h"
#include "ScopedCF.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

// libcups marks its PPD interface deprecated; the presets are read through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The longest name a person's preset may have, in bytes.
static const size_t kMaxPresetName = 128;

// The printer's presets (see the header).
std::vector<Preset> PPDPresets(const PrinterPPD& printer, const std::string& language)
{
    std::vector<Preset> presets;
    if (printer.ppd == nullptr)
        return presets;
    // Every entry first: a translation's lookup moves libcups's place among the attributes.
    std::vector<const ppd_attr_t*> entries;
    for (ppd_attr_t* attr = ppdFindAttr(printer.ppd, "APPrinterPreset", nullptr); attr != nullptr;
         attr = ppdFindNextAttr(printer.ppd, "APPrinterPreset", nullptr))
        if (attr->spec[0] != '\0')
            entries.push_back(attr);
    for (const ppd_attr_t* attr : entries) {
        Preset preset;
        preset.name = attr->spec;
        preset.text = language.empty()
                          ? PPDTextAsUTF8(printer, attr->text, attr->spec)
                          : PPDTranslationAsUTF8(printer, language, "APPrinterPreset", attr->spec, attr->text);
        // "*Option Choice" pairs among "key value" pairs of another system's own.
        std::istringstream words(attr->value != nullptr ? attr->value : "");
        std::string word, choice;
        while (words >> word >> choice)
            if (word.size() > 1 && word[0] == '*')
                preset.choices.emplace_back(word.substr(1), choice);
        presets.push_back(preset);
    }
    return presets;
}

// The person's presets file (see the header).
std::string PresetsFile()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/pde-host/presets.json";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/pde-host/presets.json";
    return "";
}

// True when the file at path is missing (and nothing else is wrong with it).
static bool IsMissing(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// Reads the person's presets file into *file (an empty object when there is
// none yet); false with the reason in *error for a file that cannot be read
// or is not such a file, which is then never written over.
static bool ReadPresetsFile(const std::string& path, nlohmann::json* file, std::string* error)
{
    *file = nlohmann::json::object();
    if (path.empty()) {
        *error = "there is no configuration folder for presets (set HOME or XDG_CONFIG_HOME)";
        return false;
    }
    if (IsMissing(path))
        return true;
    std::string text;
    if (!ReadWholeFile(path, kPDFilePrintSettings, &text, error))
        return false;
    nlohmann::json read = nlohmann::json::parse(text, nullptr, false);
    if (read.is_discarded() || !read.is_object() || (read.contains("models") && !read["models"].is_object())) {
        *error = "the presets file " + path + " is not a presets file; it is left as it is";
        return false;
    }
    *file = read;
    return true;
}

// The options of a JSON object whose values are strings, in key order.
static std::vector<std::pair<std::string, std::string>> OptionsOf(const nlohmann::json& object)
{
    std::vector<std::pair<std::string, std::string>> options;
    if (object.is_object())
        for (const auto& item : object.items())
            if (item.value().is_string())
                options.emplace_back(item.key(), item.value().get<std::string>());
    return options;
}

// Options as a JSON object.
static nlohmann::json OptionsJson(const std::vector<std::pair<std::string, std::string>>& options)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& option : options)
        object[option.first] = option.second;
    return object;
}

// The person's presets for model in the file.
static std::vector<Preset> OwnPresets(const nlohmann::json& file, const std::string& model)
{
    std::vector<Preset> presets;
    const nlohmann::json& models = file.contains("models") ? file["models"] : nlohmann::json::object();
    if (!models.contains(model) || !models[model].is_object())
        return presets;
    for (const auto& item : models[model].items()) {
        if (!item.value().is_object())
            continue;
        Preset preset;
        preset.name = item.key();
        preset.text = item.key();
        preset.own = true;
        preset.choices = OptionsOf(item.value().value("choices", nlohmann::json::object()));
        preset.layout = OptionsOf(item.value().value("layout", nlohmann::json::object()));
        presets.push_back(preset);
    }
    return presets;
}

Presets::Presets(DialogRun& run) : run_(run) {}

// The printer's presets, then the person's; a file that cannot be read
// leaves the person's out with the reason in *error.
std::vector<Preset> Presets::All(std::string* error) const
{
    std::vector<Preset> all = PPDPresets(run_.Printer(), run_.Request().language);
    nlohmann::json file;
    if (ReadPresetsFile(PresetsFile(), &file, error))
        for (const Preset& own : OwnPresets(file, run_.Request().modelName))
            all.push_back(own);
    return all;
}

// One preset as JSON.
static nlohmann::json PresetJson(const Preset& preset)
{
    return {{"name", preset.name},
            {"text", preset.text},
            {"source", preset.own ? "user" : "printer"},
            {"choices", OptionsJson(preset.choices)},
            {"layout", OptionsJson(preset.layout)}};
}

// Every preset as JSON (see the header).
nlohmann::json Presets::PresetsJson() const
{
    std::string ignored;
    nlohmann::json list = nlohmann::json::array();
    for (const Preset& preset : All(&ignored))
        list.push_back(PresetJson(preset));
    return list;
}

// "presets" (see the header).
StepResult Presets::RunList(const HostCommand& command)
{
    std::string fileError;
    std::vector<Preset> all = All(&fileError);
    std::string text = all.empty() ? "No presets for this printer.\n" : "Presets:\n";
    nlohmann::json list = nlohmann::json::array();
    for (const Preset& preset : all) {
        text += "  " + preset.name + (preset.text != preset.name ? " (" + preset.text + ")" : "") +
                (preset.own ? " [yours]" : "") + "\n";
        list.push_back(PresetJson(preset));
    }
    StepResult step = Done(command, text);
    step.detail["presets"] = list;
    if (!fileError.empty())
        step.detail["presetsFileError"] = fileError;
    return step;
}

// True when the option's custom value carries a password or passcode, which
// is never saved.
static bool HoldsSecret(const PrinterPPD& printer, const std::string& key)
{
    ppd_coption_t* custom = ppdFindCustomOption(printer.ppd, key.c_str());
    for (ppd_cparam_t* param = ppdFirstCustomParam(custom); param != nullptr; param = ppdNextCustomParam(custom))
        if (param->type == PPD_CUSTOM_PASSWORD || param->type == PPD_CUSTOM_PASSCODE)
            return true;
    return false;
}

// The choices a person may keep (see the header).
std::vector<std::pair<std::string, std::string>> SavableChoices(const PrinterPPD& printer, CFDictionaryRef ticket)
{
    std::vector<std::pair<std::string, std::string>> choices;
    for (const auto& choice : JobOptionsFromTicket(ticket, printer))
        if (FindInstallableOption(printer, choice.first) == nullptr && !HoldsSecret(printer, choice.first))
            choices.push_back(choice);
    return choices;
}

// Puts a choice of an option that has no row into the ticket as it is;
// false with the reason in *why for an option or choice the printer lacks.
static bool KeepInTicket(const DialogRun& run, const std::string& key, const std::string& choice, std::string* why)
{
    ppd_option_t* option = ppdFindOption(run.Printer().ppd, key.c_str());
    if (option == nullptr || FindInstallableOption(run.Printer(), key) != nullptr) {
        *why = "the printer has no option " + key;
        return false;
    }
    if (PPDChoiceIndex(option, choice) < 0) {
        *why = key + " has no choice \"" + choice + "\"";
        return false;
    }
    CFMutableDictionaryRef ticket = SessionPPDDictionary(run.Session());
    ScopedCF<CFStringRef> cfKey(CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8));
    ScopedCF<CFStringRef> cfChoice(
        CFStringCreateWithCString(kCFAllocatorDefault, choice.c_str(), kCFStringEncodingUTF8));
    if (ticket == nullptr || cfKey.Get() == nullptr || cfChoice.Get() == nullptr) {
        *why = "the print settings ticket cannot take it";
        return false;
    }
    CFDictionarySetValue(ticket, cfKey.Get(), cfChoice.Get());
    return true;
}

// "preset NAME" (see the header).
StepResult Presets::RunApply(const HostCommand& command)
{
    const std::string& name = command.args[0];
    std::string ignored;
    std::vector<Preset> all = All(&ignored);
    const Preset* preset = nullptr;
    for (const Preset& candidate : all)
        if (candidate.name == name && preset == nullptr)
            preset = &candidate;
    if (preset == nullptr)
        return Refused(command, "there is no preset \"" + name + "\" for this printer (see presets)");

    Dialog& dialog = run_.GetDialog();
    PaneSnapshot before = dialog.Snapshot();
    nlohmann::json kept = nlohmann::json::array(), skipped = nlohmann::json::array();
    for (const auto& choice : preset->choices) {
        bool isRow = false;
        for (const RowView& row : before.rows)
            isRow = isRow || row.key == choice.first;
        std::string why;
        bool made = isRow ? dialog.SetRowChoice(choice.first, choice.second, &why)
                          : KeepInTicket(run_, choice.first, choice.second, &why);
        if (made && !isRow)
            kept.push_back({{"key", choice.first}, {"choice", choice.second}});
        if (!made)
            skipped.push_back({{"key", choice.first}, {"choice", choice.second}, {"reason", why}});
    }
    // A person's preset holds the whole layout; the printer's says nothing of it.
    if (preset->own) {
        JobSettings settings = WithDefaultLayout(run_.Jobs().Settings());
        for (const auto& option : preset->layout)
            TakeLayoutOption(option.first, option.second, &settings);
        run_.Jobs().SetSettings(settings);
    }

    std::string text = "Preset " + preset->text + " applied\n";
    nlohmann::json conflicts = nlohmann::json::array();
    nlohmann::json changed = RowsChangedBetween(before, dialog.Snapshot(), &text, &conflicts);
    for (const nlohmann::json& skip : skipped)
        text += "  not set: " + skip["key"].get<std::string>() + " " + skip["choice"].get<std::string>() + " (" +
                skip["reason"].get<std::string>() + ")\n";
    StepResult step = Done(command, text);
    step.detail["preset"] = PresetJson(*preset);
    step.detail["changed"] = changed;
    step.detail["conflicts"] = conflicts;
    step.detail["kept"] = kept;
    step.detail["skipped"] = skipped;
    step.detail["settings"] = JobSettingsToJson(run_.Jobs().Settings());
    return step;
}

// True when name can name a person's preset: 1 to kMaxPresetName bytes, no
// control character, not only spaces.
static bool IsPresetName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxPresetName || name.find_first_not_of(' ') == std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Writes the presets file whole or not at all, its folder made when missing.
static bool WritePresetsFile(const std::string& path, const nlohmann::json& file, std::string* error)
{
    std::string folder = path.substr(0, path.rfind('/'));
    if (!MakeOwnFolders(folder, error))
        return false;
    return WriteWholeFile(path, file.dump(2) + "\n", error);
}

// "save-preset NAME" (see the header).
StepResult Presets::RunSave(const HostCommand& command)
{
    const std::string& name = command.args[0];
    if (!IsPresetName(name))
        return Refused(command, "a preset's name is 1 to " + std::to_string(kMaxPresetName) +
                                    " characters, without control characters");
    for (const Preset& preset : PPDPresets(run_.Printer(), ""))
        if (preset.name == name)
            return Refused(command, "\"" + name + "\" is one of the printer's presets; choose another name");
    std::string error;
    std::string path = PresetsFile();
    nlohmann::json file;
    if (!ReadPresetsFile(path, &file, &error))
        return Refused(command, error);
    OSStatus status = run_.GetDialog().Sync(0);
    if (status != noErr)
        return Refused(command, "the Sync to the ticket failed with status " + std::to_string(status));

    Preset preset;
    preset.name = name;
    preset.text = name;
    preset.own = true;
    preset.choices = SavableChoices(run_.Printer(), SessionPPDDictionary(run_.Session()));
    preset.layout = LayoutOptions(run_.Jobs().Settings());
    file["models"][run_.Request().modelName][name] = {{"choices", OptionsJson(preset.choices)},
                                                      {"layout", OptionsJson(preset.layout)}};
    if (!WritePresetsFile(path, file, &error))
        return Refused(command, "the preset was not saved: " + error);
    StepResult step = Done(command, "Preset " + name + " saved for " + run_.Request().modelName + "\n");
    step.detail["preset"] = PresetJson(preset);
    step.detail["file"] = path;
    return step;
}

// "delete-preset NAME" (see the header).
StepResult Presets::RunDelete(const HostCommand& command)
{
    const std::string& name = command.args[0];
    std::string error;
    std::string path = PresetsFile();
    nlohmann::json file;
    if (!ReadPresetsFile(path, &file, &error))
        return Refused(command, error);
    const std::string& model = run_.Request().modelName;
    nlohmann::json* presets =
        file.contains("models") && file["models"].contains(model) ? &file["models"][model] : nullptr;
    if (presets == nullptr || !presets->is_object() || !presets->contains(name))
        return Refused(command, "you have no preset \"" + name + "\" for this printer");
    presets->erase(name);
    if (presets->empty())
        file["models"].erase(model);
    if (!WritePresetsFile(path, file, &error))
        return Refused(command, "the preset was not deleted: " + error);
    return Done(command, "Preset " + name + " deleted\n");
}
