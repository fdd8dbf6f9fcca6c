// The page's state as one JSON document.
#include "WebState.h"

#include <PlatformDriving/PlatformDriving.h>

#include "CFConversions.h"
#include "Dialog.h"
#include "DialogJobs.h"

enum { kTreeDepthLimit = 64 };

// The four characters of a control kind or signature; "0" for zero.
static std::string CodeText(OSType code)
{
    return code == 0 ? "0" : FourCharCodeText(code);
}

// One control and, below it, its subcontrols.
static nlohmann::json ControlToJson(ControlRef control, int depth)
{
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
    if (CopyWindowTitleAsCFString(window, &title) == noErr && title != nullptr) {
        titleText = StringFromCF(title);
        CFRelease(title);
    }
    // The root control spans the window's content.
    nlohmann::json tree = ControlToJson(root, 0);
    return {{"title", titleText},
            {"bounds", tree.value("bounds", nlohmann::json::array())},
            {"controls", tree.value("controls", nlohmann::json::array())}};
}

// The page's state (see the header).
nlohmann::json PageStateToJson(DialogPlayer& player, const HostReport& report)
{
    HostReport now = report;
    now.alerts.clear();
    player.RecordPaneState(now);
    nlohmann::json state = ReportToJson(now);
    state["window"] = WindowTreeToJson(player.GetDialog().Window());
    state["jobSettings"] = JobSettingsToJson(player.Jobs().Settings());
    state["presets"] = player.GetPresets().PresetsJson();
    return state;
}
