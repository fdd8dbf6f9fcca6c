// Making a pane bundle from PPD files: the plan (keys, windows, rows and
// their places) and the writing (a copy of the built bundle, its Info.plist
// and its nib).
#include "BundleMaker.h"

#include "CFConversions.h"
#include "FolderManifest.h"
#include "HostFiles.h"
#include "PageText.h"
#include "PrinterPPD.h"

#include <PPDText/PPDRules.h>
#include <PPDText/PPDText.h>

#include <CoreGraphics/CoreGraphics.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

// libcups marks its PPD interface deprecated; the maker reads PPDs through it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace
{

const char kInfoPlistPath[] = "Contents/Info.plist";
const char kResourcesPath[] = "Contents/Resources";
const char kLogoName[] = "VQLG.png";

// Where rows go inside a tab pane, and their sizes.
enum {
    kRowAreaTop = kBundlePaneTop + 8,
    kRowAreaLeft = kBundlePaneLeft + 10,
    kRowAreaInset = 10, // from the last row's right to its pane's
    kRowAreaBelow = 4,  // from the last row's bottom to its pane's
    kLabelGap = 6,
    kRowHeight = 20,
    kRowPitch = 34,       // between row tops when the tab's rows fit the least frame so
    kRowPitchCompact = 26 // between row tops otherwise
};

// How the page draws a row (Host/serve/web/style.css), in pixels beside the
// texts: a label's padding on its right, a popup's padding and border on both
// sides, a check box's box and the gap before its title; and room for the
// rounding of a text's width.
enum { kLabelPadding = 4, kPopupPadding = 8 + 22 + 2, kCheckBoxExtra = 13 + 4, kTextSlack = 2 };

// The group libcups puts the options outside any group in.
const char kGeneralGroup[] = "General";

// The tabs of a PPD that has no group of its own, by what their options do.
const char* const kKindTitles[] = {"Paper", "Finishing", "Quality", "Extras"};

// How an option's row reads in one language: its title there, and the
// widths its label and control need to hold its texts in it.
struct OptionLook {
    std::string title;
    int labelWidth = 0;   // what the row's label needs (0 for a check box, which has none)
    int controlWidth = 0; // what its popup or check box needs
};

// One user-interface option of a PPD as the maker sees it.
struct PPDOptionInfo {
    std::string title;
    bool checkBox = false;
    int labelWidth = 0;            // what the row's label needs in the plan's first language (looks[0])
    int controlWidth = 0;          // what its popup or check box needs there
    std::vector<OptionLook> looks; // in each of the plan's languages, in their order
    int group = 0;                 // in PPDSource::groups
    bool installable = false;
};

// A PPD read for the plan: its model, its groups and its options by keyword,
// in PPD order.
struct PPDSource {
    std::string path;
    std::string model;
    std::string manufacturer;
    std::vector<std::string> groups;                // the groups' titles, the tabs' order
    std::vector<std::string> translatedGroups;      // beside groups: their titles in the user's language
    std::vector<std::string> groupNames;            // beside groups: libcups's names ("" for kinds)
    std::vector<std::vector<std::string>> groupsIn; // per language of the plan: the groups' titles in it
    bool byKind = false;                            // groups are kKindTitles
    std::vector<std::string> order;                 // keywords in PPD order
    std::map<std::string, PPDOptionInfo> options;   // by keyword, exactly as libcups has it
};

// True when the bytes are UTF-8 text.
bool IsUTF8Text(const std::string& text)
{
    ScopedCF<CFStringRef> string(CreateCFString(text));
    return string.Get() != nullptr;
}

// True when the lowered text holds any of the words.
bool HasAnyWord(const std::string& lowered, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (lowered.find(word) != std::string::npos)
            return true;
    return false;
}

// The kind the words of a lowered text name: 0 paper (size, source, type
// and the sides printed on, where a print dialog's first tab holds them), 1
// finishing, 2 quality, or -1 when they name none.
int KindOfWords(const std::string& lowered)
{
    if (HasAnyWord(lowered, {"duplex", "sided", "tumble"}))
        return 0;
    if (HasAnyWord(lowered, {"finish", "output", "staple", "punch", "fold", "booklet", "bind", "sort"}))
        return 1;
    if (HasAnyWord(lowered, {"quality", "colo", "image", "resolution", "halftone", "toner", "ink"}))
        return 2;
    if (HasAnyWord(lowered, {"general", "paper", "media", "page", "tray", "input", "basic"}))
        return 0;
    return -1;
}

// The kind of an option of a PPD without groups (kKindTitles: 0 paper, 1
// finishing, 2 quality, 3 everything else): its keyword's words decide, its
// text only when the keyword names no kind, since a text says what an option
// does less plainly ("Output Mode" is the ColorModel of a driverless queue).
int KindOfOption(const ppd_option_t& option)
{
    for (const std::string& words : {std::string(option.keyword), std::string(option.text)}) {
        std::string lowered = words;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        int kind = KindOfWords(lowered);
        if (kind >= 0)
            return kind;
    }
    return 3;
}

// True for a Boolean option whose choices are exactly True and False.
bool IsCheckBoxOption(const ppd_option_t& option)
{
    if (option.ui != PPD_UI_BOOLEAN || option.num_choices != 2)
        return false;
    std::set<std::string> choices = {option.choices[0].choice, option.choices[1].choice};
    return choices == std::set<std::string>{"True", "False"};
}

// Adds the options of one group (and its subgroups) to source, in the group
// `groupIndex` of source.groups, or by their kind when byKind.
void AddGroupOptions(const PrinterPPD& printer, const ppd_group_t& group, int groupIndex, bool byKind, bool installable,
                     PPDSource& source)
{
    for (int o = 0; o < group.num_options; o++) {
        const ppd_option_t& option = group.options[o];
        if (source.options.count(option.keyword) != 0)
            continue;
        PPDOptionInfo info;
        info.title = PPDTextAsUTF8(printer, option.text, option.keyword);
        info.checkBox = IsCheckBoxOption(option);
        info.group = byKind && !installable ? KindOfOption(option) : groupIndex;
        info.installable = installable;
        source.order.push_back(option.keyword);
        source.options[option.keyword] = info;
    }
    for (int s = 0; s < group.num_subgroups; s++)
        AddGroupOptions(printer, group.subgroups[s], groupIndex, byKind, installable, source);
}

// Fills source's groups and options from the PPD's groups: the options
// outside any group first, then the groups in PPD order; a PPD with no group
// of its own by the options' kinds.
void ReadPPDGroups(const PrinterPPD& printer, const std::vector<std::string>& languages, PPDSource& source)
{
    const std::string& language = languages.front();
    source.groupsIn.assign(languages.size(), {});
    const ppd_file_t& ppd = *printer.ppd;
    const ppd_group_t* installable = FindPPDInstallableGroup(&ppd);
    std::vector<int> order;
    for (int g = 0; g < ppd.num_groups; g++) {
        std::string name = ppd.groups[g].name;
        if (name == kGeneralGroup)
            order.insert(order.begin(), g);
        else if (&ppd.groups[g] != installable)
            order.push_back(g);
    }
    bool byKind = order.size() == 1 && std::string(ppd.groups[order[0]].name) == kGeneralGroup;
    source.byKind = byKind;
    if (byKind) {
        source.groups.assign(std::begin(kKindTitles), std::end(kKindTitles));
        source.translatedGroups = source.groups;
        source.groupNames.assign(source.groups.size(), std::string());
        for (std::vector<std::string>& titles : source.groupsIn)
            titles = source.groups;
    }
    for (int g : order) {
        const ppd_group_t& group = ppd.groups[g];
        if (!byKind) {
            std::string title = PPDTextAsUTF8(printer, group.text, group.name);
            source.groups.push_back(title.empty() ? std::string(group.name) : title);
            source.translatedGroups.push_back(PPDTranslationAsUTF8(printer, language, group.name, nullptr, group.text));
            source.groupNames.push_back(group.name);
            for (size_t l = 0; l < languages.size(); l++)
                source.groupsIn[l].push_back(
                    PPDTranslationAsUTF8(printer, languages[l], group.name, nullptr, group.text));
        }
        AddGroupOptions(printer, group, static_cast<int>(source.groups.size()) - 1, byKind, false, source);
    }
    if (installable != nullptr)
        AddGroupOptions(printer, *installable, 0, false, true, source);
}

// The widest of the texts in the page's font, in whole pixels; texts that
// are not UTF-8 count as nothing (the pane shows the keyword, also measured).
int WidestText(const PageText& page, const std::vector<std::string>& texts)
{
    double widest = 0;
    for (const std::string& text : texts)
        widest = std::max(widest, page.WidestWidth(text));
    return static_cast<int>(std::ceil(widest));
}

// The widths the option's row needs as the page draws it in language: its
// label (title and colon) and its popup (the widest choice), or its check
// box (box and title), each text as the PPD gives it and in language.
OptionLook MeasureOptionIn(const PrinterPPD& printer, const PageText& page, const std::string& language,
                           const ppd_option_t& option, const PPDOptionInfo& info)
{
    OptionLook look;
    look.title = PPDTranslationAsUTF8(printer, language, option.keyword, nullptr, option.text);
    std::vector<std::string> titles = {info.title, option.keyword, look.title};
    if (info.checkBox) {
        look.controlWidth = WidestText(page, titles) + kCheckBoxExtra + kTextSlack;
        return look;
    }
    for (std::string& title : titles)
        title += ":";
    std::vector<std::string> choices;
    for (int c = 0; c < option.num_choices; c++) {
        const ppd_choice_t& choice = option.choices[c];
        choices.push_back(PPDTextAsUTF8(printer, choice.text, choice.choice));
        choices.push_back(PPDTranslationAsUTF8(printer, language, option.keyword, choice.choice, choice.text));
    }
    look.labelWidth = WidestText(page, titles) + kLabelPadding + kTextSlack;
    look.controlWidth = WidestText(page, choices) + kPopupPadding + kTextSlack;
    return look;
}

// The option's looks in each of languages; its widths those of the first.
void MeasureOption(const PrinterPPD& printer, const PageText& page, const std::vector<std::string>& languages,
                   const ppd_option_t& option, PPDOptionInfo& info)
{
    info.looks.clear();
    for (const std::string& language : languages)
        info.looks.push_back(MeasureOptionIn(printer, page, language, option, info));
    info.labelWidth = info.looks.front().labelWidth;
    info.controlWidth = info.looks.front().controlWidth;
}

// Reads one PPD's model and options, and measures the options' rows in the
// page's font; false with the reason in *error.
bool ReadPPDSource(const std::string& path, const PageText& page, const std::vector<std::string>& languages,
                   PPDSource& source, std::string* error)
{
    PrinterPPD printer;
    if (!OpenPrinterPPD(path, printer, error, true))
        return false;
    source.path = path;
    source.model = PPDNickName(printer);
    if (source.model.empty() && printer.ppd->modelname != nullptr)
        source.model = printer.ppd->modelname;
    if (source.model.empty()) {
        *error = "the PPD \"" + path + "\" has neither a NickName nor a ModelName";
        ClosePrinterPPD(printer);
        return false;
    }
    source.manufacturer = printer.ppd->manufacturer != nullptr
                              ? PPDTextAsUTF8(printer, printer.ppd->manufacturer, nullptr)
                              : std::string();
    ReadPPDGroups(printer, languages, source);
    for (auto& [keyword, info] : source.options) {
        const ppd_option_t* option = ppdFindOption(printer.ppd, keyword.c_str());
        if (option != nullptr)
            MeasureOption(printer, page, languages, *option, info);
        info.looks.resize(languages.size());
    }
    ClosePrinterPPD(printer);
    return true;
}

// The option a key of the list stands for in a PPD, found without regard to
// case as libcups's ppdFindOption does; null when the PPD lacks it.
const PPDOptionInfo* FindOptionForKey(const PPDSource& source, const std::string& key, std::string* keyword)
{
    auto sameLetter = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    for (const std::string& candidate : source.order) {
        if (candidate.size() == key.size() && std::equal(candidate.begin(), candidate.end(), key.begin(), sameLetter)) {
            *keyword = candidate;
            return &source.options.at(candidate);
        }
    }
    return nullptr;
}

// Where a window's rows reach, right and bottom, in window coordinates.
struct RowsExtent {
    int right = 0, bottom = 0;
};

// Places one tab pane's rows in a column, in the given order: each label
// right-aligned before its control, the labels as wide as the widest, the
// controls as the widest control, cut to the largest frame. Grows *extent.
void PlaceRowsInTab(std::vector<BundleRow*>& rows, RowsExtent* extent)
{
    int count = static_cast<int>(rows.size());
    if (count == 0)
        return;
    int labelWidth = 0, controlWidth = 0;
    for (const BundleRow* row : rows) {
        labelWidth = std::max(labelWidth, row->labelWidth);
        controlWidth = std::max(controlWidth, row->controlWidth);
    }
    int leastBottom = kBundleWindowBottom - kBundleTabsBelow - kBundlePaneInset - kRowAreaBelow;
    int pitch = kRowAreaTop + (count - 1) * kRowPitch + kRowHeight <= leastBottom ? kRowPitch : kRowPitchCompact;
    int controlLeft = kRowAreaLeft + (labelWidth > 0 ? labelWidth + kLabelGap : 0);
    const int widest = kBundleMaxWindowRight - kBundleTabsRightMargin - kBundlePaneInset - kRowAreaInset;
    int right = std::min(widest, controlLeft + controlWidth);
    if (controlLeft >= right) { // labels wider than the largest frame: they share it with the controls
        controlLeft = kRowAreaLeft + (widest - kRowAreaLeft) / 2;
        right = widest;
    }
    for (int i = 0; i < count; i++) {
        BundleRow& row = *rows[static_cast<size_t>(i)];
        row.top = static_cast<short>(kRowAreaTop + i * pitch);
        row.bottom = static_cast<short>(row.top + kRowHeight);
        row.labelLeft = static_cast<short>(kRowAreaLeft);
        row.labelRight = static_cast<short>(controlLeft - (labelWidth > 0 ? kLabelGap : 0));
        row.left = static_cast<short>(controlLeft);
        row.right = static_cast<short>(right);
        extent->bottom = std::max<int>(extent->bottom, row.bottom);
    }
    extent->right = std::max(extent->right, right);
}

// The window's content that holds rows reaching extent: the least frame,
// grown, at most the largest.
void SizeWindow(const RowsExtent& extent, BundleWindow* window)
{
    int right = extent.right + kRowAreaInset + kBundlePaneInset + kBundleTabsRightMargin;
    int bottom = extent.bottom + kRowAreaBelow + kBundlePaneInset + kBundleTabsBelow;
    window->right = static_cast<short>(std::clamp<int>(right, kBundleWindowRight, kBundleMaxWindowRight));
    window->bottom = static_cast<short>(std::clamp<int>(bottom, kBundleWindowBottom, kBundleMaxWindowBottom));
}

// Places a window's rows: a tab per group that has rows, in the order of
// groups, a group fuller than a tab pane going on to further tabs of its
// title; the titles in window->tabs and its size in window's frame. False
// when there are more rows than a window holds.
bool PlaceRows(std::vector<BundleRow>& rows, const PPDSource& source, BundleWindow* window, std::string* error)
{
    const std::vector<std::string>& groups = source.groups;
    std::vector<std::string>* tabs = &window->tabs;
    tabs->clear();
    window->tabSources.clear();
    if (rows.size() > kBundleMaxRows) {
        *error = std::to_string(rows.size()) + " options do not fit the pane (at most " +
                 std::to_string(kBundleMaxRows) +
                 "); make a bundle of fewer of them with pde-bundle --keys KEY,KEY,... --output Printer.plugin PPD "
                 "and give it to pde-host with --bundle";
        return false;
    }
    const size_t capacity = kBundleRowsPerTab;
    RowsExtent extent;
    std::vector<std::vector<BundleRow*>> byGroup(groups.size());
    for (BundleRow& row : rows)
        byGroup[static_cast<size_t>(row.group)].push_back(&row);
    for (size_t g = 0; g < groups.size(); g++) {
        auto& group = byGroup[g];
        std::sort(group.begin(), group.end(),
                  [](const BundleRow* a, const BundleRow* b) { return a->position < b->position; });
        for (size_t first = 0; first < group.size(); first += capacity) {
            std::vector<BundleRow*> tab(group.begin() + static_cast<long>(first),
                                        group.begin() + static_cast<long>(std::min(group.size(), first + capacity)));
            for (BundleRow* row : tab)
                row->tab = static_cast<int>(tabs->size());
            BundleTabSource from;
            from.kind = source.byKind ? static_cast<int>(g) : -1;
            from.translated = source.translatedGroups[g];
            from.part = static_cast<int>(first / capacity) + 1;
            from.group = static_cast<int>(g);
            tabs->push_back(from.part == 1 ? groups[g] : groups[g] + " (" + std::to_string(from.part) + ")");
            window->tabSources.push_back(from);
            PlaceRowsInTab(tab, &extent);
        }
    }
    // A window without rows still has the one tab a tab control needs.
    if (tabs->empty()) {
        tabs->push_back(groups.empty() ? std::string(kGeneralGroup) : groups.front());
        BundleTabSource from;
        from.kind = source.byKind ? 0 : -1;
        from.translated = source.translatedGroups.empty() ? tabs->front() : source.translatedGroups.front();
        window->tabSources.push_back(from);
    }
    SizeWindow(extent, window);
    return true;
}

// A text that tells two layouts apart.
std::string LayoutSignature(const BundleWindow& window)
{
    std::ostringstream text;
    text << window.bottom << ' ' << window.right << '\n';
    for (const std::string& tab : window.tabs)
        text << tab << '\n';
    for (const BundleRow& row : window.rows)
        text << row.position << ' ' << row.checkBox << ' ' << row.tab << ' ' << row.top << ' ' << row.left << ' '
             << row.bottom << ' ' << row.right << ' ' << row.title << '\n';
    return text.str();
}

// "top left bottom right".
std::string BoundsText(int top, int left, int bottom, int right)
{
    return std::to_string(top) + " " + std::to_string(left) + " " + std::to_string(bottom) + " " +
           std::to_string(right);
}

// Writes the nib: one window per layout, the shipped frame, a row per option.
bool WriteNib(const std::vector<BundleWindow>& windows, const std::string& path, FileDurability durability,
              std::string* error)
{
    std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buffer(xmlBufferCreate(), xmlBufferFree);
    std::unique_ptr<xmlTextWriter, void (*)(xmlTextWriterPtr)> writer(
        buffer ? xmlNewTextWriterMemory(buffer.get(), 0) : nullptr, xmlFreeTextWriter);
    if (!writer) {
        *error = "no memory to write the nib \"" + path + "\"";
        return false;
    }
    xmlTextWriterPtr w = writer.get();
    auto attribute = [w](const char* name, const std::string& value) {
        return xmlTextWriterWriteAttribute(w, BAD_CAST name, BAD_CAST value.c_str()) >= 0;
    };
    bool ok = xmlTextWriterSetIndent(w, 1) >= 0 && xmlTextWriterSetIndentString(w, BAD_CAST "  ") >= 0 &&
              xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr) >= 0 &&
              xmlTextWriterWriteComment(w, BAD_CAST " Made by pde-bundle: one window per layout; the row control "
                                                    "(0, 1000+i) and label (0, 2000+i) follow position i of "
                                                    "PMPPDKeysSupported. ") >= 0 &&
              xmlTextWriterStartElement(w, BAD_CAST "nib") >= 0 && attribute("version", "1");
    for (const BundleWindow& window : windows) {
        if (!ok)
            break;
        const int tabsBottom = window.bottom - kBundleTabsBelow, tabsRight = window.right - kBundleTabsRightMargin;
        ok = xmlTextWriterStartElement(w, BAD_CAST "window") >= 0 && attribute("name", window.name) &&
             attribute("class", "document") && attribute("title", "Print Settings") &&
             attribute("bounds", BoundsText(0, 0, window.bottom, window.right)) &&
             xmlTextWriterStartElement(w, BAD_CAST "control") >= 0 && attribute("kind", "tabs") &&
             attribute("signature", "tabs") && attribute("id", "5000") &&
             attribute("bounds", BoundsText(kBundleTabsTop, kBundleTabsLeft, tabsBottom, tabsRight));
        const int tabCount = static_cast<int>(window.tabs.size());
        for (int t = 0; ok && t < tabCount; t++)
            ok = xmlTextWriterStartElement(w, BAD_CAST "tab") >= 0 &&
                 attribute("title", window.tabs[static_cast<size_t>(t)]) && xmlTextWriterEndElement(w) >= 0;
        for (int t = 0; ok && t < tabCount; t++) {
            ok = xmlTextWriterStartElement(w, BAD_CAST "control") >= 0 && attribute("kind", "upan") &&
                 attribute("signature", "tabs") && attribute("id", std::to_string(5001 + t)) &&
                 attribute("bounds", BoundsText(kBundlePaneTop, kBundlePaneLeft, tabsBottom - kBundlePaneInset,
                                                tabsRight - kBundlePaneInset));
            for (const BundleRow& row : window.rows) {
                if (!ok || row.tab != t)
                    continue;
                ok = xmlTextWriterWriteComment(w, BAD_CAST(" " + row.key + " ").c_str()) >= 0;
                if (ok && !row.checkBox)
                    ok = xmlTextWriterStartElement(w, BAD_CAST "control") >= 0 && attribute("kind", "stxt") &&
                         attribute("id", std::to_string(2000 + row.position)) &&
                         attribute("bounds", BoundsText(row.top, row.labelLeft, row.bottom, row.labelRight)) &&
                         attribute("text", row.title + ":") && xmlTextWriterEndElement(w) >= 0;
                if (!ok)
                    break;
                ok = xmlTextWriterStartElement(w, BAD_CAST "control") >= 0 &&
                     attribute("kind", row.checkBox ? "cbox" : "popb") &&
                     attribute("id", std::to_string(1000 + row.position)) &&
                     attribute("bounds", BoundsText(row.top, row.left, row.bottom, row.right));
                if (ok && row.checkBox)
                    ok = attribute("title", row.title);
                if (ok && !row.checkBox)
                    ok = attribute("menuID", std::to_string(row.position)) &&
                         xmlTextWriterStartElement(w, BAD_CAST "item") >= 0 && attribute("text", "Item 1") &&
                         xmlTextWriterEndElement(w) >= 0;
                ok = ok && xmlTextWriterEndElement(w) >= 0;
            }
            ok = ok && xmlTextWriterEndElement(w) >= 0;
        }
        // The tab control, then the logo's place below it.
        ok = ok && xmlTextWriterEndElement(w) >= 0 && xmlTextWriterStartElement(w, BAD_CAST "control") >= 0 &&
             attribute("kind", "upan") && attribute("id", "3001") &&
             attribute("bounds", BoundsText(tabsBottom + kBundleLogoBelowTabs, kBundleLogoLeft,
                                            tabsBottom + kBundleLogoBelowTabs + kBundleLogoHeight,
                                            kBundleLogoLeft + kBundleLogoWidth)) &&
             xmlTextWriterEndElement(w) >= 0 && xmlTextWriterEndElement(w) >= 0;
    }
    ok = ok && xmlTextWriterEndDocument(w) >= 0;
    writer.reset();
    if (!ok) {
        *error = "writing the nib \"" + path + "\" failed";
        return false;
    }
    return WriteWholeFile(path, xmlBufferContent(buffer.get()), static_cast<size_t>(xmlBufferLength(buffer.get())),
                          error, durability);
}

