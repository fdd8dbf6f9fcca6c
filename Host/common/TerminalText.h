// Text from outside (a PPD, a server, a command line) as a terminal line may
// show it: seen, never obeyed.
#ifndef HOST_TERMINALTEXT_H
#define HOST_TERMINALTEXT_H

#include <string>

// The text as a line on a terminal may show it: every control character
// (C0, DEL, C1) and every byte that is not part of UTF-8 written as \xNN,
// so that what a command carried is seen, never obeyed.
std::string PrintableText(const std::string& text);

#endif
