// Whether a text may carry a secret (a password or passcode), so that it is
// kept out of every file, log and history: one rule for every part of the
// host that would keep or show what a person typed.
#ifndef HOST_SECRETTEXT_H
#define HOST_SECRETTEXT_H

#include <string>

// True when text names a password, passcode or PIN anywhere, whatever the
// case ("set JCLPassword 1234", "{Password=…}", "UserPIN"): such a text
// is never written down. Errs on the side of a secret.
bool TextMayCarrySecret(const std::string& text);

#endif
