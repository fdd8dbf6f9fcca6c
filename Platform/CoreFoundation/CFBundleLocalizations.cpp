/* Which of a bundle's localizations (its Resources/<name>.lproj folders) the
 * user reads: the preferred languages in order, English when none matches. */
#include "CoreFoundation/CFBundlePrivate.h"

#include <PlatformDriving/PlatformDriving.h>

#include <sys/stat.h>

#include <cctype>

namespace
{

/* The folder names the bundles of this system give their languages. */
const struct {
    const char* language;
    const char* folder;
} kLanguageFolders[] = {{"en", "English"}, {"fr", "French"},  {"de", "German"}, {"ja", "Japanese"},
                        {"it", "Italian"}, {"es", "Spanish"}, {"nl", "Dutch"}};

/* The user's preferred languages, most wanted first. */
std::vector<std::string>& PreferredLanguages()
{
    static std::vector<std::string> languages;
    return languages;
}

/* True for a language name of letters, with an optional '_' or '-' and a
 * region of letters or digits: nothing in it can leave a folder. */
bool IsLanguageName(const std::string& text)
{
    if (text.empty() || text.size() > 15 || !isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    }
    return true;
}

/* True when Resources/<folder>.lproj is a directory of the bundle at path. */
bool HasLocalization(const std::string& path, const std::string& folder)
{
    struct stat info;
    std::string candidate = path + "/Contents/Resources/" + folder + ".lproj";
    return stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/* The bundle's folder for language ("fr_CA": fr_CA.lproj, else fr.lproj,
 * else French.lproj), or "" when it has none. */
std::string FolderForLanguage(const std::string& path, const std::string& language)
{
    std::string base = language.substr(0, language.find_first_of("_-"));
    std::vector<std::string> names = {language, base};
    for (const auto& entry : kLanguageFolders) {
        if (base == entry.language)
            names.push_back(entry.folder);
    }
    for (const std::string& name : names) {
        if (HasLocalization(path, name))
            return name;
    }
    return std::string();
}

} // namespace

/* Records the user's preferred languages (see PlatformDriving.h). */
void PDSetPreferredLanguages(const char* const* languages, int count)
{
    std::vector<std::string>& preferred = PreferredLanguages();
    preferred.clear();
    for (int i = 0; languages != nullptr && i < count; i++) {
        if (languages[i] != nullptr && IsLanguageName(languages[i]))
            preferred.push_back(languages[i]);
    }
}

/* The bundle's localization folders to read, best first (see the header). */
std::vector<std::string> cfBundleLocalizations(const std::string& path)
{
    std::vector<std::string> folders;
    for (const std::string& language : PreferredLanguages()) {
        std::string folder = FolderForLanguage(path, language);
        if (!folder.empty()) {
            folders.push_back(folder);
            break;
        }
    }
    if (folders.empty() || folders.front() != "English")
        folders.push_back("English");
    return folders;
}
