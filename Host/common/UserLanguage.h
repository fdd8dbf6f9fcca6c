// The user's language: which of a PPD's translations the pane shows and
// which of the bundle's string tables it reads. A program decides it once,
// when it reads its command line, and hands the one value down.
#ifndef HOST_USERLANGUAGE_H
#define HOST_USERLANGUAGE_H

#include <string>

// Decides the user's language, "ll" or "ll_CC": given (a --language value)
// when not empty, else the environment's locale as libcups reads it (and so
// keeps that language's translations of a PPD): the first of LC_MESSAGES,
// LC_ALL and LANG that is set. "C", "POSIX", an empty value, no locale at
// all and a locale that names no language read as "en". False, with
// *language untouched, when given is not empty and names no language.
bool DecideUserLanguage(const std::string& given, std::string* language);

// Makes language the process's: tells the platform the user's preferred
// languages (the one language, then English), as the system's language
// preference does, so that bundles read their strings in it; and, when the
// command line named it (fromCommandLine), sets LC_MESSAGES and LC_ALL to it before libcups
// first reads the locale, since ppdOpen2 keeps only the translations of the
// language cupsLangDefault answers (and the "C" ones).
void SetPlatformLanguage(const std::string& language, bool fromCommandLine);

#endif
