// pde-page-text.so: texts measured as the page draws them. fontconfig finds
// the page's family and, for each style, the fonts a browser on this machine
// falls back on; FreeType loads them at the page's size with the light
// hinting the page's text gets, and HarfBuzz shapes each run of characters
// one font covers (kerning and ligatures as drawn).
#include "PageTextModule.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One font of a style's fallbacks, opened when a character first needs it.
struct PageFont {
    std::string file;
    int index = 0;
    FcCharSet* charset = nullptr; // owned by the style's font set
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;
};

struct PanePageTextFonts {
    FT_Library library = nullptr;
    double pixels = 0;
    FcFontSet* sets[kPageTextStyles] = {};
    std::vector<PageFont> fonts[kPageTextStyles];
    ~PanePageTextFonts();
};

namespace
{

// Closes the faces and the font sets, then FreeType.
void CloseFonts(PanePageTextFonts* fonts)
{
    for (int style = 0; style < kPageTextStyles; style++) {
        for (PageFont& font : fonts->fonts[style]) {
            if (font.shaper != nullptr)
                hb_font_destroy(font.shaper);
            if (font.face != nullptr)
                FT_Done_Face(font.face);
        }
        fonts->fonts[style].clear();
        if (fonts->sets[style] != nullptr)
            FcFontSetDestroy(fonts->sets[style]);
        fonts->sets[style] = nullptr;
    }
    if (fonts->library != nullptr)
        FT_Done_FreeType(fonts->library);
    fonts->library = nullptr;
}

// The fonts open now, of every Open not yet closed; under OpenFontsLock.
int& OpenFonts()
{
    static int open = 0;
    return open;
}

// Guards OpenFonts and fontconfig's start and finish.
std::mutex& OpenFontsLock()
{
    static std::mutex lock;
    return lock;
}

// Writes text into error, cut to its size.
void SetError(char* error, size_t size, const std::string& text)
{
    if (error != nullptr && size > 0)
        std::snprintf(error, size, "%s", text.c_str());
}

// The style's fonts in fontconfig's order of preference for the family: the
// family's own face first, then every font that covers something more.
FcFontSet* SortStyle(const char* family, double pixels, int style)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, (style & kPageTextBold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (style & kPageTextItalic) != 0 ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixels);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    return set;
}

// Whether the set's first font is of the family: fontconfig answers some
// font for any family, installed or not.
bool LeadsWithFamily(FcFontSet* set, const char* family)
{
    FcChar8* found = nullptr;
    return set != nullptr && set->nfont > 0 &&
           FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &found) == FcResultMatch &&
           FcStrCmpIgnoreCase(found, reinterpret_cast<const FcChar8*>(family)) == 0;
}

// Fills the style's list of fonts from its set (files and character sets).
void ListFonts(PanePageTextFonts* fonts, int style)
{
    FcFontSet* set = fonts->sets[style];
    for (int i = 0; i < set->nfont; i++) {
        FcChar8* file = nullptr;
        PageFont font;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &font.charset) != FcResultMatch)
            continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &font.index);
        font.file = reinterpret_cast<const char*>(file);
        fonts->fonts[style].push_back(font);
    }
}

// Opens the font's face at the page's size; false when FreeType cannot.
bool OpenFace(PanePageTextFonts* fonts, PageFont& font)
{
    if (font.shaper != nullptr)
        return true;
    if (font.face != nullptr)
        return false; // tried before and failed
    if (FT_New_Face(fonts->library, font.file.c_str(), font.index, &font.face) != 0) {
        font.face = nullptr;
        return false;
    }
    if (FT_Set_Char_Size(font.face, 0, static_cast<FT_F26Dot6>(std::lround(fonts->pixels * 64)), 72, 72) != 0) {
        // A bitmap-only face has fixed sizes; it stays unused.
        return false;
    }
    font.shaper = hb_ft_font_create_referenced(font.face);
    if (font.shaper == nullptr)
        return false;
    // The page's text is drawn with light hinting, which rounds advances to whole pixels.
    hb_ft_font_set_load_flags(font.shaper, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT);
    return true;
}

// The index in the style's fonts of the first that has the character and
// opens; the family's own face (0) when none does, as its missing glyph is drawn.
size_t FontFor(PanePageTextFonts* fonts, int style, FcChar32 character)
{
    std::vector<PageFont>& list = fonts->fonts[style];
    for (size_t i = 0; i < list.size(); i++) {
        if (FcCharSetHasChar(list[i].charset, character) && OpenFace(fonts, list[i]))
            return i;
    }
    return 0;
}

