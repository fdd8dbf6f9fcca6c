// The interface of pde-page-text.so, the module that measures texts as the
// dialog page draws them.  It holds the font libraries (fontconfig, FreeType,
// HarfBuzz), so only the runs that lay out a bundle or serve the page load
// them.  Plain C, so the module and its loader (PageText.cpp) need agree on
// nothing but this table.
#ifndef HOST_PAGETEXTMODULE_H
#define HOST_PAGETEXTMODULE_H

#include <stddef.h>

#define PANE_PAGE_TEXT_ENTRY "PanePageTextModule"
#define PANE_PAGE_TEXT_VERSION 1

// A font style of the page's family: regular, bold, oblique, bold oblique.
enum { kPageTextBold = 1, kPageTextItalic = 2, kPageTextStyles = 4 };

typedef struct PanePageTextFonts PanePageTextFonts;

typedef struct PanePageTextTable {
    int version; // PANE_PAGE_TEXT_VERSION
    // Finds the family's four styles at pixels per em, and behind each the
    // fonts fontconfig falls back on for characters the family lacks. Null,
    // with the reason in error, when the family itself is not installed.
    PanePageTextFonts* (*open)(const char* family, double pixels, char* error, size_t errorSize);
    // The width in pixels of UTF-8 text in a style, shaped run by run in the
    // first font of the style's fallbacks that has each character; -1 for
    // text that is not UTF-8.
    double (*width)(PanePageTextFonts* fonts, const char* text, size_t length, int style);
    // Copies the file of the style's own face (not a fallback) into path;
    // 0 when it does not fit.
    int (*faceFile)(PanePageTextFonts* fonts, int style, char* path, size_t size);
    // Closes the fonts; once none that open gave are left, finishes
    // fontconfig too (FcFini), so nothing of it outlives them.
    void (*close)(PanePageTextFonts* fonts);
} PanePageTextTable;

#ifdef __cplusplus
extern "C" {
#endif
// The module's table.
const PanePageTextTable* PanePageTextModule(void);
#ifdef __cplusplus
}
#endif

#endif
