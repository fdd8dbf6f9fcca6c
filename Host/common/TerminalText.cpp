// Text from outside as a terminal line may show it.
#include "TerminalText.h"

#include <cstddef>

// The length of the UTF-8 sequence at text[at] when it is one character
// from U+00A0 up (not a C1 control, an overlong form, a surrogate or past
// U+10FFFF); 0 when the bytes there are not one.
static size_t PrintableSequenceLength(const std::string& text, size_t at)
{
    auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    unsigned lead = byte(at);
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0)
        return 0;
    // The lead byte narrows the range of the second.
    unsigned low = lead == 0xC2 || lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; i++)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

// The text as a terminal line may show it (see the header).
std::string PrintableText(const std::string& text)
{
    static const char kHexDigits[] = "0123456789abcdef";
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        auto c = static_cast<unsigned char>(text[at]);
        size_t length = c >= 0x20 && c < 0x7F ? 1 : PrintableSequenceLength(text, at);
        if (length > 0) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        shown += "\\x";
        shown += kHexDigits[c >> 4];
        shown += kHexDigits[c & 0xF];
        at++;
    }
    return shown;
}
