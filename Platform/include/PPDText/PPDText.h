// Reading the human-readable texts (translation strings) of a PPD that libcups
// has opened.  libcups converts the texts to UTF-8 only for the encodings it
// knows: a PPD without LanguageEncoding is read as ISO Latin-1, one declaring
// None, UTF-8 or a name libcups does not know keeps its bytes as they are.
// These functions undo what that leaves wrong, so that Korean, Chinese and
// Windows-1252 texts read as written.
//
// The option model, the compiled-PPD library and the host all read PPD texts
// through this one module, so that every one of them shows the same text.
#ifndef PPDTEXT_H
#define PPDTEXT_H

#include <CoreFoundation/CoreFoundation.h>
#include <cups/ppd.h>

// How libcups has handed out a PPD's texts.
enum {
    kPPDTextConverted = 0,  // converted to UTF-8 from an encoding libcups knows
    kPPDTextFromLatin1 = 1, // read as ISO Latin-1 (declared so, or no LanguageEncoding)
    kPPDTextAsInFile = 2    // the file's own bytes (None, UTF-8 or an unknown name)
};

// What decides how one PPD's texts are read.
typedef struct ppd_text_source {
    int form;                  // kPPDTextConverted, kPPDTextFromLatin1 or kPPDTextAsInFile
    Boolean declared;          // the PPD states a LanguageEncoding
    CFStringEncoding language; // the encoding its LanguageVersion suggests
    Boolean translated;        // an attribute is named "prefix.keyword", as every translation is
} st_PPDTextSource;

// Writes into *source how libcups has handed out the texts of ppd (a null ppd
// reads as a file without LanguageEncoding in a Western language, and without
// translations).  It reads every attribute's name: a caller reading many
// texts of one PPD fills a source once.
void GetPPDTextSource(ppd_file_t* ppd, st_PPDTextSource* source);

// The encoding the texts of a PPD in the language named by LanguageVersion
// are most likely written in when the file does not say: EUC-KR (code page
// 949) for Korean, GB 18030 for (Simplified) Chinese, Big5 (code page 950)
// for Traditional Chinese, Shift-JIS (code page 932) for Japanese, and
// Windows Latin-1 for every other language or none.
CFStringEncoding GetPPDLanguageEncoding(const char* languageVersion);

// A new string of one PPD text, read as libcups handed it out: UTF-8 when the
// bytes are valid UTF-8 (and were not read as Latin-1 against a declaration),
// Windows Latin-1 for a PPD declaring ISO Latin-1, and otherwise the encoding
// of the PPD's language.  NULL for a null or empty text and for bytes that no
// rule decodes; the caller then shows the keyword.
CFStringRef CreateStringFromPPDText(const st_PPDTextSource* source, const char* text);

// ---- Translations ------------------------------------------------------------
//
// A PPD with *cupsLanguages carries its texts in other languages as
// attributes: "*fr.Translation InputSlot/Source du papier" for an option or
// group, "*fr.InputSlot Upper/Bac supérieur" for a choice.  They are looked up
// as libcups's ppdLocalize looks them up, for a language named here rather
// than the process's locale.

// Room for a language name as GetPPDLanguageName writes it ("ll_CC", "lll_DDD").
#define kPPDLanguageNameSize 16

// Reads a language as a user or the environment names it ("fr", "fr_CA",
// "fr-ca", "fr_CA.UTF-8@euro", "C", "POSIX") into name as "ll" or "ll_CC"
// (the language in lower case, the region in upper case); "C" and "POSIX"
// read as "en".  False, and name empty, for anything else: only two or three
// letters, then optionally two letters or three digits, make a language.
Boolean GetPPDLanguageName(const char* text, char* name, size_t size);

// A new string of the text shown for keyword (an option or group; spec NULL)
// or for choice spec of option keyword, in language ("ll" or "ll_CC"): the
// PPD's translation for the language with its region, else for the language
// alone, else the PPD's own text mainText as CreateStringFromPPDText reads it.
// The "C" translation (CUPS's English texts in the PPDs it writes for
// driverless printers) comes before mainText for English, and for every
// language when mainText is empty or only repeats the keyword, followed there
// by the "en" translation.  A translation is read as UTF-8 when valid, else in the PPD
// language's encoding.  NULL when nothing gives a text; the caller then shows
// the keyword.
CFStringRef CreateStringFromPPDTranslation(ppd_file_t* ppd, const st_PPDTextSource* source, const char* language,
                                           const char* keyword, const char* spec, const char* mainText);

// Rewrites in place the texts of ppd's groups, subgroups, options and choices
// with those CreateStringFromPPDTranslation gives for language, as UTF-8 cut
// to their buffers without splitting a character.  Texts it gives nothing for
// stay.  Answers how many texts a translation changed, -1 for a null ppd
// or a language GetPPDLanguageName refuses.
int LocalizePPDTexts(ppd_file_t* ppd, const char* language);

#endif