// Writes the plan's nibs into the bundle's folder, each in its language's
// folder (made when the template has none), after taking out every nib the
// template brought, which lays out the template's own printers.
bool WriteNibs(const BundlePlan& plan, const std::string& bundle, FileDurability durability, std::string* error)
{
    namespace fs = std::filesystem;
    const fs::path resources = fs::path(bundle) / kResourcesPath;
    std::error_code failure;
    std::vector<fs::path> brought;
    for (const fs::directory_entry& entry : fs::directory_iterator(resources, failure)) {
        std::error_code absent;
        if (entry.path().extension() == ".lproj" && fs::is_regular_file(entry.path() / "PrintSetting.nib", absent))
            brought.push_back(entry.path() / "PrintSetting.nib");
    }
    if (failure) {
        *error = "reading \"" + resources.string() + "\": " + failure.message();
        return false;
    }
    for (const fs::path& nib : brought)
        if (!fs::remove(nib, failure)) {
            *error = "removing \"" + nib.string() + "\": " + failure.message();
            return false;
        }
    for (const BundleNib& nib : plan.nibs) {
        fs::path folder = resources / (nib.folder + ".lproj");
        fs::create_directories(folder, failure);
        if (failure) {
            *error = "making \"" + folder.string() + "\": " + failure.message();
            return false;
        }
        if (!WriteNib(nib.windows, (folder / "PrintSetting.nib").string(), durability, error))
            return false;
    }
    return true;
}

