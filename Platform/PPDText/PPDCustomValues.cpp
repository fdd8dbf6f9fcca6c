// A PPD's custom options and the values typed for them (see the header).
#include <PPDText/PPDCustomValues.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

// libcups marks its PPD interface deprecated; this file reads custom options through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

const char kCustomPrefix[] = "Custom.";

// The PPD's words for the types, in libcups's order of ppd_cptype_t.
const struct {
    ppd_cptype_t type;
    const char* name;
} kTypeNames[] = {
    {PPD_CUSTOM_CURVE, "curve"},       {PPD_CUSTOM_INT, "int"},           {PPD_CUSTOM_INVCURVE, "invcurve"},
    {PPD_CUSTOM_PASSCODE, "passcode"}, {PPD_CUSTOM_PASSWORD, "password"}, {PPD_CUSTOM_POINTS, "points"},
    {PPD_CUSTOM_REAL, "real"},         {PPD_CUSTOM_STRING, "string"},
};

// Whether values of the type are lengths of text rather than numbers.
bool IsTextType(ppd_cptype_t type)
{
    return type == PPD_CUSTOM_PASSCODE || type == PPD_CUSTOM_PASSWORD || type == PPD_CUSTOM_STRING;
}

// A number as the range texts write it: whole numbers without a point, others to the hundredth.
std::string NumberText(double number)
{
    char text[64];
    if (std::fabs(number) < 1e15 && number == std::floor(number))
        snprintf(text, sizeof(text), "%.0f", number);
    else
        snprintf(text, sizeof(text), "%.2f", number);
    return text;
}

