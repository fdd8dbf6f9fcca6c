// Reading the texts of a libcups PPD as the file wrote them.

// libcups marks its PPD interface deprecated; ppdFindAttr is needed here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <PPDText/PPDText.h>

#include <cctype>
#include <cstring>

namespace
{

// LanguageEncoding values that libcups 2 converts to UTF-8 itself, apart from
// ISOLatin1, whose conversion leaves Windows-1252 bytes as control characters.
const char* const kConvertedByLibcups[] = {"ISOLatin2", "ISOLatin5", "JIS83-RKSJ", "MacStandard", "WindowsANSI"};

// LanguageVersion words and the encoding each suggests, matched against the
// value with case, spaces, hyphens and underscores ignored.  The first entry
// contained in the value wins, so the traditional forms come before "chinese".
const struct {
    const char* word;
    CFStringEncoding encoding;
} kLanguageEncodings[] = {
    {"korean", kCFStringEncodingDOSKorean},
    {"traditionalchinese", kCFStringEncodingDOSChineseTrad},
    {"chinesetraditional", kCFStringEncodingDOSChineseTrad},
    {"tchinese", kCFStringEncodingDOSChineseTrad},
    {"chinese", kCFStringEncodingGB_18030_2000},
    {"japanese", kCFStringEncodingDOSJapanese},
};

// Longest LanguageVersion value compared; longer ones are cut.
const size_t kLanguageWordSize = 64;

// A new string of length bytes in encoding, or NULL when they are not valid in it.
CFStringRef CreateString(const char* bytes, size_t length, CFStringEncoding encoding)
{
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes),
                                   static_cast<CFIndex>(length), encoding, false);
}

// Recovers into bytes (room for strlen(text) + 1) the file's bytes of a text
// that libcups read as ISO Latin-1 and wrote as UTF-8; false when the text
// holds a character beyond U+00FF.
bool BytesBeforeLatin1Reading(const char* text, char* bytes, size_t size)
{
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
    if (string == NULL)
        return false;
    bool ok = CFStringGetCString(string, bytes, static_cast<CFIndex>(size), kCFStringEncodingISOLatin1) != 0;
    CFRelease(string);
    return ok;
}

// A new string of bytes in the language's encoding.  The Western reading
// never fails: bytes that Windows Latin-1 leaves undefined read as Latin-1.
CFStringRef CreateStringInLanguage(const char* bytes, size_t length, CFStringEncoding language)
{
    CFStringRef string = CreateString(bytes, length, language);
    if (string == NULL && language == kCFStringEncodingWindowsLatin1)
        string = CreateString(bytes, length, kCFStringEncodingISOLatin1);
    return string;
}

// The string of a text whose file bytes are known: Windows Latin-1 when the
// file declares ISO Latin-1, else UTF-8 when valid, else the language's.
CFStringRef CreateStringFromFileBytes(const st_PPDTextSource* source, const char* bytes, size_t length)
{
    if (source->form == kPPDTextFromLatin1 && source->declared)
        return CreateStringInLanguage(bytes, length, kCFStringEncodingWindowsLatin1);
    CFStringRef string = CreateString(bytes, length, kCFStringEncodingUTF8);
    if (string != NULL)
        return string;
    return CreateStringInLanguage(bytes, length, source->language);
}

} // namespace

// The encoding a LanguageVersion suggests (see the header).
CFStringEncoding GetPPDLanguageEncoding(const char* languageVersion)
{
    if (languageVersion == NULL)
        return kCFStringEncodingWindowsLatin1;
    char word[kLanguageWordSize];
    size_t length = 0;
    for (const char* c = languageVersion; *c != '\0' && length + 1 < sizeof(word); c++) {
        if (*c == ' ' || *c == '-' || *c == '_')
            continue;
        word[length++] = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    }
    word[length] = '\0';
    for (const auto& entry : kLanguageEncodings) {
        if (strstr(word, entry.word) != NULL)
            return entry.encoding;
    }
    return kCFStringEncodingWindowsLatin1;
}

// Writes how libcups has handed out the PPD's texts (see the header).
void GetPPDTextSource(ppd_file_t* ppd, st_PPDTextSource* source)
{
    if (source == NULL)
        return;
    source->form = kPPDTextFromLatin1;
    source->declared = false;
    source->language = GetPPDLanguageEncoding(ppd != NULL ? ppd->lang_version : NULL);
    source->translated = false;
    if (ppd == NULL)
        return;
    for (int a = 0; a < ppd->num_attrs && ppd->attrs != NULL && !source->translated; a++)
        source->translated = ppd->attrs[a] != NULL && strchr(ppd->attrs[a]->name, '.') != NULL;

    // libcups reports every declared encoding as "UTF-8" in lang_encoding;
    // the attribute keeps the value the file states.
    ppd_attr_t* declared = ppdFindAttr(ppd, "LanguageEncoding", NULL);
    if (declared == NULL || declared->value == NULL)
        return;
    source->declared = true;
    if (strcmp(declared->value, "ISOLatin1") == 0)
        return;
    source->form = kPPDTextAsInFile;
    for (const char* name : kConvertedByLibcups) {
        if (strcmp(declared->value, name) == 0)
            source->form = kPPDTextConverted;
    }
}

// A new string of one PPD text (see the header).
CFStringRef CreateStringFromPPDText(const st_PPDTextSource* source, const char* text)
{
    if (source == NULL || text == NULL || text[0] == '\0')
        return NULL;
    size_t length = strlen(text);
    if (source->form != kPPDTextFromLatin1)
        return CreateStringFromFileBytes(source, text, length);

    // Undo libcups's Latin-1 reading first; a text it did not come from
    // stays as libcups gave it.
    char* bytes = new char[length + 1];
    CFStringRef string = NULL;
    if (BytesBeforeLatin1Reading(text, bytes, length + 1))
        string = CreateStringFromFileBytes(source, bytes, strlen(bytes));
    else
        string = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
    delete[] bytes;
    return string;
}
