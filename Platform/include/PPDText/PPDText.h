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
} st_PPDTextSource;

// Writes into *source how libcups has handed out the texts of ppd (a null ppd
// reads as a file without LanguageEncoding in a Western language).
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

#endif
