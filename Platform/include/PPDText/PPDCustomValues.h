// A PPD's custom options (*CustomKEY True and one *ParamCustomKEY per value)
// as the pane, the compiled-PPD library and the host read them, and the
// values a person types for them: the two keyword forms libcups's
// ppdMarkOption takes ("Custom.VALUE" for an option of one parameter,
// "{NAME=VALUE NAME=VALUE}" for any), checked against each parameter's type
// and range before anything is marked, and masked where a value is secret.
#ifndef PPDCUSTOMVALUES_H
#define PPDCUSTOMVALUES_H

#include <cups/ppd.h>

#include <string>
#include <vector>

// One value of a custom option.
struct PPDCustomParam {
    std::string name; // NAME of *ParamCustomKEY NAME/Text
    std::string text; // its text (UTF-8, as the record holds it); the name when it has none
    int order = 0;
    ppd_cptype_t type = PPD_CUSTOM_UNKNOWN;
    // Numbers: the smallest and largest value (points in points); text
    // (passcode, password, string): the shortest and longest length.
    double minimum = 0;
    double maximum = 0;
};

// A custom option of the PPD: its keyword, the text of its custom choice and
// its values in their order.
struct PPDCustomOption {
    std::string keyword;
    std::string text;
    std::vector<PPDCustomParam> params;
};

// Reads the custom option of keyword from ppd into *option (its parameters
// sorted by order, equal orders as the PPD lists them); false, *option
// cleared, when ppd has none or one of a type libcups does not know.
bool ReadPPDCustomOption(ppd_file_t* ppd, const char* keyword, PPDCustomOption* option);

// The PPD's word for a type ("passcode", "int", ...), "unknown" for others.
const char* PPDCustomTypeName(ppd_cptype_t type);
// The type a PPD word names, PPD_CUSTOM_UNKNOWN for any other word.
ppd_cptype_t PPDCustomTypeFromName(const char* name);
// Whether values of the type are secret: passwords and passcodes.
bool IsPPDCustomSecretType(ppd_cptype_t type);
// Whether any value of the option is secret.
bool HasPPDCustomSecret(const PPDCustomOption& option);

// Whether choice gives a custom option its values ("Custom." or "{" first;
// the prefix in any case, as libcups reads it).
bool IsPPDCustomKeyword(const char* choice);

// Points per unit of a suffix libcups reads after a length in points ("" and
// "pt": 1, "in", "ft", "cm", "mm", "m"), without regard to case; 0 for any
// other suffix.
double PPDPointsPerUnit(const char* unit);

// Reads a custom page size keyword "Custom.WIDTHxLENGTH[unit]" (a unit
// PPDPointsPerUnit knows) into points; false, 0 x 0, for any other text or
// a size that is not positive and finite.
bool ParsePPDCustomSizeKeyword(const char* keyword, double* width, double* length);

// What a parameter takes, in words: "a whole number from 1 to 99", "1 to 8
// digits", "4 to 8 characters", "a length from 72 to 612 points", ...
std::string PPDCustomRangeText(const PPDCustomParam& param);

// Checks one value typed for param: false with the reason (naming the range)
// in *error when it is of the wrong kind or out of range. A value never
// appears in the reason.
bool CheckPPDCustomParamValue(const PPDCustomParam& param, const std::string& value, std::string* error);

// Reads the keyword choice given for option ("Custom.VALUE", which the
// option must have one parameter for, or "{NAME=VALUE ...}", quoting as
// cupsParseOptions reads it) into the values by parameter, in option's
// order (*given says which were named), each one checked. False with the
// reason in *error (never a value) for another form, an unknown or repeated
// name, or a value that CheckPPDCustomParamValue refuses.
bool ParsePPDCustomKeyword(const PPDCustomOption& option, const std::string& choice, std::vector<std::string>* values,
                           std::vector<bool>* given, std::string* error);

// The keyword that gives the values (in option's order, those given only):
// "Custom.VALUE" for an option of one parameter whose value holds no space
// or brace, else "{NAME=VALUE ...}", quoted where cupsParseOptions needs it.
std::string MakePPDCustomKeyword(const PPDCustomOption& option, const std::vector<std::string>& values,
                                 const std::vector<bool>& given);

// The keyword with every secret value shown as "••••" followed by its
// length ("••••(4)"); choice itself when it is no custom keyword of option
// or holds no secret, "Custom" when it cannot be read.
std::string MaskPPDCustomKeyword(const PPDCustomOption& option, const std::string& choice);

// The keyword with every secret value taken out: the choice "Custom" when
// no value stays, else the keyword of the values that are not secret. What
// a file or any other output keeps of a custom choice.
std::string StripPPDCustomSecrets(const PPDCustomOption& option, const std::string& choice);

#endif
