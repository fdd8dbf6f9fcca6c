// Conversion of PPD titles from libcups's UTF-8 into the system's script
// encoding, and the cutting of strings to the library's 255-byte limit.
#include "PPDLib/PPDLibPrivate.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace
{

// glibc's names for the two script encodings the library writes; Mac
// Japanese is written as CP932, the Shift-JIS form CoreFoundation reads it in.
const char* IconvNameFor(CFStringEncoding target)
{
    return target == kCFStringEncodingMacJapanese ? "CP932" : "MACINTOSH";
}

// Length of the UTF-8 sequence that starts at text[0] (1 for a stray byte),
// never more than the bytes left.
size_t UTF8SequenceLength(const unsigned char* text, size_t left)
{
    size_t length = 1;
    if (text[0] >= 0xC2 && text[0] <= 0xDF)
        length = 2;
    else if (text[0] >= 0xE0 && text[0] <= 0xEF)
        length = 3;
    else if (text[0] >= 0xF0 && text[0] <= 0xF4)
        length = 4;
    if (length > left)
        return left;
    for (size_t i = 1; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80)
            return i;
    return length;
}

// True for a Shift-JIS byte that starts a double-byte character.
bool IsShiftJISLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

} // namespace

// Cuts UTF-8 text to at most maxBytes; a character that would be split is
// left out whole.  Returns the cut text.
std::string PPDLibCutUTF8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Cuts Shift-JIS text to at most maxBytes, never keeping the lead byte of a
// double-byte character without its trail byte.  Returns the cut text.
std::string PPDLibCutShiftJIS(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = 0;
    while (end < text.size()) {
        size_t width = IsShiftJISLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        if (end + width > maxBytes)
            break;
        end += width;
    }
    return text.substr(0, end);
}

// Opens the iconv converter from UTF-8 to target (Mac Japanese or Mac Roman).
PPDLibTitleConverter::PPDLibTitleConverter(CFStringEncoding target)
    : m_target(target), m_converter(iconv_open(IconvNameFor(target), "UTF-8"))
{
}

// Closes the converter.
PPDLibTitleConverter::~PPDLibTitleConverter()
{
    if (m_converter != reinterpret_cast<void*>(-1))
        iconv_close(static_cast<iconv_t>(m_converter));
}

// Converts UTF-8 text into the target encoding; each character the target
// lacks, and each malformed sequence, becomes '?'.  Returns the converted
// text cut to maxBytes at a character boundary (empty when iconv lacks the
// encoding); *lossless tells whether no '?' stands in for a character.
std::string PPDLibTitleConverter::Convert(const std::string& utf8, size_t maxBytes, bool* lossless)
{
    if (lossless != nullptr)
        *lossless = m_converter != reinterpret_cast<void*>(-1);
    if (utf8.empty() || m_converter == reinterpret_cast<void*>(-1))
        return std::string();
    iconv_t converter = static_cast<iconv_t>(m_converter);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);

    std::string result;
    const unsigned char* input = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t inputLeft = utf8.size();
    char buffer[256];
    while (inputLeft > 0) {
        char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(input));
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        size_t status = iconv(converter, &inPtr, &inputLeft, &outPtr, &outLeft);
        int error = errno;
        result.append(buffer, static_cast<size_t>(outPtr - buffer));
        input = reinterpret_cast<const unsigned char*>(inPtr);
        if (status != static_cast<size_t>(-1))
            break;
        if (error == E2BIG)
            continue;
        // EILSEQ or EINVAL: the character cannot be written (or is
        // malformed or cut short); stand a '?' in for it and go on after it.
        result.push_back('?');
        if (lossless != nullptr)
            *lossless = false;
        size_t skip = UTF8SequenceLength(input, inputLeft);
        input += skip;
        inputLeft -= skip;
    }

    if (m_target == kCFStringEncodingMacJapanese)
        return PPDLibCutShiftJIS(result, maxBytes);
    return result.size() <= maxBytes ? result : result.substr(0, maxBytes);
}

// Converts one text with a converter of its own; see PPDLibTitleConverter.
std::string PPDLibConvertTitle(const std::string& utf8, CFStringEncoding target, size_t maxBytes)
{
    PPDLibTitleConverter converter(target);
    return converter.Convert(utf8, maxBytes);
}

// Writes text as a length-prefixed string into a 256-byte buffer; text longer
// than 255 bytes is expected to have been cut by the caller and is clipped.
void PPDLibWritePascal(const std::string& text, StringPtr out)
{
    size_t length = text.size() < kPPDLibMaxString ? text.size() : kPPDLibMaxString;
    out[0] = static_cast<unsigned char>(length);
    std::memcpy(out + 1, text.data(), length);
}
