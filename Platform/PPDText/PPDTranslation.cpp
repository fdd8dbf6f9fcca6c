// Finding a PPD's translations of its texts for a language, as libcups's
// ppdLocalize finds them, and writing them into the libcups record.

// libcups marks its PPD interface deprecated; ppdFindAttr is needed here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <PPDText/PPDText.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Room for "ll_CC.Keyword": a PPD keyword has at most 40 bytes.
const size_t kAttributeNameSize = 64;

// The region libcups tries first for a language named without one
// (ppd_ll_CC in ppd-localize.c), so that e.g. "zh" finds "zh_CN" before "zh".
const struct {
    const char* language;
    const char* withRegion;
} kPrimaryRegions[] = {{"cs", "cs_CZ"}, {"en", "en_US"}, {"ja", "ja_JP"}, {"sv", "sv_SE"}, {"zh", "zh_CN"}};

// Other names libcups also tries for a language (_ppdLocalizedAttr): "jp"
// for Japanese, as old PPDs tagged it, and Norwegian Bokmål as "no" or "nb".
const struct {
    const char* language;
    const char* alias;
} kLanguageAliases[] = {{"ja", "jp"}, {"nb", "no"}, {"no", "nb"}};

// The attribute "prefix.keyword spec" when it has a text, else NULL.
ppd_attr_t* FindTextAttribute(ppd_file_t* ppd, const char* prefix, const char* keyword, const char* spec)
{
    char name[kAttributeNameSize];
    int written = std::snprintf(name, sizeof(name), "%s.%s", prefix, keyword);
    if (written < 0 || static_cast<size_t>(written) >= sizeof(name))
        return NULL;
    ppd_attr_t* attr = ppdFindAttr(ppd, name, spec);
    return attr != NULL && attr->text[0] != '\0' ? attr : NULL;
}

// The translation attribute of (keyword, spec) for language: with its region,
// then libcups's primary region for a bare language, then the language alone
// and its aliases.  NULL when the PPD has none.
ppd_attr_t* FindTranslation(ppd_file_t* ppd, const std::string& language, const char* keyword, const char* spec)
{
    std::string base = language.substr(0, language.find('_'));
    std::vector<std::string> prefixes = {language};
    for (const auto& entry : kPrimaryRegions) {
        if (language == entry.language)
            prefixes.push_back(entry.withRegion);
    }
    if (base != language)
        prefixes.push_back(base);
    for (const auto& entry : kLanguageAliases) {
        if (base == entry.language)
            prefixes.push_back(entry.alias);
    }
    for (const std::string& prefix : prefixes) {
        if (ppd_attr_t* attr = FindTextAttribute(ppd, prefix.c_str(), keyword, spec))
            return attr;
    }
    return NULL;
}

