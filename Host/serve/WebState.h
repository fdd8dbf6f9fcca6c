// The state of the print dialog as the browser page draws it: the host's
// report of the pane as it stands (the fields of docs/host-json.md) and the
// dialog window's control tree read back through the driving surface.
#ifndef HOST_WEBSTATE_H
#define HOST_WEBSTATE_H

#include <Carbon/Carbon.h>
#include <nlohmann/json.hpp>

#include "DialogPlayer.h"
#include "Report.h"
#include "ServeDocument.h"
#include "ServePreview.h"

// The window's title and content bounds and its controls as a tree, each
// with kind, ID, bounds in window coordinates, value range, visibility,
// enabled state, conflict style, texts and (popups) menu items. An empty
// object for a null window.
nlohmann::json WindowTreeToJson(WindowRef window);

// The page's state: the report as pde-host --json writes it, with the end
// state read now but for the server's printers (which the caller adds, as
// last read: nothing here asks a server), plus "window" (WindowTreeToJson)
// and "jobSettings". report is not changed.
nlohmann::json PageStateToJson(DialogPlayer& player, const HostReport& report);

// The sheet the preview draws, from the page's state: the paper of the
// PageSize row (its size from the PPD), else the page format's; the Duplex
// row's choice, else the ticket's; the layout's numberUp and orientation
// (jobSettings); the document chosen, else the test page of the
// rows' choices.
PreviewOrder SheetFromState(DialogPlayer& player, const nlohmann::json& state, const ServeDocument& document);

#endif
