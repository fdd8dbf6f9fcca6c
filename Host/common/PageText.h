// Texts as the dialog page draws them: the page's font (the family and size
// its style sheet names), the width of a text in it, and the files of its
// faces, which serve hands the page so that the widths measured here are the
// widths drawn there.  The font libraries sit in pde-page-text.so, beside
// the host's programs, loaded on first use.
#ifndef HOST_PAGETEXT_H
#define HOST_PAGETEXT_H

#include <string>

// The page's font; Host/serve/web/style.css names the same family and size.
#define kPageFontFamily "DejaVu Sans"
enum { kPageFontPixels = 13 };

// A style of the page's font, as the module numbers them.
enum class PageTextStyle { kRegular = 0, kBold = 1, kItalic = 2, kBoldItalic = 3 };

struct PanePageTextFonts;
struct PanePageTextTable;

class PageText
{
  public:
    // The page's fonts, opened once for the process; null, with the reason
    // in *error, when the module or the family cannot be loaded.
    static const PageText* Shared(std::string* error);

    // The width in pixels of UTF-8 text in the style; -1 for text that is not UTF-8.
    double Width(const std::string& text, PageTextStyle style) const;
    // The widest of the text in the page's regular style and in the bold
    // italic of a control in conflict.
    double WidestWidth(const std::string& text) const;
    // The file of the style's own face, or "" when there is none.
    std::string FaceFile(PageTextStyle style) const;

    PageText(const PageText&) = delete;
    PageText& operator=(const PageText&) = delete;

  private:
    PageText(const PanePageTextTable* table, PanePageTextFonts* fonts) : table_(table), fonts_(fonts) {}
    // At the process's exit: closes the shared fonts, and with them the
    // font libraries; a width asked for after it is -1.
    static void CloseShared();
    const PanePageTextTable* table_;
    PanePageTextFonts* fonts_; // kept until the process exits
};

#endif