// A CF array of the UTF-8 strings; null when one is not UTF-8.
CFMutableArrayRef CreateStringArray(const std::vector<std::string>& strings)
{
    ScopedCF<CFMutableArrayRef> array(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
    for (const std::string& text : strings) {
        ScopedCF<CFStringRef> string(CreateCFString(text));
        if (array.Get() == nullptr || string.Get() == nullptr)
            return nullptr;
        CFArrayAppendValue(array.Get(), string.Get());
    }
    return array.Take();
}

// Rewrites the copied Info.plist with the plan's three keys, and with the
// maker's name as CFBundleName when the bundle carries the maker's logo.
bool WriteInfoPlist(const BundlePlan& plan, bool makersLogo, const std::string& path, FileDurability durability,
                    std::string* error)
{
    ScopedCF<CFDataRef> data(CreateDataFromFile(path, kPDFileInfoPlist, error));
    if (data.Get() == nullptr)
        return false;
    CFStringRef reason = nullptr;
    ScopedCF<CFTypeRef> list(data.Get() == nullptr
                                 ? nullptr
                                 : CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data.Get(),
                                                                   kCFPropertyListMutableContainers, &reason));
    if (reason != nullptr)
        CFRelease(reason);
    if (list.Get() == nullptr || CFGetTypeID(list.Get()) != CFDictionaryGetTypeID()) {
        *error = "\"" + path + "\" is not a property list dictionary";
        return false;
    }
    CFMutableDictionaryRef info = (CFMutableDictionaryRef)list.Get();

    ScopedCF<CFMutableArrayRef> products(CreateStringArray(plan.models));
    ScopedCF<CFMutableArrayRef> keys(CreateStringArray(plan.keys));
    ScopedCF<CFMutableDictionaryRef> nibs(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (products.Get() == nullptr || keys.Get() == nullptr || nibs.Get() == nullptr) {
        *error = "a model name or key is not UTF-8 text";
        return false;
    }
    for (const BundleWindow& window : plan.windows) {
        ScopedCF<CFStringRef> name(CreateCFString(window.name));
        ScopedCF<CFMutableArrayRef> models(CreateStringArray(window.models));
        if (name.Get() == nullptr || models.Get() == nullptr) {
            *error = "a model name is not UTF-8 text";
            return false;
        }
        CFDictionarySetValue(nibs.Get(), name.Get(), models.Get());
    }
    CFDictionarySetValue(info, CFSTR("PMProductsSupported"), products.Get());
    CFDictionarySetValue(info, CFSTR("PMPPDKeysSupported"), keys.Get());
    CFDictionarySetValue(info, CFSTR("VQBundledNibFiles"), nibs.Get());
    ScopedCF<CFStringRef> maker(CreateCFString(plan.maker));
    if (makersLogo && maker.Get() != nullptr)
        CFDictionarySetValue(info, CFSTR("CFBundleName"), maker.Get());

    ScopedCF<CFDataRef> xml(CFPropertyListCreateXMLData(kCFAllocatorDefault, info));
    if (xml.Get() == nullptr) {
        *error = "the Info.plist could not be written as XML";
        return false;
    }
    return WriteWholeFile(path, CFDataGetBytePtr(xml.Get()), static_cast<size_t>(CFDataGetLength(xml.Get())), error,
                          durability);
}

// The language ("en", "fr", ...) of a localization folder's name ("French",
// "fr", "fr_CA"), or "" for a name of none.
std::string FolderLanguage(const std::string& folder)
{
    static const std::map<std::string, std::string> kNamed = {
        {"English", "en"}, {"French", "fr"}, {"German", "de"}, {"Japanese", "ja"}};
    auto named = kNamed.find(folder);
    if (named != kNamed.end())
        return named->second;
    char name[kPPDLanguageNameSize];
    return GetPPDLanguageName(folder.c_str(), name, sizeof name) ? std::string(name) : std::string();
}

// The title a table of language gives the tab from source: the kind's title
// from the table's own kindTitles, a group's translation in the user's
// language's table; "" where the nib's title serves.
std::string TabTitleIn(const BundleTabSource& source, const std::string& tableLanguage, const std::string& userLanguage,
                       const std::map<int, std::string>& kindTitles)
{
    std::string title;
    if (source.kind >= 0) {
        auto kind = kindTitles.find(source.kind);
        title = kind != kindTitles.end() ? kind->second : kKindTitles[source.kind];
    } else if (!tableLanguage.empty() &&
               (tableLanguage == userLanguage || tableLanguage == userLanguage.substr(0, userLanguage.find('_')))) {
        title = source.translated;
    }
    if (title.empty() || source.part == 1)
        return title;
    return title + " (" + std::to_string(source.part) + ")";
}

// A .strings entry of key and text, its quotes and backslashes escaped.
std::string StringsEntry(const std::string& key, const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c == '\n' ? ' ' : c;
    }
    return "\"" + key + "\" = \"" + escaped + "\";\n";
}

