// Making a pane bundle for other printers: from PPD files, a copy of the
// built bundle whose Info.plist serves their models and lists their options,
// and whose nib lays out one window per distinct layout with a row per option.
#ifndef HOST_BUNDLEMAKER_H
#define HOST_BUNDLEMAKER_H

#include <string>
#include <vector>

// What to make the bundle from.
struct BundleRequest {
    std::vector<std::string> ppdPaths; // one or more PPD files
    std::vector<std::string> keys;     // the keys to list, in order; empty: every user-interface option of the PPDs
    std::string templatePath;          // the built bundle that is copied
    std::string outputPath;            // the bundle directory to write; must not exist yet
    std::string logoPath;              // a PNG to serve as the logo (VQLG.png); empty: the template's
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
};

// One nib window and the models it lays out.
struct BundleWindow {
    std::string name; // PrintSetting_n
    std::vector<std::string> models;
    std::vector<std::string> tabs; // the tab titles, in order: the groups that have rows
    std::vector<BundleRow> rows;
};

// What was made.
struct BundlePlan {
    std::vector<std::string> models; // PMProductsSupported, in the order of the PPDs
    std::vector<std::string> keys;   // PMPPDKeysSupported
    std::string maker;               // the first PPD's Manufacturer, else its model (CFBundleName with a logo)
    std::vector<BundleWindow> windows;
    std::vector<std::string> warnings; // e.g. a model named by two PPDs of different layouts
};

// The frame every window shares (the shipped nib's first layout): the tab
// control and its panes, and the area rows are laid out in.
enum {
    kBundleWindowBottom = 340,
    kBundleWindowRight = 420,
    kBundleTabsTop = 10,
    kBundleTabsLeft = 10,
    kBundleTabsBottom = 290,
    kBundleTabsRight = 410,
    kBundlePaneTop = 40,
    kBundlePaneLeft = 20,
    kBundlePaneBottom = 280,
    kBundlePaneRight = 400,
    kBundleLogoTop = kBundleTabsBottom + 6, // the logo's place below the tab control
    kBundleLogoLeft = kBundleTabsLeft,
    kBundleLogoBottom = kBundleTabsBottom + 46,
    kBundleLogoRight = 130,
    kBundleMaxColumns = 3,        // columns of rows in one tab pane
    kBundleMaxRowsPerColumn = 19, // rows of at least 10 units' height with 2 between them
    kBundleMaxRows = 228          // rows of one window (the row IDs 1000+i stay below the labels' 2000)
};

// Each window's tabs are the PPD's groups that have rows, in the PPD's order
// and with the group's text for a title; the options outside any group
// (libcups's "General" group) come first. A PPD whose only group is that one
// has its options sorted by what they do into Paper, Finishing, Quality and
// Extras. A group with more rows than a tab pane holds continues on further
// tabs of its title with " (2)", " (3)", ...
//
// Works out the bundle's key list and windows from the PPDs. False with the
// reason in *error (a PPD libcups refuses, with its message and line; a PPD
// without a make-and-model name; options that do not fit the pane).
bool PlanBundle(const BundleRequest& request, BundlePlan* plan, std::string* error);

// Plans the bundle and writes it: copies the template, then replaces its
// Info.plist keys and its nib, takes the tab titles out of its strings tables
// (the nib's titles serve), and puts in the logo when one is given (refused
// unless the pane could show it: a PNG that fits the logo's place). False with the reason in *error; a partly
// written output folder is removed.
bool MakeBundle(const BundleRequest& request, BundlePlan* plan, std::string* error);

#endif
