// The page's state as one JSON document.
#include "WebState.h"

#include <PlatformDriving/PlatformDriving.h>

#include "CFConversions.h"
#include "Dialog.h"
#include "DialogJobs.h"
#include "DialogPlayer.h"

#include <cups/ppd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// Builds the JSON state the page is drawn from, then reads that same JSON back to work out the
// sheet for the preview. PageStateToJson starts from the report and adds the window's control
// tree, walked recursively from the root control, the job settings, the suggestions and the
// presets. SheetFromState expects a state built that way, so it runs second;
// ServeWorker::PaneState calls both under the pane's lock, which keeps the dialog from changing
// between them. Nothing is kept here from one call to the next.
enum { kTreeDepthLimit = 64 };

// The four characters of a control kind or signature; "0" for zero.
static std::string CodeText(OSType code)
{
    return code == 0 ? "0" : FourCharCodeText(code);
}

// One control and, below it, its subcontrols.
static nlohmann::json ControlToJson(ControlRef control, int depth)
{
    // A control whose state cannot be read becomes an empty object, and its subcontrols are not
    // visited.
    PDControlState state;
    if (PDGetControlState(control, &state) != noErr)
        return nlohmann::json::object();
    nlohmann::json node = {
        {"kind", CodeText(state.kind.kind)},
        {"signature", CodeText(state.id.signature)},
        {"id", state.id.id},
        {"bounds", {state.bounds.top, state.bounds.left, state.bounds.bottom, state.bounds.right}},
        {"value", state.value},
        {"minimum", state.minimum},
        {"maximum", state.maximum},
        {"visible", state.visible != 0},
        {"shown", state.effectivelyVisible != 0},
        {"enabled", state.enabled != 0},
        {"conflict", IsConflictStyle(state.style)},
    };
    // The optional texts and the image get a key only when the control has them, so a missing key
    // means none and differs from an empty title.
    if (state.title != nullptr)
        node["title"] = StringFromCF(state.title);
    if (state.text != nullptr)
        node["text"] = StringFromCF(state.text);
    if (state.help != nullptr)
        node["help"] = StringFromCF(state.help);
    if (state.image != nullptr)
        node["image"] = {{"width", CGImageGetWidth(state.image)}, {"height", CGImageGetHeight(state.image)}};
    if (state.kind.kind == kControlKindTabs) {
        nlohmann::json titles = nlohmann::json::array();
        // Tabs are numbered from 1 and the control's maximum is their count: a maximum of 3 reads
        // tabs 1, 2 and 3, a maximum of 0 gives an empty array.
        for (SInt32 tab = 1; tab <= state.maximum; tab++)
            titles.push_back(StringFromCF(PDGetTabTitle(control, tab)));
        node["tabs"] = titles;
    }
    if (state.menu != nullptr) {
        nlohmann::json items = nlohmann::json::array();
        UInt16 count = CountMenuItems(state.menu);
        for (UInt16 item = 1; item <= count; item++) {
            PDMenuItemState itemState;
            if (PDGetMenuItemState(state.menu, item, &itemState) == noErr)
                items.push_back({{"text", StringFromCF(itemState.text)}, {"enabled", itemState.enabled != 0}});
        }
        node["items"] = items;
    }

    nlohmann::json children = nlohmann::json::array();
    UInt16 count = 0;
    // The root is at depth 0, so a control at depth 64 is still written, but with an empty
    // "controls" array. The limit bounds the recursion.
    if (depth < kTreeDepthLimit && CountSubControls(control, &count) == noErr) {
        for (UInt16 i = 1; i <= count; i++) {
            ControlRef child = nullptr;
            if (GetIndexedSubControl(control, i, &child) == noErr && child != nullptr)
                children.push_back(ControlToJson(child, depth + 1));
        }
    }
    node["controls"] = children;
    return node;
}

// The window and its control tree (see the header).
nlohmann::json WindowTreeToJson(WindowRef window)
{
    ControlRef root = nullptr;
    if (window == nullptr || GetRootControl(window, &root) != noErr || root == nullptr)
        return nlohmann::json::object();
    CFStringRef title = nullptr;
    std::string titleText;
    // The copied title belongs to this function and must be released; when the copy fails,
    // titleText stays empty.
    if (CopyWindowTitleAsCFString(window, &title) == noErr && title != nullptr) {
        titleText = StringFromCF(title);
        CFRelease(title);
    }
    // The root control spans the window's content.
    nlohmann::json tree = ControlToJson(root, 0);
    // The root is not listed as a control itself: its bounds and subcontrols are lifted into the
    // window. The defaults serve a root that came back as an empty object.
    return {{"title", titleText},
            {"bounds", tree.value("bounds", nlohmann::json::array())},
            {"controls", tree.value("controls", nlohmann::json::array())}};
}