// The advance of one run of characters in one font, in pixels: the shaped
// glyphs' advances, each at least what its whole-pixel rounding draws.
double RunWidth(PageFont& font, const std::vector<FcChar32>& run)
{
    std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> buffer(hb_buffer_create(), hb_buffer_destroy);
    hb_buffer_add_codepoints(buffer.get(), run.data(), static_cast<int>(run.size()), 0, static_cast<int>(run.size()));
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font.shaper, buffer.get(), nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
    double exact = 0, rounded = 0;
    for (unsigned int g = 0; g < count; g++) {
        double advance = positions[g].x_advance / 64.0;
        exact += advance;
        rounded += std::round(advance);
    }
    return std::max(exact, rounded);
}

// See PanePageTextTable.open.
PanePageTextFonts* Open(const char* family, double pixels, char* error, size_t errorSize)
{
    if (family == nullptr || family[0] == '\0' || !(pixels > 0 && pixels < 1000)) {
        SetError(error, errorSize, "no font family or size given");
        return nullptr;
    }
    // fontconfig is started for the first fonts and finished after the
    // last: here when these are not opened and no others are.
    std::lock_guard<std::mutex> hold(OpenFontsLock());
    struct FinishUnlessOpened {
        bool opened = false;
        ~FinishUnlessOpened()
        {
            if (!opened && OpenFonts() == 0)
                FcFini();
        }
    } finish;
    if (!FcInit()) {
        SetError(error, errorSize, "fontconfig cannot read its configuration");
        return nullptr;
    }
    std::unique_ptr<PanePageTextFonts> fonts(new PanePageTextFonts);
    fonts->pixels = pixels;
    if (FT_Init_FreeType(&fonts->library) != 0) {
        fonts->library = nullptr;
        SetError(error, errorSize, "FreeType does not start");
        return nullptr;
    }
    for (int style = 0; style < kPageTextStyles; style++) {
        fonts->sets[style] = SortStyle(family, pixels, style);
        if (!LeadsWithFamily(fonts->sets[style], family)) {
            SetError(error, errorSize, std::string("the font family \"") + family + "\" is not installed");
            return nullptr;
        }
        ListFonts(fonts.get(), style);
        if (fonts->fonts[style].empty()) {
            SetError(error, errorSize, std::string("fontconfig names no file of the font family \"") + family + "\"");
            return nullptr;
        }
        if (!OpenFace(fonts.get(), fonts->fonts[style].front())) {
            SetError(error, errorSize, "FreeType cannot open \"" + fonts->fonts[style].front().file + "\"");
            return nullptr;
        }
    }
    finish.opened = true;
    OpenFonts()++;
    return fonts.release();
}

// See PanePageTextTable.width.
double Width(PanePageTextFonts* fonts, const char* text, size_t length, int style)
{
    if (fonts == nullptr || text == nullptr || style < 0 || style >= kPageTextStyles)
        return -1;
    std::vector<std::pair<size_t, FcChar32>> characters; // font, character
    const FcChar8* at = reinterpret_cast<const FcChar8*>(text);
    size_t left = length;
    while (left > 0) {
        FcChar32 character = 0;
        int used = FcUtf8ToUcs4(at, &character, static_cast<int>(std::min<size_t>(left, 6)));
        if (used <= 0)
            return -1;
        characters.emplace_back(FontFor(fonts, style, character), character);
        at += used;
        left -= static_cast<size_t>(used);
    }
    double width = 0;
    for (size_t first = 0; first < characters.size();) {
        size_t font = characters[first].first, end = first;
        std::vector<FcChar32> run;
        while (end < characters.size() && characters[end].first == font)
            run.push_back(characters[end++].second);
        width += RunWidth(fonts->fonts[style][font], run);
        first = end;
    }
    return width;
}

// See PanePageTextTable.faceFile.
int FaceFile(PanePageTextFonts* fonts, int style, char* path, size_t size)
{
    if (fonts == nullptr || path == nullptr || size == 0 || style < 0 || style >= kPageTextStyles ||
        fonts->fonts[style].empty())
        return 0;
    const std::string& file = fonts->fonts[style].front().file;
    if (file.size() >= size)
        return 0;
    std::memcpy(path, file.c_str(), file.size() + 1);
    return 1;
}

// See PanePageTextTable.close: once no fonts are open, fontconfig is
// finished too, which frees the configuration FcInit read (else left for the
// process's end, where LeakSanitizer reports it lost).
void Close(PanePageTextFonts* fonts)
{
    if (fonts == nullptr)
        return;
    delete fonts;
    std::lock_guard<std::mutex> hold(OpenFontsLock());
    if (--OpenFonts() == 0)
        FcFini();
}

const PanePageTextTable kTable = {PANE_PAGE_TEXT_VERSION, Open, Width, FaceFile, Close};

} // namespace

PanePageTextFonts::~PanePageTextFonts()
{
    CloseFonts(this);
}

// The module's table (see the header).
extern "C" __attribute__((visibility("default"))) const PanePageTextTable* PanePageTextModule(void)
{
    return &kTable;
}