// The number of characters of UTF-8 text (bytes that do not continue a character).
size_t CharacterCount(const std::string& text)
{
    size_t count = 0;
    for (unsigned char byte : text)
        count += (byte & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Whether text holds a control character, which no value may carry into the
// printer's code.
bool HasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        unsigned char byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Reads a whole number or a real number (all of text); false for anything else.
bool ReadNumber(const std::string& text, bool whole, double* number)
{
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        begin++;
    if (whole) {
        long long value = 0;
        std::from_chars_result read = std::from_chars(begin, end, value);
        *number = static_cast<double>(value);
        return read.ec == std::errc() && read.ptr == end && begin != end;
    }
    std::from_chars_result read = std::from_chars(begin, end, *number);
    return read.ec == std::errc() && read.ptr == end && begin != end && std::isfinite(*number);
}

// Reads a length with an optional unit suffix into points; false for anything else.
bool ReadPoints(const std::string& text, double* points)
{
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    double number = 0;
    std::from_chars_result read = std::from_chars(begin, end, number);
    if (read.ec != std::errc() || read.ptr == begin)
        return false;
    double scale = PPDPointsPerUnit(read.ptr);
    *points = number * scale;
    return scale > 0 && std::isfinite(*points);
}

// Whether a value needs quotes inside braces for cupsParseOptions to read it back.
bool NeedsQuotes(const std::string& value)
{
    return value.empty() || value.find_first_of(" \t'\"\\{}=") != std::string::npos;
}

// Quotes a value for cupsParseOptions: in double quotes, '"' and '\' escaped.
std::string Quoted(const std::string& value)
{
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// "••••(N)": what a secret of N characters shows.
std::string MaskedValue(const std::string& value)
{
    return "\u2022\u2022\u2022\u2022(" + std::to_string(CharacterCount(value)) + ")";
}

} // namespace

// Reads a custom option (see the header).
bool ReadPPDCustomOption(ppd_file_t* ppd, const char* keyword, PPDCustomOption* option)
{
    if (option == nullptr)
        return false;
    *option = PPDCustomOption();
    ppd_coption_t* custom = ppd != nullptr && keyword != nullptr ? ppdFindCustomOption(ppd, keyword) : nullptr;
    if (custom == nullptr)
        return false;
    PPDCustomOption read;
    read.keyword = custom->keyword;
    read.text = custom->option != nullptr && ppdFindChoice(custom->option, "Custom") != nullptr
                    ? ppdFindChoice(custom->option, "Custom")->text
                    : "";
    for (ppd_cparam_t* param = ppdFirstCustomParam(custom); param != nullptr; param = ppdNextCustomParam(custom)) {
        PPDCustomParam value;
        value.name = param->name;
        value.text = param->text[0] != '\0' ? param->text : param->name;
        value.order = param->order;
        value.type = param->type;
        switch (param->type) {
        case PPD_CUSTOM_CURVE:
        case PPD_CUSTOM_INVCURVE:
        case PPD_CUSTOM_REAL:
            value.minimum = param->minimum.custom_real;
            value.maximum = param->maximum.custom_real;
            break;
        case PPD_CUSTOM_POINTS:
            value.minimum = param->minimum.custom_points;
            value.maximum = param->maximum.custom_points;
            break;
        case PPD_CUSTOM_INT:
        case PPD_CUSTOM_PASSCODE:
        case PPD_CUSTOM_PASSWORD:
        case PPD_CUSTOM_STRING:
            value.minimum = param->minimum.custom_int;
            value.maximum = param->maximum.custom_int;
            break;
        default:
            return false;
        }
        read.params.push_back(value);
    }
    if (read.params.empty())
        return false;
    std::stable_sort(read.params.begin(), read.params.end(),
                     [](const PPDCustomParam& a, const PPDCustomParam& b) { return a.order < b.order; });
    *option = read;
    return true;
}

// The PPD's word for a type (see the header).
const char* PPDCustomTypeName(ppd_cptype_t type)
{
    for (const auto& known : kTypeNames)
        if (known.type == type)
            return known.name;
    return "unknown";
}

// The type of a PPD word (see the header).
ppd_cptype_t PPDCustomTypeFromName(const char* name)
{
    for (const auto& known : kTypeNames)
        if (name != nullptr && strcmp(known.name, name) == 0)
            return known.type;
    return PPD_CUSTOM_UNKNOWN;
}

// Whether the type is secret (see the header).
bool IsPPDCustomSecretType(ppd_cptype_t type)
{
    return type == PPD_CUSTOM_PASSCODE || type == PPD_CUSTOM_PASSWORD;
}

// Whether the option has a secret value (see the header).
bool HasPPDCustomSecret(const PPDCustomOption& option)
{
    return std::any_of(option.params.begin(), option.params.end(),
                       [](const PPDCustomParam& param) { return IsPPDCustomSecretType(param.type); });
}

// Whether a choice is a custom keyword (see the header).
bool IsPPDCustomKeyword(const char* choice)
{
    return choice != nullptr && (choice[0] == '{' || strncasecmp(choice, kCustomPrefix, strlen(kCustomPrefix)) == 0);
}

// Points per unit (see the header).
double PPDPointsPerUnit(const char* unit)
{
    static const struct {
        const char* name;
        double points;
    } kUnits[] = {{"", 1.0},           {"pt", 1.0},         {"in", 72.0},        {"ft", 12.0 * 72.0},
                  {"cm", 72.0 / 2.54}, {"mm", 72.0 / 25.4}, {"m", 72.0 / 0.0254}};
    for (const auto& known : kUnits) {
        if (unit != nullptr && strcasecmp(unit, known.name) == 0)
            return known.points;
    }
    return 0;
}

// Reads a custom page size keyword (see the header).
bool ParsePPDCustomSizeKeyword(const char* keyword, double* width, double* length)
{
    *width = 0;
    *length = 0;
    size_t prefixLength = strlen(kCustomPrefix);
    if (strncmp(keyword, kCustomPrefix, prefixLength) != 0)
        return false;
    const char* end = keyword + strlen(keyword);
    double w = 0, l = 0;
    std::from_chars_result read = std::from_chars(keyword + prefixLength, end, w);
    if (read.ec != std::errc() || read.ptr == end || *read.ptr != 'x')
        return false;
    read = std::from_chars(read.ptr + 1, end, l);
    if (read.ec != std::errc())
        return false;
    double scale = PPDPointsPerUnit(read.ptr);
    w *= scale;
    l *= scale;
    if (!(scale > 0) || !std::isfinite(w) || !std::isfinite(l) || !(w > 0) || !(l > 0))
        return false;
    *width = w;
    *length = l;
    return true;
}

// What a parameter takes, in words (see the header).
std::string PPDCustomRangeText(const PPDCustomParam& param)
{
    std::string range = NumberText(param.minimum) + " to " + NumberText(param.maximum);
    switch (param.type) {
    case PPD_CUSTOM_INT:
        return "a whole number from " + range;
    case PPD_CUSTOM_REAL:
    case PPD_CUSTOM_CURVE:
    case PPD_CUSTOM_INVCURVE:
        return "a number from " + range;
    case PPD_CUSTOM_POINTS:
        return "a length from " + range + " points";
    case PPD_CUSTOM_PASSCODE:
        return range + " digits";
    case PPD_CUSTOM_PASSWORD:
    case PPD_CUSTOM_STRING:
        return range + " characters";
    default:
        return "no value it can read";
    }
}

// Checks one value (see the header).
bool CheckPPDCustomParamValue(const PPDCustomParam& param, const std::string& value, std::string* error)
{
    std::string ignored;
    std::string& reason = error != nullptr ? *error : ignored;
    reason.clear();
    bool fits = false;
    if (IsTextType(param.type)) {
        double length = static_cast<double>(CharacterCount(value));
        fits = length >= param.minimum && length <= param.maximum && !HasControlCharacter(value) &&
               (param.type != PPD_CUSTOM_PASSCODE || value.find_first_not_of("0123456789") == std::string::npos);
    } else {
        double number = 0;
        bool read = param.type == PPD_CUSTOM_POINTS ? ReadPoints(value, &number)
                                                    : ReadNumber(value, param.type == PPD_CUSTOM_INT, &number);
        fits = read && number >= param.minimum && number <= param.maximum;
    }
    if (!fits)
        reason = param.name + " takes " + PPDCustomRangeText(param);
    return fits;
}

// Reads and checks a custom keyword (see the header).
bool ParsePPDCustomKeyword(const PPDCustomOption& option, const std::string& choice, std::vector<std::string>* values,
                           std::vector<bool>* given, std::string* error)
{
    std::string ignored;
    std::string& reason = error != nullptr ? *error : ignored;
    reason.clear();
    if (values == nullptr || given == nullptr)
        return false;
    values->assign(option.params.size(), std::string());
    given->assign(option.params.size(), false);
    if (option.params.empty() || !IsPPDCustomKeyword(choice.c_str())) {
        reason = option.keyword + " takes its values as Custom.VALUE or {NAME=VALUE ...}";
        return false;
    }
    if (choice[0] != '{') {
        if (option.params.size() != 1) {
            reason = option.keyword + " has " + std::to_string(option.params.size()) +
                     " values: give them as {NAME=VALUE ...}";
            return false;
        }
        (*values)[0] = choice.substr(strlen(kCustomPrefix));
        (*given)[0] = true;
        return CheckPPDCustomParamValue(option.params[0], (*values)[0], &reason);
    }
    if (choice.back() != '}') {
        reason = option.keyword + "'s values end with }";
        return false;
    }
    cups_option_t* pairs = nullptr;
    int count = cupsParseOptions(choice.c_str(), 0, &pairs);
    bool ok = count > 0;
    if (!ok)
        reason = option.keyword + " was given no values (" + option.keyword + " takes " +
                 std::to_string(option.params.size()) + ")";
    for (int i = 0; ok && i < count; i++) {
        auto param = std::find_if(option.params.begin(), option.params.end(), [&](const PPDCustomParam& p) {
            return strcasecmp(p.name.c_str(), pairs[i].name) == 0;
        });
        if (param == option.params.end()) {
            reason = option.keyword + " has no value named " + pairs[i].name;
            ok = false;
            break;
        }
        size_t at = static_cast<size_t>(param - option.params.begin());
        (*values)[at] = pairs[i].value;
        (*given)[at] = true;
        ok = CheckPPDCustomParamValue(*param, (*values)[at], &reason);
    }
    cupsFreeOptions(count, pairs);
    // A name given twice reads as one value: libcups keeps the last one too.
    return ok;
}

// Makes the keyword of the values (see the header).
std::string MakePPDCustomKeyword(const PPDCustomOption& option, const std::vector<std::string>& values,
                                 const std::vector<bool>& given)
{
    size_t count = std::min({option.params.size(), values.size(), given.size()});
    if (option.params.size() == 1 && count == 1 && given[0] && !NeedsQuotes(values[0]))
        return kCustomPrefix + values[0];
    std::string keyword = "{";
    for (size_t i = 0; i < count; i++) {
        if (!given[i])
            continue;
        keyword += (keyword.size() > 1 ? " " : "") + option.params[i].name + "=" +
                   (NeedsQuotes(values[i]) ? Quoted(values[i]) : values[i]);
    }
    return keyword.size() > 1 ? keyword + "}" : "Custom";
}

// The keyword with its secrets masked (see the header).
std::string MaskPPDCustomKeyword(const PPDCustomOption& option, const std::string& choice)
{
    if (!HasPPDCustomSecret(option) || !IsPPDCustomKeyword(choice.c_str()))
        return choice;
    std::vector<std::string> values;
    std::vector<bool> given;
    if (!ParsePPDCustomKeyword(option, choice, &values, &given, nullptr))
        return "Custom";
    std::string shown = option.params.size() == 1 ? "Custom." : "{";
    for (size_t i = 0; i < option.params.size(); i++) {
        if (!given[i])
            continue;
        std::string value = IsPPDCustomSecretType(option.params[i].type) ? MaskedValue(values[i]) : values[i];
        shown +=
            option.params.size() == 1 ? value : (shown.size() > 1 ? " " : "") + option.params[i].name + "=" + value;
    }
    return option.params.size() == 1 ? shown : shown + "}";
}

// The keyword without its secrets (see the header).
std::string StripPPDCustomSecrets(const PPDCustomOption& option, const std::string& choice)
{
    if (!HasPPDCustomSecret(option) || !IsPPDCustomKeyword(choice.c_str()))
        return choice;
    std::vector<std::string> values;
    std::vector<bool> given;
    if (!ParsePPDCustomKeyword(option, choice, &values, &given, nullptr))
        return "Custom";
    for (size_t i = 0; i < option.params.size(); i++)
        if (IsPPDCustomSecretType(option.params[i].type))
            given[i] = false;
    return MakePPDCustomKeyword(option, values, given);
}