// The length of text without a UTF-8 sequence that is cut short at its end
// (the whole length when it ends in a complete character or is not UTF-8).
size_t WholeUTF8Length(const std::string& text)
{
    size_t start = text.size();
    while (start > 0 && start + 4 > text.size() && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return text.size();
    unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t have = text.size() - (start - 1);
    return lead >= 0xC0 && have < needed ? start - 1 : text.size();
}

// The text a translation was meant to show when it is UTF-8 encoded twice
// (its UTF-8 read as ISO Latin-1 and written as UTF-8 again, as some vendor
// tools wrote their Japanese): a new string of what the inner UTF-8 says, or
// NULL when string holds a character beyond U+00FF, no character beyond
// U+007F, or bytes that are not UTF-8 once read back as Latin-1.  Text that
// is really Latin-1 almost never reads as UTF-8 so.
CFStringRef CreateStringUndoingDoubleUTF8(CFStringRef string)
{
    CFIndex length = CFStringGetLength(string);
    bool beyondASCII = false;
    for (CFIndex i = 0; i < length; i++) {
        UniChar c = CFStringGetCharacterAtIndex(string, i);
        if (c > 0xFF)
            return NULL;
        beyondASCII = beyondASCII || c > 0x7F;
    }
    if (!beyondASCII)
        return NULL;
    std::vector<char> bytes(static_cast<size_t>(length) + 1, '\0');
    if (!CFStringGetCString(string, bytes.data(), length + 1, kCFStringEncodingISOLatin1))
        return NULL;
    return CFStringCreateWithCString(kCFAllocatorDefault, bytes.data(), kCFStringEncodingUTF8);
}

// Writes string into buffer (size bytes) as UTF-8, cut before a character that
// would not fit whole.  False, buffer untouched, when it cannot be converted.
bool WriteUTF8(CFStringRef string, char* buffer, size_t size)
{
    CFIndex most = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::string text(static_cast<size_t>(most > 0 ? most : 1), '\0');
    if (!CFStringGetCString(string, &text[0], most, kCFStringEncodingUTF8))
        return false;
    text.resize(strlen(text.c_str()));
    size_t end = text.size();
    if (end >= size) {
        end = size - 1;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    memcpy(buffer, text.data(), end);
    buffer[end] = '\0';
    return true;
}

// Replaces text (a record buffer of size bytes) by what language shows for
// (keyword, spec); answers 1 when a translation changed it, else 0.
int LocalizeText(ppd_file_t* ppd, const st_PPDTextSource* source, const char* language, const char* keyword,
                 const char* spec, char* text, size_t size)
{
    if (keyword == NULL || keyword[0] == '\0')
        return 0;
    std::string before = text;
    CFStringRef string = CreateStringFromPPDTranslation(ppd, source, language, keyword, spec, text);
    CFStringRef main = CreateStringFromPPDText(source, before.c_str());
    // A text already shown (a record localized before) counts as unchanged.
    std::vector<char> written(size, '\0');
    bool translated = string != NULL && (main == NULL || CFStringCompare(string, main, 0) != kCFCompareEqualTo) &&
                      WriteUTF8(string, written.data(), size) && before != written.data();
    if (translated)
        memcpy(text, written.data(), size);
    if (string != NULL)
        CFRelease(string);
    if (main != NULL)
        CFRelease(main);
    return translated ? 1 : 0;
}

// Localizes the options of one group or subgroup; answers how many texts
// came from translations.
int LocalizeOptions(ppd_file_t* ppd, const st_PPDTextSource* source, const char* language, ppd_group_t* group)
{
    int count = 0;
    for (int o = 0; o < group->num_options && group->options != NULL; o++) {
        ppd_option_t* option = &group->options[o];
        count += LocalizeText(ppd, source, language, option->keyword, NULL, option->text, sizeof(option->text));
        for (int c = 0; c < option->num_choices && option->choices != NULL; c++) {
            ppd_choice_t* choice = &option->choices[c];
            count += LocalizeText(ppd, source, language, option->keyword, choice->choice, choice->text,
                                  sizeof(choice->text));
        }
    }
    return count;
}

// Localizes the custom options: the text of each one's custom choice from
// "ll.CustomKEY True", each value's from "ll.ParamCustomKEY NAME"; answers
// how many texts came from translations.
int LocalizeCustomOptions(ppd_file_t* ppd, const st_PPDTextSource* source, const char* language)
{
    int count = 0;
    for (ppd_coption_t* custom = (ppd_coption_t*)cupsArrayFirst(ppd->coptions); custom != NULL;
         custom = (ppd_coption_t*)cupsArrayNext(ppd->coptions)) {
        std::string keyword = std::string("Custom") + custom->keyword;
        ppd_choice_t* choice = custom->option != NULL ? ppdFindChoice(custom->option, "Custom") : NULL;
        if (choice != NULL)
            count += LocalizeText(ppd, source, language, keyword.c_str(), "True", choice->text, sizeof(choice->text));
        std::string paramKeyword = "Param" + keyword;
        for (ppd_cparam_t* param = (ppd_cparam_t*)cupsArrayFirst(custom->params); param != NULL;
             param = (ppd_cparam_t*)cupsArrayNext(custom->params))
            count += LocalizeText(ppd, source, language, paramKeyword.c_str(), param->name, param->text,
                                  sizeof(param->text));
    }
    return count;
}

} // namespace

// Reads a language name (see the header).
Boolean GetPPDLanguageName(const char* text, char* name, size_t size)
{
    if (name == NULL || size == 0)
        return false;
    name[0] = '\0';
    if (text == NULL)
        return false;
    // The locale's encoding and modifier ("fr_FR.UTF-8@euro") say nothing of the language.
    std::string given(text, strcspn(text, ".@"));
    if (given == "C" || given == "POSIX")
        given = "en";

    size_t letters = 0;
    while (letters < given.size() && isalpha(static_cast<unsigned char>(given[letters])))
        letters++;
    if (letters < 2 || letters > 3)
        return false;
    std::string language;
    for (size_t i = 0; i < letters; i++)
        language += static_cast<char>(tolower(static_cast<unsigned char>(given[i])));
    if (letters < given.size()) {
        std::string region = given.substr(letters + 1);
        bool separated = given[letters] == '_' || given[letters] == '-';
        bool alphaRegion = region.size() == 2 && isalpha(static_cast<unsigned char>(region[0])) &&
                           isalpha(static_cast<unsigned char>(region[1]));
        bool digitRegion = region.size() == 3 && region.find_first_not_of("0123456789") == std::string::npos;
        if (!separated || (!alphaRegion && !digitRegion))
            return false;
        language += '_';
        for (char c : region)
            language += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    if (language.size() >= size)
        return false;
    memcpy(name, language.c_str(), language.size() + 1);
    return true;
}

// A new string of a text in a language (see the header).
CFStringRef CreateStringFromPPDTranslation(ppd_file_t* ppd, const st_PPDTextSource* source, const char* language,
                                           const char* keyword, const char* spec, const char* mainText)
{
    if (source == NULL)
        return NULL;
    char name[kPPDLanguageNameSize];
    // Every lookup below is of an attribute named "prefix.keyword".
    if (ppd == NULL || keyword == NULL || !source->translated || !GetPPDLanguageName(language, name, sizeof(name)))
        return CreateStringFromPPDText(source, mainText);

    // An option's or group's text is "ll.Translation keyword", a choice's "ll.keyword choice".
    const char* attrKeyword = spec != NULL ? keyword : "Translation";
    const char* attrSpec = spec != NULL ? spec : keyword;
    ppd_attr_t* attr = FindTranslation(ppd, name, attrKeyword, attrSpec);
    // The "C" texts are English: an English reader takes them before the
    // PPD's own (as libcups in the C locale does), others only in place of a
    // keyword.
    bool mainIsKeyword = mainText == NULL || mainText[0] == '\0' || strcmp(mainText, attrSpec) == 0;
    bool english = strncmp(name, "en", 2) == 0 && (name[2] == '\0' || name[2] == '_');
    if (attr == NULL && (mainIsKeyword || english))
        attr = FindTextAttribute(ppd, "C", attrKeyword, attrSpec);
    if (attr == NULL && mainIsKeyword)
        attr = FindTextAttribute(ppd, "en", attrKeyword, attrSpec);
    if (attr == NULL)
        return CreateStringFromPPDText(source, mainText);

    // Translations are the file's bytes: UTF-8 in the PPDs that carry
    // several languages (some of them encoded twice), else in the
    // language's encoding.  libcups cuts a
    // long one to its text buffer, perhaps inside a UTF-8 character: that
    // character is left out.
    std::string text = attr->text;
    text.resize(WholeUTF8Length(text));
    CFStringRef string = text.empty()
                             ? NULL
                             : CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                                       static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
    if (string != NULL) {
        // A translation encoded twice shows what it was meant to say.
        CFStringRef meant = CreateStringUndoingDoubleUTF8(string);
        if (meant == NULL)
            return string;
        CFRelease(string);
        return meant;
    }
    st_PPDTextSource asInFile = *source;
    asInFile.form = kPPDTextAsInFile;
    asInFile.declared = false;
    return CreateStringFromPPDText(&asInFile, attr->text);
}

// Rewrites the record's texts for a language (see the header).
int LocalizePPDTexts(ppd_file_t* ppd, const char* language)
{
    char name[kPPDLanguageNameSize];
    if (ppd == NULL || !GetPPDLanguageName(language, name, sizeof(name)))
        return -1;
    st_PPDTextSource source;
    GetPPDTextSource(ppd, &source);
    // A PPD without translation attributes has no text to localize.
    if (!source.translated)
        return 0;
    int count = 0;
    for (int g = 0; g < ppd->num_groups && ppd->groups != NULL; g++) {
        ppd_group_t* group = &ppd->groups[g];
        count += LocalizeText(ppd, &source, name, group->name, NULL, group->text, sizeof(group->text));
        count += LocalizeOptions(ppd, &source, name, group);
        for (int s = 0; s < group->num_subgroups && group->subgroups != NULL; s++) {
            ppd_group_t* subgroup = &group->subgroups[s];
            count += LocalizeText(ppd, &source, name, subgroup->name, NULL, subgroup->text, sizeof(subgroup->text));
            count += LocalizeOptions(ppd, &source, name, subgroup);
        }
    }
    return count + LocalizeCustomOptions(ppd, &source, name);
}