// A strings table with its tab titles (the keys "5001" and on) taken out,
// and the titles of the kinds it held there.
struct TableWithoutTabTitles {
    std::string kept;
    std::map<int, std::string> kindTitles;
};

// The table text without its tab titles. Every bundle of a run is made from
// the same template, so each table's answer is kept for the next bundle
// (and handed out as a copy, which no other thread's call can clear).
TableWithoutTabTitles WithoutTabTitles(const std::string& text)
{
    static const std::regex kTabTitle(R"re("5([0-9]{3})"[ \t\r\n]*=[ \t\r\n]*"((?:[^"\\]|\\.)*)"[ \t\r\n]*;\r?\n?)re");
    static std::mutex lock;
    static std::map<std::string, TableWithoutTabTitles> tables;
    std::lock_guard<std::mutex> hold(lock);
    auto known = tables.find(text);
    if (known != tables.end())
        return known->second;
    if (tables.size() >= 64) // a long run over many templates keeps the latest
        tables.clear();
    TableWithoutTabTitles& table = tables[text];
    // The template's own tab titles are the titles of the kinds.
    for (std::sregex_iterator m(text.begin(), text.end(), kTabTitle), end; m != end; ++m) {
        int place = std::stoi((*m)[1].str()) - 1;
        if (place >= 0 && place < static_cast<int>(std::size(kKindTitles)) &&
            (*m)[2].str().find('\\') == std::string::npos)
            table.kindTitles[place] = (*m)[2].str();
    }
    table.kept = std::regex_replace(text, kTabTitle, "");
    if (!table.kept.empty() && table.kept.back() != '\n')
        table.kept += '\n';
    return table;
}

// Replaces the tab titles (the keys "5001" and on, as the pane looks them
// up) of the copied bundle's Localizable.strings tables with the plan's in
// each table's language: for each tab place that every window fills from
// one source (TabTitleIn); the rest are taken out, so the nib's titles serve.
// Without tablesTitleTabs (a nib per language, each titling its own tabs)
// every tab title is taken out. False with the reason in *error.
bool WriteTabTitleStrings(const BundlePlan& plan, const std::string& userLanguage, bool tablesTitleTabs,
                          const std::string& bundle, FileDurability durability, std::string* error)
{
    namespace fs = std::filesystem;
    // The source of each tab place; null where the windows differ on it.
    std::vector<const BundleTabSource*> places;
    auto same = [](const BundleTabSource& a, const BundleTabSource& b) {
        return a.kind == b.kind && a.translated == b.translated && a.part == b.part;
    };
    static const std::vector<BundleWindow> kNoWindows;
    for (const BundleWindow& window : tablesTitleTabs ? plan.windows : kNoWindows)
        for (size_t t = 0; t < window.tabSources.size(); t++) {
            if (t >= places.size())
                places.push_back(&window.tabSources[t]);
            else if (places[t] != nullptr && !same(*places[t], window.tabSources[t]))
                places[t] = nullptr;
        }
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(bundle) / kResourcesPath, failure)) {
        fs::path table = entry.path() / "Localizable.strings";
        std::error_code absent; // a folder without a table (a language of the PPDs only) is passed over
        if (entry.path().extension() != ".lproj" || !fs::is_regular_file(table, absent))
            continue;
        std::string text;
        if (!ReadWholeFile(table.string(), kPDFileStringsTable, &text, error))
            return false;
        if (!IsUTF8Text(text)) {
            *error = "\"" + table.string() + "\" is not UTF-8 text; its tab titles cannot be written";
            return false;
        }
        TableWithoutTabTitles stripped = WithoutTabTitles(text);
        const std::map<int, std::string>& kindTitles = stripped.kindTitles;
        std::string kept = std::move(stripped.kept);
        std::string language = FolderLanguage(entry.path().stem().string());
        for (size_t t = 0; t < places.size(); t++) {
            std::string title = places[t] != nullptr ? TabTitleIn(*places[t], language, userLanguage, kindTitles) : "";
            if (!title.empty())
                kept += StringsEntry(std::to_string(5001 + t), title);
        }
        if (kept != text && !WriteWholeFile(table.string(), kept, error, durability))
            return false;
    }
    if (failure) {
        *error = "reading \"" + (fs::path(bundle) / kResourcesPath).string() + "\": " + failure.message();
        return false;
    }
    return true;
}

// Reads the logo and checks it as the pane does: a PNG that CoreGraphics
// decodes and that fits the logo's place. The file's bytes, or false with the
// reason in *error.
bool ReadLogo(const std::string& path, std::string* bytes, std::string* error)
{
    if (!ReadWholeFile(path, kPDFileImage, bytes, error))
        return false;
    ScopedCF<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes->data()),
                                          static_cast<CFIndex>(bytes->size())));
    CGDataProviderRef provider = data.Get() != nullptr ? CGDataProviderCreateWithCFData(data.Get()) : nullptr;
    CGImageRef image = provider != nullptr
                           ? CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault)
                           : nullptr;
    if (provider != nullptr)
        CGDataProviderRelease(provider);
    if (image == nullptr) {
        *error = "the logo \"" + path + "\" is not a PNG image the pane can read";
        return false;
    }
    size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
    CGImageRelease(image);
    const size_t placeWidth = kBundleLogoWidth, placeHeight = kBundleLogoHeight;
    if (width > placeWidth || height > placeHeight) {
        *error = "the logo \"" + path + "\" is " + std::to_string(width) + "x" + std::to_string(height) +
                 " pixels; the pane's place for it is " + std::to_string(placeWidth) + "x" +
                 std::to_string(placeHeight);
        return false;
    }
    return true;
}

