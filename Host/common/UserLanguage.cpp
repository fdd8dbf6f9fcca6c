// The user's language, from the command line or the environment.
#include "UserLanguage.h"

#include <PPDText/PPDText.h>
#include <PlatformDriving/PlatformDriving.h>

#include <cstdlib>

// The user's language, from given or the environment (see DecideUserLanguage).
static std::string UserLanguage(const std::string& given)
{
    // libcups (cupsLangGet) takes the first of these that is set, even when
    // empty, and reads an empty one as the C locale.
    const char* text = given.empty() ? nullptr : given.c_str();
    for (const char* variable : {"LC_MESSAGES", "LC_ALL", "LANG"}) {
        if (text == nullptr)
            text = std::getenv(variable);
    }
    char name[kPPDLanguageNameSize];
    if (text == nullptr || !GetPPDLanguageName(text, name, sizeof name))
        return "en";
    return name;
}

// Decides the user's language once (see the header).
bool DecideUserLanguage(const std::string& given, std::string* language)
{
    if (language == nullptr)
        return false;
    char name[kPPDLanguageNameSize];
    if (!given.empty() && !GetPPDLanguageName(given.c_str(), name, sizeof name))
        return false;
    *language = UserLanguage(given);
    return true;
}

// Hands the platform the user's languages (see the header).
void SetPlatformLanguage(const std::string& language, bool fromCommandLine)
{
    if (fromCommandLine && !language.empty()) {
        setenv("LC_MESSAGES", language.c_str(), 1);
        setenv("LC_ALL", language.c_str(), 1);
    }
    const char* languages[] = {language.c_str(), "en"};
    PDSetPreferredLanguages(languages, language.empty() ? 0 : 2);
}
