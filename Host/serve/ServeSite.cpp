// The site of a run of pde-host serve: its token and the page's files, read
// into memory at the start so that no request reaches the file system.
#include "ServePrivate.h"

#include "HostFiles.h"
#include "PageText.h"

#include <sys/random.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace
{

// The files of the page, by the name under the token; nothing else is served.
const struct {
    const char* name; // "" is the page itself
    const char* file;
    const char* type;
} kPageFiles[] = {
    {"", "index.html", "text/html; charset=utf-8"},
    {"texts.js", "texts.js", "text/javascript; charset=utf-8"},
    {"texts.json", "texts.json", "application/json; charset=utf-8"},
    {"app.js", "app.js", "text/javascript; charset=utf-8"},
    {"setup.js", "setup.js", "text/javascript; charset=utf-8"},
    {"printers.js", "printers.js", "text/javascript; charset=utf-8"},
    {"job.js", "job.js", "text/javascript; charset=utf-8"},
    {"custom.js", "custom.js", "text/javascript; charset=utf-8"},
    {"messages.js", "messages.js", "text/javascript; charset=utf-8"},
    {"tabs.js", "tabs.js", "text/javascript; charset=utf-8"},
    {"conflicts.js", "conflicts.js", "text/javascript; charset=utf-8"},
    {"document.js", "document.js", "text/javascript; charset=utf-8"},
    {"preview.js", "preview.js", "text/javascript; charset=utf-8"},
    {"presets.js", "presets.js", "text/javascript; charset=utf-8"},
    {"layout.js", "layout.js", "text/javascript; charset=utf-8"},
    {"style.css", "style.css", "text/css; charset=utf-8"},
    {"caution.svg", "caution.svg", "image/svg+xml"},
};

enum { kTokenBytes = 16 };

// Gives the page the user's language ("fr_CA" as "fr-CA") in place of the
// lang its file states, so the browser reads its texts as that language.
void SetPageLanguage(const std::string& language, std::string* page)
{
    const std::string stated = "<html lang=\"en\">";
    size_t at = page->find(stated);
    if (language.empty() || at == std::string::npos)
        return;
    std::string tag = language;
    for (char& c : tag) {
        if (c == '_')
            c = '-';
    }
    page->replace(at, stated.size(), "<html lang=\"" + tag + "\">");
}

// The page's font faces as served files ("fonts/<file name>") and the style
// sheet fonts.css that names them as the family "Pane Text", the family the
// bundles' rows were measured in. Without the fonts, fonts.css names none and
// the page falls back on the browser's own copy of the family.
void LoadFontAssets(std::map<std::string, ServeAsset>* assets)
{
    static const struct {
        PageTextStyle style;
        const char* weight;
        const char* slant;
    } kFaces[] = {{PageTextStyle::kRegular, "normal", "normal"},
                  {PageTextStyle::kBold, "bold", "normal"},
                  {PageTextStyle::kItalic, "normal", "italic"},
                  {PageTextStyle::kBoldItalic, "bold", "italic"}};
    ServeAsset sheet;
    sheet.type = "text/css; charset=utf-8";
    sheet.body = "/* The page's font, served with the page: the faces the rows were measured in. */\n";
    std::string reason;
    const PageText* page = PageText::Shared(&reason);
    for (const auto& face : kFaces) {
        std::string file = page != nullptr ? page->FaceFile(face.style) : std::string();
        ServeAsset font;
        if (file.empty() || !ReadWholeFile(file, kPDFileFont, &font.body, &reason))
            continue;
        std::string name = "fonts/" + std::filesystem::path(file).filename().string();
        font.type = name.size() > 4 && name.compare(name.size() - 4, 4, ".otf") == 0 ? "font/otf" : "font/ttf";
        (*assets)[name] = font;
        sheet.body += "@font-face { font-family: \"Pane Text\"; src: url(\"" + name +
                      "\"); font-weight: " + face.weight + "; font-style: " + face.slant + "; }\n";
    }
    (*assets)["fonts.css"] = sheet;
}

// Loads the page's files, its fonts and the bundle's logo image into memory.
bool LoadAssets(const WebServeRequest& request, std::map<std::string, ServeAsset>* assets, std::string* error)
{
    for (const auto& file : kPageFiles) {
        ServeAsset asset;
        std::string path = request.assetsDir + "/" + file.file;
        std::string reason;
        if (!ReadWholeFile(path, kPDFileWebAsset, &asset.body, &reason)) {
            *error = "cannot serve the page: " + reason;
            return false;
        }
        asset.type = file.type;
        if (file.name[0] == '\0')
            SetPageLanguage(request.language, &asset.body);
        (*assets)[file.name] = asset;
    }
    LoadFontAssets(assets);
    CFURLRef logoURL = request.bundle != nullptr
                           ? CFBundleCopyResourceURL(request.bundle, CFSTR("VQLG"), CFSTR("png"), nullptr)
                           : nullptr;
    // The page goes without a logo that cannot be read, as the pane does.
    if (logoURL != nullptr) {
        char path[4096];
        ServeAsset logo;
        std::string reason;
        if (CFURLGetFileSystemRepresentation(logoURL, true, reinterpret_cast<UInt8*>(path), sizeof path) &&
            ReadWholeFile(path, kPDFileImage, &logo.body, &reason)) {
            logo.type = "image/png";
            (*assets)["logo.png"] = logo;
        }
        CFRelease(logoURL);
    }
    return true;
}

// A fresh token of random bytes in hex; false when the system gives none.
bool MakeToken(std::string* token)
{
    unsigned char bytes[kTokenBytes];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return false;
    static const char digits[] = "0123456789abcdef";
    token->clear();
    for (unsigned char byte : bytes) {
        token->push_back(digits[byte >> 4]);
        token->push_back(digits[byte & 15]);
    }
    return true;
}

} // namespace

// The run's site (see ServePrivate.h).
bool MakeSite(const WebServeRequest& request, ServeSite* site, std::string* error)
{
    std::string token;
    if (!LoadAssets(request, &site->assets, error))
        return false;
    if (!MakeToken(&token)) {
        *error = "no random bytes for the run's token";
        return false;
    }
    site->prefix = "/" + token + "/";
    site->bodyLimit = request.bodyLimit;
    return true;
}