// A .lproj folder of the template and the language it speaks.
struct TemplateFolder {
    std::string folder;   // "French"
    std::string language; // "fr"
};

// The template's localization folders whose language is known, English first.
std::vector<TemplateFolder> TemplateFolders(const std::string& templatePath)
{
    namespace fs = std::filesystem;
    std::vector<TemplateFolder> folders = {{"English", "en"}};
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(templatePath) / kResourcesPath, failure)) {
        std::string folder = entry.path().stem().string();
        std::string language = FolderLanguage(folder);
        if (entry.path().extension() == ".lproj" && !language.empty() && folder != "English" &&
            entry.is_directory(failure))
            folders.push_back({folder, language});
    }
    std::sort(folders.begin() + 1, folders.end(),
              [](const TemplateFolder& a, const TemplateFolder& b) { return a.folder < b.folder; });
    return folders;
}

// The titles a language's strings table of the template gives the tabs the
// maker names itself: the shipped tabs' kinds, and libcups's "General".
struct LanguageTitles {
    std::map<int, std::string> kinds;
    std::string general = kGeneralGroup;
};

// Reads them from the table of folder (English's where it has none).
LanguageTitles ReadLanguageTitles(const std::string& templatePath, const std::string& folder)
{
    static const std::regex kGeneral(R"re("General"[ \t\r\n]*=[ \t\r\n]*"((?:[^"\\]|\\.)*)"[ \t\r\n]*;)re");
    LanguageTitles titles;
    std::string text, error;
    std::filesystem::path resources = std::filesystem::path(templatePath) / kResourcesPath;
    if (!ReadWholeFile((resources / (folder + ".lproj") / "Localizable.strings").string(), kPDFileStringsTable, &text,
                       &error) &&
        !ReadWholeFile((resources / "English.lproj" / "Localizable.strings").string(), kPDFileStringsTable, &text,
                       &error))
        return titles;
    if (!IsUTF8Text(text))
        return titles;
    titles.kinds = WithoutTabTitles(text).kindTitles;
    std::smatch general;
    if (std::regex_search(text, general, kGeneral) && general[1].str().find('\\') == std::string::npos)
        titles.general = general[1].str();
    return titles;
}

// The languages a bundle of every language lays out: English, the
// template's, then those the PPDs translate, in the order found. False with
// the reason in *error when a PPD cannot be read.
bool EveryBundleLanguage(const BundleRequest& request, const std::vector<TemplateFolder>& folders,
                         std::vector<std::string>* languages, std::string* error)
{
    for (const TemplateFolder& folder : folders)
        languages->push_back(folder.language);
    for (const std::string& path : request.ppdPaths) {
        PrinterPPD printer;
        if (!OpenPrinterPPD(path, printer, error, true))
            return false;
        for (const std::string& language : PPDTranslatedLanguages(printer))
            if (std::find(languages->begin(), languages->end(), language) == languages->end())
                languages->push_back(language);
        ClosePrinterPPD(printer);
    }
    return true;
}

// The .lproj folder of language: the template's, else one named for it.
std::string FolderOfLanguage(const std::string& language, const std::vector<TemplateFolder>& folders)
{
    for (const TemplateFolder& folder : folders)
        if (folder.language == language)
            return folder.folder;
    return language;
}

// A tab's title in language l of the plan: a kind's title from the
// language's table, a group's translation (libcups's own "General" group,
// untranslated, the table's title for it), " (n)" after a group's further tabs.
std::string LocalTabTitle(const BundleTabSource& from, const PPDSource& source, size_t l, const LanguageTitles& titles)
{
    std::string title;
    if (from.kind >= 0) {
        auto kind = titles.kinds.find(from.kind);
        title = kind != titles.kinds.end() ? kind->second : kKindTitles[from.kind];
    } else {
        size_t g = static_cast<size_t>(from.group);
        title = g < source.groupsIn[l].size() ? source.groupsIn[l][g] : std::string();
        if (g < source.groupNames.size() && source.groupNames[g] == kGeneralGroup && title == kGeneralGroup)
            title = titles.general;
    }
    return from.part == 1 ? title : title + " (" + std::to_string(from.part) + ")";
}

// Window w of the plan laid out in its language l: each row as wide as the
// widest look of its option over the window's PPDs, titled in the first's.
bool LocalizeWindow(const BundleWindow& window, const std::vector<const PPDSource*>& windowSources, size_t l,
                    const LanguageTitles& titles, BundleWindow* localized, std::string* error)
{
    *localized = window;
    for (BundleRow& row : localized->rows) {
        bool first = true;
        for (const PPDSource* source : windowSources) {
            std::string keyword;
            const PPDOptionInfo* info = FindOptionForKey(*source, row.key, &keyword);
            if (info == nullptr || l >= info->looks.size())
                continue;
            const OptionLook& look = info->looks[l];
            if (first)
                row.title = look.title.empty() ? row.title : look.title;
            row.labelWidth = first ? look.labelWidth : std::max(row.labelWidth, look.labelWidth);
            row.controlWidth = first ? look.controlWidth : std::max(row.controlWidth, look.controlWidth);
            first = false;
        }
    }
    const PPDSource& source = *windowSources.front();
    if (!PlaceRows(localized->rows, source, localized, error))
        return false;
    for (size_t t = 0; t < localized->tabs.size(); t++)
        localized->tabs[t] = LocalTabTitle(localized->tabSources[t], source, l, titles);
    return true;
}

} // namespace

// The language whose texts the rows must hold: the request's, English
// when it names none.
static std::string RequestLanguage(const BundleRequest& request)
{
    return request.language.empty() ? "en" : request.language;
}

// Works out the key list and the windows (see the header).
bool PlanBundle(const BundleRequest& request, BundlePlan* plan, std::string* error)
{
    if (plan == nullptr || error == nullptr)
        return false;
    *plan = BundlePlan();
    error->clear();
    if (request.ppdPaths.empty()) {
        *error = "no PPD file given";
        return false;
    }

    const PageText* page = PageText::Shared(error);
    if (page == nullptr)
        return false;
    const std::vector<TemplateFolder> folders = TemplateFolders(request.templatePath);
    std::vector<std::string> languages = {RequestLanguage(request)};
    if (request.everyLanguage) {
        languages.clear();
        if (!EveryBundleLanguage(request, folders, &languages, error))
            return false;
    }
    std::vector<PPDSource> sources(request.ppdPaths.size());
    for (size_t p = 0; p < request.ppdPaths.size(); p++)
        if (!ReadPPDSource(request.ppdPaths[p], *page, languages, sources[p], error))
            return false;
    plan->maker = sources.front().manufacturer.empty() ? sources.front().model : sources.front().manufacturer;

    // The key list: the user's, or every option of the PPDs in order of first
    // appearance, without installable options, PageRegion and Collate (the
    // print dialog's own Collated box stands for it).
    if (!request.keys.empty()) {
        plan->keys = request.keys;
    } else {
        std::set<std::string> listed;
        for (const PPDSource& source : sources)
            for (const std::string& keyword : source.order) {
                const PPDOptionInfo& info = source.options.at(keyword);
                if (info.installable || keyword == "PageRegion" || keyword == "Collate" ||
                    !listed.insert(keyword).second)
                    continue;
                plan->keys.push_back(keyword);
            }
    }
    for (const std::string& key : plan->keys)
        if (key.empty() || !IsUTF8Text(key)) {
            *error = "the key \"" + key + "\" is not a PPD keyword";
            return false;
        }

    // One window per distinct layout; the first PPD of a model decides its window.
    std::map<std::string, size_t> windowBySignature;
    std::map<std::string, std::string> signatureByModel;
    std::vector<std::vector<const PPDSource*>> windowSources;
    for (const PPDSource& source : sources) {
        BundleWindow window;
        std::vector<BundleRow>& rows = window.rows;
        for (size_t i = 0; i < plan->keys.size(); i++) {
            std::string keyword;
            const PPDOptionInfo* info = FindOptionForKey(source, plan->keys[i], &keyword);
            if (info == nullptr)
                continue;
            BundleRow row;
            row.position = static_cast<long>(i);
            row.key = plan->keys[i];
            row.title = info->title;
            row.checkBox = info->checkBox;
            row.group = info->group;
            row.labelWidth = info->labelWidth;
            row.controlWidth = info->controlWidth;
            rows.push_back(row);
        }
        if (!PlaceRows(rows, source, &window, error)) {
            *error = "\"" + source.path + "\": " + *error;
            return false;
        }
        std::string signature = LayoutSignature(window);
        auto known = signatureByModel.find(source.model);
        if (known != signatureByModel.end()) {
            if (known->second != signature)
                plan->warnings.push_back("\"" + source.path + "\" names the model \"" + source.model +
                                         "\" of an earlier PPD with other options; the earlier layout serves it");
            continue;
        }
        signatureByModel[source.model] = signature;
        plan->models.push_back(source.model);
        auto found = windowBySignature.find(signature);
        if (found == windowBySignature.end()) {
            window.name = "PrintSetting_" + std::to_string(plan->windows.size());
            found = windowBySignature.emplace(signature, plan->windows.size()).first;
            plan->windows.push_back(window);
            windowSources.emplace_back();
        }
        plan->windows[found->second].models.push_back(source.model);
        windowSources[found->second].push_back(&source);
    }

    // The nibs: the windows laid out again in each language.
    for (size_t l = 0; l < languages.size(); l++) {
        BundleNib nib;
        nib.language = languages[l];
        nib.folder = request.everyLanguage ? FolderOfLanguage(languages[l], folders) : std::string("English");
        LanguageTitles titles = ReadLanguageTitles(request.templatePath, nib.folder);
        for (size_t w = 0; w < plan->windows.size(); w++) {
            BundleWindow localized;
            if (!LocalizeWindow(plan->windows[w], windowSources[w], l, titles, &localized, error))
                return false;
            // One nib alone keeps the PPDs' own titles: the strings tables give the tabs theirs.
            if (!request.everyLanguage)
                localized.tabs = plan->windows[w].tabs;
            nib.windows.push_back(localized);
        }
        plan->nibs.push_back(nib);
    }
    return true;
}

// Plans and writes the bundle (see the header).
bool MakeBundle(const BundleRequest& request, BundlePlan* plan, std::string* error)
{
    if (plan == nullptr || error == nullptr)
        return false;
    if (!PlanBundle(request, plan, error))
        return false;
    namespace fs = std::filesystem;
    std::error_code failure;
    if (!fs::is_regular_file(fs::path(request.templatePath) / kInfoPlistPath, failure)) {
        *error = "\"" + request.templatePath + "\" is not a built pane bundle (it has no " + kInfoPlistPath + ")";
        return false;
    }
    if (request.outputPath.empty() || fs::exists(request.outputPath, failure)) {
        *error = request.outputPath.empty() ? std::string("no output folder given")
                                            : "\"" + request.outputPath + "\" exists already";
        return false;
    }
    std::string logo;
    if (!request.logoPath.empty() && !ReadLogo(request.logoPath, &logo, error))
        return false;
    // The bundle is built in a folder beside its place and renamed into it
    // whole: a failure leaves no bundle, not half of one.
    std::string building;
    if (!MakeFolderBeside(request.outputPath, request.templatePath, &building, error))
        return false;
    const FileDurability durability = request.scratch ? FileDurability::kThisRunOnly : FileDurability::kSynced;
    // Every file the maker changes afterwards is written beside and renamed
    // over, so a link to the template's file is never written through.
    bool linked = false;
    if (request.scratch) {
        fs::copy(request.templatePath, building, fs::copy_options::recursive | fs::copy_options::create_hard_links,
                 failure);
        linked = !failure;
        if (!linked) { // on another file system: the links made so far go, and the files are copied
            failure.clear();
            std::vector<fs::path> made;
            for (const fs::directory_entry& entry : fs::directory_iterator(building, failure))
                made.push_back(entry.path());
            for (const fs::path& path : made)
                fs::remove_all(path, failure);
        }
    }
    // Copied by the host's own copy rather than fs::copy, whose short
    // sendfile at a full disk or the file size limit reads "Input/output error".
    std::string copyError = failure ? failure.message() : std::string();
    if (!linked && copyError.empty())
        CopyFolderInto(request.templatePath, building, &copyError);
    if (!copyError.empty()) {
        *error = "copying \"" + request.templatePath + "\" to \"" + building + "\": " + copyError;
    } else if (WriteInfoPlist(*plan, !logo.empty(), (fs::path(building) / kInfoPlistPath).string(), durability,
                              error) &&
               WriteNibs(*plan, building, durability, error) &&
               WriteTabTitleStrings(*plan, RequestLanguage(request), !request.everyLanguage, building, durability,
                                    error) &&
               (logo.empty() ||
                WriteWholeFile((fs::path(building) / kResourcesPath / kLogoName).string(), logo, error, durability)) &&
               (!request.manifest || WriteFolderManifest(building, error, durability)) &&
               MoveFolderIntoPlace(building, request.outputPath, error, durability)) {
        return true;
    }
    fs::remove_all(building, failure);
    return false;
}