// The page's state (see the header).
nlohmann::json PageStateToJson(DialogPlayer& player, const HostReport& report)
{
    // The pane's state is recorded in a copy, so the run's own report keeps its alerts and gains
    // nothing from a page that reads the state.
    HostReport now = report;
    now.alerts.clear();
    player.RecordPaneState(now);
    nlohmann::json state = ReportToJson(now);
    state["window"] = WindowTreeToJson(player.GetDialog().Window());
    state["jobSettings"] = JobSettingsToJson(player.Jobs().Settings());
    // What clears a conflict, for the line that names it before Print.
    if (player.GetDialog().AnyRowInConflict()) {
        // Suggestions are searched for only during a conflict; without one the state has no
        // "suggestions" key.
        Resolution resolution = player.Resolver().FindSuggestions();
        state["suggestions"] = SuggestionsToJson(resolution.suggestions);
    }
    state["presets"] = player.GetPresets().PresetsJson();
    return state;
}

// The choice of the row of key in the state, or "" when it has none.
static std::string RowChoice(const nlohmann::json& state, const char* key)
{
    // The first row with the key wins. A row lacking "key" reads as "" and so matches no real key.
    for (const nlohmann::json& row : state.value("rows", nlohmann::json::array()))
        if (row.value("key", "") == key)
            return row.value("choice", "");
    return "";
}

// The paper's size in points as the PPD gives the size name; false when it has none.
static bool PPDPaperSize(const PrinterPPD& printer, const std::string& name, double* width, double* length)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ppd_size_t* size = printer.ppd != nullptr && !name.empty() ? ppdPageSize(printer.ppd, name.c_str()) : nullptr;
#pragma GCC diagnostic pop
    // The outputs are written only on success, so the caller's defaults survive a size that is not
    // found.
    if (size == nullptr || size->width <= 0 || size->length <= 0)
        return false;
    *width = size->width;
    *length = size->length;
    return true;
}

// The sheet the preview draws (see the header).
PreviewOrder SheetFromState(DialogPlayer& player, const nlohmann::json& state, const ServeDocument& document)
{
    PreviewOrder order;
    const nlohmann::json paper = state.value("paper", nlohmann::json::object());
    order.paperName = RowChoice(state, "PageSize");
    // Name and size come from one source: if the PPD lacks the row's size, the name is replaced
    // too, by the state's paper. A width or length missing there leaves the order's own default.
    if (order.paperName.empty() ||
        !PPDPaperSize(player.GetDialog().Printer(), order.paperName, &order.paperWidth, &order.paperLength)) {
        order.paperName = paper.value("name", "");
        order.paperWidth = paper.value("width", order.paperWidth);
        order.paperLength = paper.value("length", order.paperLength);
    }
    order.duplex = RowChoice(state, "Duplex");
    const nlohmann::json ticket = state.value("ticket", nlohmann::json::object());
    // The ticket counts only when no row gives a choice. The contains test comes first because []
    // on a const object needs a key that exists.
    if (order.duplex.empty() && ticket.contains("Duplex") && ticket["Duplex"].is_string())
        order.duplex = ticket["Duplex"].get<std::string>();
    const nlohmann::json layout = state.value("jobSettings", nlohmann::json::object());
    if (layout.contains("numberUp") && layout["numberUp"].is_number_integer())
        order.numberUp = layout["numberUp"].get<int>();
    if (layout.contains("orientation") && layout["orientation"].is_string())
        order.orientation = layout["orientation"].get<std::string>();
    // A chosen document is drawn instead of the test page, so the options below are not gathered.
    if (document.Chosen()) {
        order.documentPath = document.Path();
        order.documentType = document.Type();
        order.documentName = document.Name();
        return order;
    }
    std::vector<std::pair<std::string, std::string>> options;
    for (const nlohmann::json& row : state.value("rows", nlohmann::json::array()))
        options.emplace_back(row.value("key", ""), row.value("choice", ""));
    // Sorting by key, then choice, makes the list independent of row order: PageSize=A4,
    // Duplex=None becomes Duplex, PageSize.
    std::sort(options.begin(), options.end());
    const PrintQueue* queue = player.Jobs().Queue();
    // Without a queue, a default PrintQueue stands in, so the pointer is not followed when null.
    order.testPage = QueueTestDocument(queue != nullptr ? *queue : PrintQueue(), options);
    return order;
}
