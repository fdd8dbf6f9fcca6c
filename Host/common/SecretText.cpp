// Whether a text may carry a secret (see the header).
#include "SecretText.h"

#include <cctype>

// True when text names a password, passcode or PIN (see the header): any of
// the words "passw", "passcode", "passwd" inside it, or a run of letters
// that ends in "pin" ("PIN", "UserPin", "JCLPIN").
bool TextMayCarrySecret(const std::string& text)
{
    std::string lowered;
    for (unsigned char c : text)
        lowered += static_cast<char>(std::tolower(c));
    for (const char* word : {"passw", "passcode", "passwd", "secret"})
        if (lowered.find(word) != std::string::npos)
            return true;
    for (size_t at = lowered.find("pin"); at != std::string::npos; at = lowered.find("pin", at + 1)) {
        size_t after = at + 3;
        if (after == lowered.size() || !std::isalpha(static_cast<unsigned char>(lowered[after])))
            return true;
    }
    return false;
}
