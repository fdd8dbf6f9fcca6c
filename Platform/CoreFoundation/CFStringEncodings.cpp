/* Text encodings: UTF-8 checks, UTF-16 walks and every conversion that goes
 * through glibc iconv. */
#include "CoreFoundation/CFPrivate.h"

#include <cerrno>
#include <clocale>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <string>

/* glibc iconv name for an 8-bit or multi-byte encoding, or NULL when it is not one. */
static const char* iconvName(CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingMacRoman:
        return "MACINTOSH";
    /* CP932 keeps ASCII as ASCII and maps the vendor rows Japanese PPDs use. */
    case kCFStringEncodingMacJapanese:
        return "CP932";
    case kCFStringEncodingShiftJIS:
        return "SHIFT_JIS";
    case kCFStringEncodingWindowsLatin1:
        return "CP1252";
    case kCFStringEncodingISOLatin1:
        return "ISO-8859-1";
    case kCFStringEncodingNextStepLatin:
        return "NEXTSTEP";
    /* The East Asian encodings of PPDs that declare none: the code pages are
     * supersets of EUC-KR, GBK and Big5 as the vendors' files use them. */
    case kCFStringEncodingDOSJapanese:
        return "CP932";
    case kCFStringEncodingDOSChineseSimplif:
        return "CP936";
    case kCFStringEncodingDOSKorean:
        return "CP949";
    case kCFStringEncodingDOSChineseTrad:
        return "CP950";
    case kCFStringEncodingGBK_95:
        return "GBK";
    case kCFStringEncodingGB_18030_2000:
        return "GB18030";
    case kCFStringEncodingEUC_KR:
        return "EUC-KR";
    case kCFStringEncodingBig5:
        return "BIG5";
    default:
        return nullptr;
    }
}

/* The iconv descriptors a thread has opened, by (to, from) name: opening one
 * costs far more than a title's conversion.  Closed when the thread ends. */
namespace
{
class IconvCache
{
  public:
    ~IconvCache()
    {
        for (auto& entry : m_open)
            iconv_close(entry.second);
    }
    /* A descriptor from "from" to "to" in its initial state, or (iconv_t)-1. */
    iconv_t Get(const char* from, const char* to)
    {
        std::string name = std::string(to) + '\n' + from;
        auto found = m_open.find(name);
        if (found != m_open.end()) {
            iconv(found->second, nullptr, nullptr, nullptr, nullptr);
            return found->second;
        }
        iconv_t cd = iconv_open(to, from);
        if (cd != (iconv_t)-1)
            m_open.emplace(name, cd);
        return cd;
    }

  private:
    std::map<std::string, iconv_t> m_open;
};
} // namespace

/* Converts bytes from one iconv encoding to another; false on any invalid or unmappable input. */
static bool iconvConvert(const char* from, const char* to, const char* bytes, size_t length, std::string* out)
{
    out->clear();
    static thread_local IconvCache descriptors;
    iconv_t cd = descriptors.Get(from, to);
    if (cd == (iconv_t)-1)
        return false;
    std::string result;
    char chunk[1024];
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        result.append(chunk, sizeof chunk - outLeft);
        if (rc == (size_t)-1 && errno != E2BIG) {
            ok = false;
            break;
        }
        /* glibc counts irreversible conversions in rc; treat them as unmappable. */
        if (rc != (size_t)-1 && rc > 0) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == (size_t)-1)
            ok = false;
        result.append(chunk, sizeof chunk - outLeft);
    }
    if (ok)
        *out = std::move(result);
    return ok;
}

/* True when bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF). */
bool cfIsValidUTF8(const char* bytes, size_t length)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t need;
        char32_t cp, min;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else
            return false;
        if (length - i <= need)
            return false;
        for (size_t k = 1; k <= need; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += need + 1;
    }
    return true;
}

/* Unicode code points of valid UTF-8 text. */
std::vector<char32_t> cfToCodePoints(const std::string& utf8)
{
    std::vector<char32_t> out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k <= extra && i + k < n; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

/* Appends code point cp (valid, non-surrogate) to utf8 as UTF-8. */
void cfAppendUTF8(std::string* utf8, char32_t cp)
{
    if (cp < 0x80) {
        utf8->push_back((char)cp);
    } else if (cp < 0x800) {
        utf8->push_back((char)(0xC0 | (cp >> 6)));
        utf8->push_back((char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        utf8->push_back((char)(0xE0 | (cp >> 12)));
        utf8->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
        utf8->push_back((char)(0x80 | (cp & 0x3F)));
    } else {
        utf8->push_back((char)(0xF0 | (cp >> 18)));
        utf8->push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
        utf8->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
        utf8->push_back((char)(0x80 | (cp & 0x3F)));
    }
}

/* Number of UTF-16 units of valid UTF-8 text. */
CFIndex cfUTF16Length(const std::string& utf8)
{
    CFIndex count = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80)
            continue; /* continuation byte */
        count += c >= 0xF0 ? 2 : 1;
    }
    return count;
}

/* UTF-16 units of valid UTF-8 text. */
std::vector<UniChar> cfToUTF16(const std::string& utf8)
{
    std::vector<UniChar> out;
    for (char32_t cp : cfToCodePoints(utf8)) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back((UniChar)(0xD800 | (cp >> 10)));
            out.push_back((UniChar)(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back((UniChar)cp);
        }
    }
    return out;
}

/* UTF-8 from host-order UTF-16 units; false on a lone surrogate. */
bool cfFromUTF16(const UniChar* chars, size_t count, std::string* utf8)
{
    utf8->clear();
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char32_t u = chars[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= count || chars[i + 1] < 0xDC00 || chars[i + 1] > 0xDFFF)
                return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
        cfAppendUTF8(&out, u);
    }
    *utf8 = std::move(out);
    return true;
}

