// Which settings a row's choice conflicts with: the PPD's UIConstraints
// lines read against the choices the rows hold (and, for a key without a
// row, the choice the PPD has marked), so that the dialog can name the other
// side of a conflict and the tabs that hold it.
#ifndef HOST_PANECONFLICTS_H
#define HOST_PANECONFLICTS_H

#include "PaneView.h"
#include "PrinterPPD.h"

#include <string>
#include <vector>

// The settings that one UIConstraints line forbids together with key at
// choice, each once, as the choices stand in pane (the row of key itself is
// taken at choice).
std::vector<ConflictSide> ConflictSidesOf(const PrinterPPD& printer, const PaneSnapshot& pane, const std::string& key,
                                          const std::string& choice);

// Fills conflictsWith of every row drawn in conflict.
void FindConflictSides(const PrinterPPD& printer, PaneSnapshot& pane);

// The tabs (from 1) that hold a row drawn in conflict, in tab order.
std::vector<long> TabsInConflict(const PaneSnapshot& pane);

// The tabs (from 1) that hold no row, in tab order.
std::vector<long> EmptyTabs(const PaneSnapshot& pane);

#endif
