// Making a pane bundle for other printers: from PPD files, a copy of the
// built bundle whose Info.plist serves their models and lists their options,
// and whose nib lays out one window per distinct layout with a row per option.
#ifndef HOST_BUNDLEMAKER_H
#define HOST_BUNDLEMAKER_H

#include <string>
#include <vector>

// The least frame of a window (the shipped nib's first layout): the tab
// control and its panes, and the logo's place below the tab control. A window
// grows from it to hold its rows, up to the largest frame, which leaves a
// print dialog's own controls room on a 1280 x 800 screen.
enum {
    kBundleWindowBottom = 340,
    kBundleWindowRight = 420,
    kBundleMaxWindowBottom = 600,
    kBundleMaxWindowRight = 1240,
    kBundleTabsTop = 10,
    kBundleTabsLeft = 10,
    kBundleTabsBelow = 50, // from the tab control's bottom to the window's: the logo's place and margins
    kBundleTabsRightMargin = 10,
    kBundlePaneTop = 40, // a tab pane inside the tab control
    kBundlePaneLeft = 20,
    kBundlePaneInset = 10, // from a pane's bottom and right to the tab control's
    kBundleLogoBelowTabs = 6,
    kBundleLogoLeft = kBundleTabsLeft,
    kBundleLogoWidth = 120,
    kBundleLogoHeight = 40,
    kBundleRowsPerTab = 19, // rows of a tab pane in the largest frame; more go on to another tab
    kBundleMaxRows = 228    // rows of one window (the row IDs 1000+i stay below the labels' 2000)
};

// What to make the bundle from.
struct BundleRequest {
    std::vector<std::string> ppdPaths; // one or more PPD files
    std::vector<std::string> keys;     // the keys to list, in order; empty: every user-interface option of the PPDs
    std::string templatePath;          // the built bundle that is copied
    std::string outputPath;            // the bundle directory to write; must not exist yet
    std::string logoPath;              // a PNG to serve as the logo (VQLG.png); empty: the template's
    // The user's language, "ll" or "ll_CC", whose texts the rows must hold,
    // as the program decided it (DecideUserLanguage); empty reads as English.
    std::string language;
    // A nib laid out for each language the bundle speaks: the template's
    // .lproj folders and every language the PPDs translate, each in its
    // language's folder (Japanese.lproj, es.lproj), English's in
    // English.lproj. Else one nib, in English.lproj, laid out for language.
    bool everyLanguage = false;
    // Writes the bundle's manifest (FolderManifest.h) as its last file, so
    // that a cache can check the bundle whole before loading its code.
    bool manifest = false;
    // A bundle for this run only (the corpus's): the template's files
    // hard-linked rather than copied (copied where a link fails), and nothing
    // synced to the disk.
    bool scratch = false;
};

// One row of a window: key position i of the key list owns controls 1000+i
// (the popup or check box) and 2000+i (a popup's label).
struct BundleRow {
    long position = 0;                              // in PMPPDKeysSupported
    std::string key;                                // the PPD main keyword
    std::string title;                              // the option's text as UTF-8, for the label
    bool checkBox = false;                          // a Boolean option with the choices True and False
    int group = 0;                                  // the option's group, in the PPD's order of groups
    int tab = 0;                                    // the window's tab (from 0) that holds the row
    short top = 0, left = 0, bottom = 0, right = 0; // the control, in window coordinates
    short labelLeft = 0, labelRight = 0;            // the label's horizontal extent (same rows)
    int labelWidth = 0, controlWidth = 0;           // what the label and the control need in the page's font
};

// Where a tab's title comes from, for its titles in the bundle's languages.
struct BundleTabSource {
    int kind = -1;          // 0 to 3 for a tab of options sorted by what they do (the shipped tabs' titles); -1 a group
    std::string translated; // a group's title in the user's language
    int part = 1;           // 2, 3, ... for the further tabs of a group
    int group = 0;          // the group, in the order of the PPD's groups
};

// One nib window and the models it lays out.
struct BundleWindow {
    std::string name; // PrintSetting_n
    std::vector<std::string> models;
    std::vector<std::string> tabs;           // the tab titles, in order: the groups that have rows
    std::vector<BundleTabSource> tabSources; // beside tabs
    std::vector<BundleRow> rows;
    short bottom = kBundleWindowBottom, right = kBundleWindowRight; // the window's content
};

// The nib of one language: its windows laid out for that language's texts.
struct BundleNib {
    std::string language;              // "en", "fr", "ja_JP"
    std::string folder;                // its .lproj folder's name without ".lproj": "English", "French", "es"
    std::vector<BundleWindow> windows; // beside the plan's windows, with their rows, tabs and sizes in the language
};

// What was made.
struct BundlePlan {
    std::vector<std::string> models; // PMProductsSupported, in the order of the PPDs
    std::vector<std::string> keys;   // PMPPDKeysSupported
    std::string maker;               // the first PPD's Manufacturer, else its model (CFBundleName with a logo)
    std::vector<BundleWindow> windows;
    std::vector<std::string> warnings; // e.g. a model named by two PPDs of different layouts
    // The nibs written: one for the request's language, or one for each
    // language the bundle speaks (everyLanguage), the first English's.
    std::vector<BundleNib> nibs;
};

// Each window's tabs are the PPD's groups that have rows, in the PPD's order
// and with the group's text for a title; the options outside any group
// (libcups's "General" group) come first. A PPD whose only group is that one
// has its options sorted by what they do into Paper, Finishing, Quality and
// Extras. A group with more rows than a tab pane holds continues on further
// tabs of its title with " (2)", " (3)", ...
//
// A tab's rows stand in one column, each label right-aligned beside its
// control: the label column as wide as the tab's widest label, the control
// column as its widest popup (its widest choice) or check box, both measured
// in the page's font (PageText.h) in the PPD's texts and in the user's
// language, regular and bold italic. The window grows to hold its widest and
// tallest tab.
//
// Works out the bundle's key list and windows from the PPDs. False with the
// reason in *error (a PPD libcups refuses, with its message and line; a PPD
// without a make-and-model name; options that do not fit the pane).
bool PlanBundle(const BundleRequest& request, BundlePlan* plan, std::string* error);

// Plans the bundle and writes it: copies the template, then replaces its
// Info.plist keys and its nib, and the tab titles of its strings tables with
// those of its tabs: a tab of options sorted by kind takes the template's
// title of that kind in each language, a group's tab its translation in the
// table of the user's language (elsewhere the nib's title serves), where every
// window has that tab from the same source (else the nib's titles serve), and puts in the logo when one is given
// (refused unless the pane could show it: a PNG that fits the logo's place). False with the reason in *error; a partly
// written output folder is removed.
bool MakeBundle(const BundleRequest& request, BundlePlan* plan, std::string* error);

#endif