/* Decodes UTF-16 bytes in the given byte order into UTF-8; false when odd-sized or ill-formed. */
static bool decodeUTF16(const UInt8* bytes, size_t length, bool bigEndian, std::string* utf8)
{
    if (length % 2 != 0)
        return false;
    std::vector<UniChar> units(length / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        UInt8 hi = bigEndian ? bytes[2 * i] : bytes[2 * i + 1];
        UInt8 lo = bigEndian ? bytes[2 * i + 1] : bytes[2 * i];
        units[i] = (UniChar)((hi << 8) | lo);
    }
    return cfFromUTF16(units.data(), units.size(), utf8);
}

/* Decodes bytes in encoding into UTF-8 (cfDecodeToUTF8); may throw
 * std::bad_alloc. */
static bool decodeToUTF8(const UInt8* bytes, size_t length, CFStringEncoding encoding, bool external, std::string* utf8)
{
    if (utf8 == nullptr)
        return false;
    utf8->clear();
    if (bytes == nullptr && length > 0)
        return false;
    const char* chars = reinterpret_cast<const char*>(bytes);

    switch (encoding) {
    case kCFStringEncodingUTF8:
        /* A leading BOM in an external representation is not part of the text. */
        if (external && length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            chars += 3;
            length -= 3;
        }
        if (!cfIsValidUTF8(chars, length))
            return false;
        utf8->assign(chars, length);
        return true;
    case kCFStringEncodingASCII:
        for (size_t i = 0; i < length; ++i)
            if (bytes[i] >= 0x80)
                return false;
        utf8->assign(chars, length);
        return true;
    case kCFStringEncodingUTF16: {
        bool bigEndian = true;
        if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
            bytes += 2;
            length -= 2;
        } else if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
            bigEndian = false;
            bytes += 2;
            length -= 2;
        }
        (void)external;
        return decodeUTF16(bytes, length, bigEndian, utf8);
    }
    case kCFStringEncodingUTF16BE:
        return decodeUTF16(bytes, length, true, utf8);
    case kCFStringEncodingUTF16LE:
        return decodeUTF16(bytes, length, false, utf8);
    default:
        break;
    }

    const char* name = iconvName(encoding);
    if (name == nullptr)
        return false;
    std::string out;
    if (!iconvConvert(name, "UTF-8", chars, length, &out))
        return false;
    if (!cfIsValidUTF8(out.data(), out.size()))
        return false;
    *utf8 = std::move(out);
    return true;
}

/* Encodes UTF-8 text into encoding; false when a character cannot be shown or unsupported. */
bool cfEncodeFromUTF8(const std::string& utf8, CFStringEncoding encoding, std::string* bytes)
{
    if (bytes == nullptr)
        return false;
    bytes->clear();
    switch (encoding) {
    case kCFStringEncodingUTF8:
        *bytes = utf8;
        return true;
    case kCFStringEncodingASCII:
        for (unsigned char c : utf8)
            if (c >= 0x80)
                return false;
        *bytes = utf8;
        return true;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: {
        bool bigEndian = encoding != kCFStringEncodingUTF16LE;
        for (UniChar u : cfToUTF16(utf8)) {
            char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
            bytes->push_back(bigEndian ? hi : lo);
            bytes->push_back(bigEndian ? lo : hi);
        }
        return true;
    }
    default:
        break;
    }
    const char* name = iconvName(encoding);
    if (name == nullptr)
        return false;
    return iconvConvert("UTF-8", name, utf8.data(), utf8.size(), bytes);
}

/* True when the encoding can be converted. */
bool cfEncodingAvailable(CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
    case kCFStringEncodingASCII:
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
        return true;
    default:
        break;
    }
    const char* name = iconvName(encoding);
    if (name == nullptr)
        return false;
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == (iconv_t)-1)
        return false;
    iconv_close(cd);
    return true;
}

/* The C.UTF-8 locale for case mapping, or 0 when the system lacks it. */
static locale_t unicodeLocale()
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return loc;
}

/* Simple lower-case mapping of a code point. */
char32_t cfFoldCase(char32_t cp)
{
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    locale_t loc = unicodeLocale();
    if (loc == (locale_t)0)
        return cp;
    return (char32_t)towlower_l((wint_t)cp, loc);
}

/* Decodes bytes in encoding into UTF-8; false when invalid or unsupported, or
 * when memory runs out (*utf8 then empty). */
bool cfDecodeToUTF8(const UInt8* bytes, size_t length, CFStringEncoding encoding, bool external, std::string* utf8)
{
    try {
        return decodeToUTF8(bytes, length, encoding, external, utf8);
    } catch (const std::bad_alloc&) {
        if (utf8 != nullptr)
            utf8->clear();
        return false;
    }
}
