// pde-host's command line, read with CLI11 into the options of a run.
#ifndef HOST_HOSTCOMMANDLINE_H
#define HOST_HOSTCOMMANDLINE_H

#include "HostOptions.h"

#include <string>
#include <utility>

// Fills options from argv. Returns true to run; false to stop at once with
// *exitCode (0 after --help, non-zero after a usage error, already reported).
bool ParseHostOptions(int argc, char** argv, HostOptions& options, int* exitCode);

// Reads "T,L,B,R" into rect; false (rect untouched) unless four integers in
// the 16-bit range with top < bottom and left < right.
bool ParsePaneBounds(const std::string& text, Rect* rect);

// Reads "WxH" in points into width and length; false unless both are
// positive, finite numbers (the PPD decides which sizes the printer takes).
bool ParsePaperSize(const std::string& text, double* width, double* length);

// Splits "KEY=CHOICE"; false unless both sides are non-empty.
bool ParseInstalledOption(const std::string& text, std::pair<std::string, std::string>* option);

#endif
