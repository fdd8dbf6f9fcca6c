// Loading pde-page-text.so and measuring through it (PageText.h).
#include "PageText.h"

#include "HostFiles.h"
#include "text/PageTextModule.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#ifndef PANE_PAGE_TEXT_MODULE
#define PANE_PAGE_TEXT_MODULE ""
#endif

namespace
{

const char kModuleName[] = "pde-page-text.so";

// FreeType's faces serve one caller at a time.
std::mutex& MeasureLock()
{
    static std::mutex lock;
    return lock;
}

// Texts measured before, by style: a bundle measures the same choice texts
// ("On", "Off", "Letter") in many options, and a corpus run in many PPDs.
// Held under MeasureLock; emptied when full.
enum { kRememberedWidths = 16384 };
std::unordered_map<std::string, double>& RememberedWidths(PageTextStyle style)
{
    static std::unordered_map<std::string, double> widths[4];
    return widths[static_cast<int>(style) & 3];
}

// The module's table: beside the running program, else where the build put
// it (for the test programs, which live in a folder of their own). Null with
// the reason in *error.
const PanePageTextTable* LoadTable(std::string* error)
{
    std::vector<std::string> places;
    std::string folder = RunningProgramFolder();
    if (!folder.empty())
        places.push_back(folder + "/" + kModuleName);
    if (PANE_PAGE_TEXT_MODULE[0] != '\0')
        places.push_back(PANE_PAGE_TEXT_MODULE);
    std::string reasons;
    for (const std::string& path : places) {
        // Kept for the process: the fonts opened from it live in it.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            reasons += (reasons.empty() ? "" : "; ") + std::string(why != nullptr ? why : path + ": dlopen failed");
            continue;
        }
        using Entry = const PanePageTextTable* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, PANE_PAGE_TEXT_ENTRY));
        const PanePageTextTable* table = entry != nullptr ? entry() : nullptr;
        if (table != nullptr && table->version == PANE_PAGE_TEXT_VERSION)
            return table;
        reasons += (reasons.empty() ? "" : "; ") + path + " is not the page text module of this build";
        dlclose(module);
    }
    *error = "cannot load the page's text measure " + std::string(kModuleName) + ": " +
             (reasons.empty() ? std::string("no place to look for it") : reasons);
    return nullptr;
}

// The process's page fonts, once opened; kept for the process (the fonts
// inside are closed at its exit).
PageText* sharedText = nullptr;

} // namespace

// The process's page fonts (see the header).
const PageText* PageText::Shared(std::string* error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        const PanePageTextTable* table = LoadTable(&failure);
        if (table == nullptr)
            return;
        char reason[512] = "";
        PanePageTextFonts* fonts = table->open(kPageFontFamily, kPageFontPixels, reason, sizeof reason);
        if (fonts == nullptr) {
            failure = std::string("the page's font: ") + reason + " (tools/setup.sh installs it)";
            return;
        }
        sharedText = new PageText(table, fonts);
        // The lock is made first, so that it outlives the exit's closing.
        MeasureLock();
        std::atexit(&PageText::CloseShared);
    });
    if (sharedText == nullptr && error != nullptr)
        *error = failure;
    return sharedText;
}

// Closes the shared fonts at the exit (see the header).
void PageText::CloseShared()
{
    std::lock_guard<std::mutex> hold(MeasureLock());
    if (sharedText == nullptr || sharedText->fonts_ == nullptr)
        return;
    sharedText->table_->close(sharedText->fonts_);
    sharedText->fonts_ = nullptr;
}

// The text's width in a style (see the header).
double PageText::Width(const std::string& text, PageTextStyle style) const
{
    std::lock_guard<std::mutex> hold(MeasureLock());
    std::unordered_map<std::string, double>& remembered = RememberedWidths(style);
    auto known = remembered.find(text);
    if (known != remembered.end())
        return known->second;
    if (fonts_ == nullptr)
        return -1; // closed at the exit
    double width = table_->width(fonts_, text.data(), text.size(), static_cast<int>(style));
    if (remembered.size() >= kRememberedWidths)
        remembered.clear();
    remembered.emplace(text, width);
    return width;
}

// The wider of regular and bold italic (see the header).
double PageText::WidestWidth(const std::string& text) const
{
    return std::max(Width(text, PageTextStyle::kRegular), Width(text, PageTextStyle::kBoldItalic));
}

// The style's face file (see the header).
std::string PageText::FaceFile(PageTextStyle style) const
{
    char path[4096];
    std::lock_guard<std::mutex> hold(MeasureLock());
    if (fonts_ == nullptr)
        return std::string(); // closed at the exit
    return table_->faceFile(fonts_, static_cast<int>(style), path, sizeof path) ? std::string(path) : std::string();
}
