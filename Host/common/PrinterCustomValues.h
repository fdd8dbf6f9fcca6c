// The printer's custom options as the host shows and keeps them: which keys
// take values, the values a person types checked against the PPD, and the
// secrets (passwords and passcodes) kept out of every file and output.
#ifndef HOST_PRINTERCUSTOMVALUES_H
#define HOST_PRINTERCUSTOMVALUES_H

#include "PrinterPPD.h"

#include <CoreFoundation/CoreFoundation.h>
#include <PPDText/PPDCustomValues.h>
#include <nlohmann/json.hpp>

#include <string>

// Reads key's custom option from the printer's PPD (PageSize's custom size
// apart); false when it has none.
bool FindPrinterCustomOption(const PrinterPPD& printer, const std::string& key, PPDCustomOption* option);

// Whether some value of key's custom option is secret: a command that sets
// one (set KEY Custom.VALUE, set KEY {...}) must not be kept or shown as typed.
bool KeyTakesSecretValues(const PrinterPPD& printer, const std::string& key);

// Whether choice is one the printer's key takes: a choice of the PPD, values
// its custom option takes, or a size in PageSize's custom range.
bool PrinterTakesChoice(const PrinterPPD& printer, const std::string& key, const std::string& choice);

// Checks a custom size "Custom.WIDTHxLENGTH[unit]" against the PPD's custom
// page size range; false with the reason (naming the range) in *error.
bool CheckPrinterCustomSize(const PrinterPPD& printer, const std::string& choice, std::string* error);

// The choice as it may be shown: secret values masked ("••••(4)").
std::string ShownChoice(const PrinterPPD& printer, const std::string& key, const std::string& choice);

// The choice as a file or a report keeps it: secret values taken out.
std::string KeptChoice(const PrinterPPD& printer, const std::string& key, const std::string& choice);

// A new copy of a ticket's PPD dictionary with every secret value taken out
// (KeptChoice); null when it cannot be made.
CFDictionaryRef CopyWithoutSecrets(const PrinterPPD& printer, CFDictionaryRef ticketPPD);

// The custom option of key for a page's sheet: {"text", "secret", "params":
// [{name, text, type, minimum, maximum, range}]}; null when key has none.
nlohmann::json CustomOptionJson(const PrinterPPD& printer, const std::string& key);

// PageSize's custom range for the page's sheet: {"minimum": [w, l],
// "maximum": [w, l]} in points; null when the PPD offers no custom size.
nlohmann::json CustomSizeJson(const PrinterPPD& printer);

#endif
