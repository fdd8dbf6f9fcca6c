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
};

// One row of a window: key position i of the key list owns controls 1000+i
// (the popup or check box) and 2000+i (a popup's label).
struct BundleRow {
    long position = 0;                              // in PMPPDKeysSupported
    std::string key;                                // the PPD main keyword
    std::string title;                              // the option's text as UTF-8, for the label
    bool checkBox = false;                          // a Boolean option with the choices True and False
    int tab = 0;                                    // 0 to 3: Paper, Finishing, Quality, Extras
    short top = 0, left = 0, bottom = 0, right = 0; // the control, in window coordinates
    short labelLeft = 0, labelRight = 0;            // the label's horizontal extent (same rows)
};

// One nib window and the models it lays out.
struct BundleWindow {
    std::string name; // PrintSetting_n
    std::vector<std::string> models;
    std::vector<BundleRow> rows;
};

// What was made.
struct BundlePlan {
    std::vector<std::string> models; // PMProductsSupported, in the order of the PPDs
    std::vector<std::string> keys;   // PMPPDKeysSupported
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
    kBundleTabCount = 4,
    kBundleMaxColumns = 3,       // columns of rows in one tab pane
    kBundleMaxRowsPerColumn = 19 // rows of at least 10 units' height with 2 between them
};

// Works out the bundle's key list and windows from the PPDs. False with the
// reason in *error (a PPD libcups refuses, with its message and line; a PPD
// without a make-and-model name; options that do not fit the pane).
bool PlanBundle(const BundleRequest& request, BundlePlan* plan, std::string* error);

// Plans the bundle and writes it: copies the template, then replaces its
// Info.plist keys and its nib. False with the reason in *error; a partly
// written output folder is removed.
bool MakeBundle(const BundleRequest& request, BundlePlan* plan, std::string* error);

#endif
