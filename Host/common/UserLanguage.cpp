// The user's language, from the command line or the environment.
#include "UserLanguage.h"

#include <PPDText/PPDText.h>
#include <PlatformDriving/PlatformDriving.h>

#include <cstdlib>

// The user's language (see the header).
std::string UserLanguage(const std::string& given)
{
    const char* text = given.empty() ? nullptr : given.c_str();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (text != nullptr)
            break;
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            text = value;
    }
    char name[kPPDLanguageNameSize];
    if (text == nullptr || !GetPPDLanguageName(text, name, sizeof name))
        return "en";
    return name;
}

// Hands the platform the user's languages (see the header).
void SetPlatformLanguage(const std::string& language, bool fromCommandLine)
{
    if (fromCommandLine && !language.empty())
        setenv("LC_ALL", language.c_str(), 1);
    const char* languages[] = {language.c_str(), "en"};
    PDSetPreferredLanguages(languages, language.empty() ? 0 : 2);
}
