// The printer's custom options as the host shows and keeps them (see the header).
#include "PrinterCustomValues.h"

#include "CFConversions.h"

#include <cmath>
#include <cstdio>
#include <vector>

// libcups marks its PPD interface deprecated; this file reads the printer's PPD through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

// The size as a range text writes it: points to the hundredth, no trailing zeros.
static std::string PointsText(double points)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::round(points * 100) / 100);
    return text;
}

// Reads key's custom option (see the header).
bool FindPrinterCustomOption(const PrinterPPD& printer, const std::string& key, PPDCustomOption* option)
{
    if (option == nullptr)
        return false;
    *option = PPDCustomOption();
    return key != "PageSize" && ReadPPDCustomOption(printer.ppd, key.c_str(), option);
}

// Whether key takes a secret value (see the header).
bool KeyTakesSecretValues(const PrinterPPD& printer, const std::string& key)
{
    PPDCustomOption option;
    return FindPrinterCustomOption(printer, key, &option) && HasPPDCustomSecret(option);
}

// Checks a custom size against the range (see the header).
bool CheckPrinterCustomSize(const PrinterPPD& printer, const std::string& choice, std::string* error)
{
    std::string ignored;
    std::string& reason = error != nullptr ? *error : ignored;
    reason.clear();
    ppd_option_t* pageSize = printer.ppd != nullptr ? ppdFindOption(printer.ppd, "PageSize") : nullptr;
    if (pageSize == nullptr || !printer.ppd->variable_sizes || ppdFindChoice(pageSize, "Custom") == nullptr) {
        reason = "the printer has no custom page size";
        return false;
    }
    const float* minimum = printer.ppd->custom_min;
    const float* maximum = printer.ppd->custom_max;
    std::string range = "PageSize's custom size takes a width from " + PointsText(minimum[0]) + " to " +
                        PointsText(maximum[0]) + " points and a length from " + PointsText(minimum[1]) + " to " +
                        PointsText(maximum[1]) + " points";
    double width = 0, length = 0;
    if (!ParsePPDCustomSizeKeyword(choice.c_str(), &width, &length)) {
        reason = range + ", as Custom.WIDTHxLENGTH (points, or with a unit: mm, cm, in)";
        return false;
    }
    if (width < minimum[0] || width > maximum[0] || length < minimum[1] || length > maximum[1]) {
        reason = range;
        return false;
    }
    return true;
}

// Whether the printer's key takes choice (see the header).
bool PrinterTakesChoice(const PrinterPPD& printer, const std::string& key, const std::string& choice)
{
    ppd_option_t* option = printer.ppd != nullptr ? ppdFindOption(printer.ppd, key.c_str()) : nullptr;
    if (option == nullptr)
        return false;
    if (PPDChoiceIndex(option, choice) >= 0)
        return true;
    if (!IsPPDCustomKeyword(choice.c_str()))
        return false;
    if (key == "PageSize")
        return CheckPrinterCustomSize(printer, choice, nullptr);
    PPDCustomOption custom;
    std::vector<std::string> values;
    std::vector<bool> given;
    return FindPrinterCustomOption(printer, key, &custom) &&
           ParsePPDCustomKeyword(custom, choice, &values, &given, nullptr);
}

// The choice as it may be shown (see the header).
std::string ShownChoice(const PrinterPPD& printer, const std::string& key, const std::string& choice)
{
    PPDCustomOption option;
    if (!IsPPDCustomKeyword(choice.c_str()) || !FindPrinterCustomOption(printer, key, &option))
        return choice;
    return MaskPPDCustomKeyword(option, choice);
}

// The choice as a file keeps it (see the header).
std::string KeptChoice(const PrinterPPD& printer, const std::string& key, const std::string& choice)
{
    PPDCustomOption option;
    if (!IsPPDCustomKeyword(choice.c_str()) || !FindPrinterCustomOption(printer, key, &option))
        return choice;
    return StripPPDCustomSecrets(option, choice);
}

// A copy of a ticket's PPD dictionary without secrets (see the header).
CFDictionaryRef CopyWithoutSecrets(const PrinterPPD& printer, CFDictionaryRef ticketPPD)
{
    if (ticketPPD == nullptr)
        return nullptr;
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, ticketPPD);
    if (copy == nullptr)
        return nullptr;
    CFIndex count = CFDictionaryGetCount(ticketPPD);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    if (count > 0)
        CFDictionaryGetKeysAndValues(ticketPPD, keys.data(), values.data());
    for (CFIndex i = 0; i < count; i++) {
        const void* value = values[static_cast<size_t>(i)];
        if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
            continue;
        std::string key = StringFromCF(keys[static_cast<size_t>(i)]);
        std::string choice = StringFromCF(value);
        std::string kept = KeptChoice(printer, key, choice);
        if (kept == choice)
            continue;
        ScopedCF<CFStringRef> keptString(
            CFStringCreateWithCString(kCFAllocatorDefault, kept.c_str(), kCFStringEncodingUTF8));
        if (keptString.Get() != nullptr)
            CFDictionarySetValue(copy, keys[static_cast<size_t>(i)], keptString.Get());
        else
            CFDictionaryRemoveValue(copy, keys[static_cast<size_t>(i)]);
    }
    return copy;
}

// The custom option for a page's sheet (see the header).
nlohmann::json CustomOptionJson(const PrinterPPD& printer, const std::string& key)
{
    PPDCustomOption option;
    if (!FindPrinterCustomOption(printer, key, &option))
        return nullptr;
    nlohmann::json params = nlohmann::json::array();
    for (const PPDCustomParam& param : option.params)
        params.push_back({{"name", param.name},
                          {"text", param.text},
                          {"type", PPDCustomTypeName(param.type)},
                          {"minimum", param.minimum},
                          {"maximum", param.maximum},
                          {"range", PPDCustomRangeText(param)}});
    return {{"text", option.text}, {"secret", HasPPDCustomSecret(option)}, {"params", params}};
}

// PageSize's custom range for a page's sheet (see the header).
nlohmann::json CustomSizeJson(const PrinterPPD& printer)
{
    ppd_option_t* pageSize = printer.ppd != nullptr ? ppdFindOption(printer.ppd, "PageSize") : nullptr;
    if (pageSize == nullptr || !printer.ppd->variable_sizes || ppdFindChoice(pageSize, "Custom") == nullptr)
        return nullptr;
    return {{"minimum", {printer.ppd->custom_min[0], printer.ppd->custom_min[1]}},
            {"maximum", {printer.ppd->custom_max[0], printer.ppd->custom_max[1]}}};
}
