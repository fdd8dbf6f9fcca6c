/* Strings: immutable and mutable text held as UTF-8, constants, conversion
 * to and from C and Pascal strings, comparison and formatting. */
#include "CoreFoundation/CFPrivate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

/* Type ID of strings, registered on first use. */
CFTypeID CFStringGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFString");
    return id;
}

/* A string holding utf8Text (already valid UTF-8). */
__CFString::__CFString(std::string utf8Text, bool mutableText)
    : CFObject(CFStringGetTypeID()), text(std::move(utf8Text)), isMutable(mutableText)
{
}

/* Strings are equal when their texts are. */
bool __CFString::equals(const CFObject* other) const
{
    return text == static_cast<const __CFString*>(other)->text;
}

/* Hash of the text; an immutable string keeps it. */
CFHashCode __CFString::hash() const
{
    if (isMutable)
        return (CFHashCode)std::hash<std::string>()(text);
    CFHashCode h = cachedHash.load(std::memory_order_relaxed);
    if (h == 0) {
        h = (CFHashCode)std::hash<std::string>()(text);
        cachedHash.store(h, std::memory_order_relaxed);
    }
    return h;
}

/* A string describes itself by its text. */
std::string __CFString::describe() const
{
    return text;
}

/* The string behind ref, or NULL when ref is not a string. */
static __CFString* asString(CFTypeRef ref)
{
    return cfCast<__CFString>(ref, CFStringGetTypeID());
}

/* The string behind ref when it is a mutable string, else NULL. */
static __CFString* asMutableString(CFTypeRef ref)
{
    __CFString* s = asString(ref);
    return (s && s->isMutable) ? s : nullptr;
}

/* UTF-8 text of a string, or NULL when ref is not a string. */
const std::string* cfStringText(CFStringRef ref)
{
    __CFString* s = asString(ref);
    return s ? &s->text : nullptr;
}

/* New string holding valid UTF-8 text (not checked); NULL when allocation fails. */
CFStringRef cfStringCreateUTF8(const std::string& utf8)
{
    return cfNew<__CFString>(utf8);
}

/* New string from arbitrary bytes in UTF-8; NULL when invalid or allocation fails. */
CFStringRef cfStringCreateFromUTF8Bytes(const char* bytes, size_t length)
{
    if (bytes == nullptr && length > 0)
        return nullptr;
    if (!cfIsValidUTF8(bytes, length))
        return nullptr;
    return cfNew<__CFString>(std::string(bytes, length));
}

/* The interned constant for cStr: the same text gives the same object, never freed. */
CFStringRef __CFStringMakeConstantString(const char* cStr)
{
    if (cStr == nullptr)
        return nullptr;
    static std::mutex constantsMutex;
    static std::unordered_map<std::string, __CFString*>* constants = new std::unordered_map<std::string, __CFString*>;

    std::lock_guard<std::mutex> lock(constantsMutex);
    std::string key(cStr);
    auto found = constants->find(key);
    if (found != constants->end())
        return found->second;

    /* Literals are meant to be UTF-8; other bytes are read as Mac Roman so that
     * a constant always exists. */
    std::string text;
    if (cfIsValidUTF8(key.data(), key.size())) {
        text = key;
    } else if (!cfDecodeToUTF8(reinterpret_cast<const UInt8*>(key.data()), key.size(), kCFStringEncodingMacRoman, false,
                               &text)) {
        text.clear();
    }
    __CFString* s = new __CFString(text);
    cfMakeImmortal(s);
    constants->emplace(key, s);
    return s;
}

/* New string from bytes in encoding; NULL when the bytes are invalid in it. */
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation)
{
    (void)alloc;
    if (numBytes < 0 || (bytes == nullptr && numBytes > 0))
        return nullptr;
    std::string text;
    if (!cfDecodeToUTF8(bytes, (size_t)numBytes, encoding, isExternalRepresentation, &text))
        return nullptr;
    return cfNew<__CFString>(std::move(text));
}

/* New string from a NUL-terminated C string in encoding; NULL when invalid. */
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding)
{
    if (cStr == nullptr)
        return nullptr;
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr), (CFIndex)strlen(cStr), encoding, false);
}

/* New string from a length-prefixed string in encoding; NULL when invalid. */
CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr, CFStringEncoding encoding)
{
    if (pStr == nullptr)
        return nullptr;
    return CFStringCreateWithBytes(alloc, pStr + 1, pStr[0], encoding, false);
}

/* New string from host-order UTF-16 units; NULL on a lone surrogate. */
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars)
{
    (void)alloc;
    if (numChars < 0 || (chars == nullptr && numChars > 0))
        return nullptr;
    std::string text;
    if (!cfFromUTF16(chars, (size_t)numChars, &text))
        return nullptr;
    return cfNew<__CFString>(std::move(text));
}

/* An immutable string with the same text: the same object retained when it already is one. */
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString)
{
    (void)alloc;
    __CFString* s = asString(theString);
    if (s == nullptr)
        return nullptr;
    if (!s->isMutable)
        return (CFStringRef)CFRetain(s);
    return cfNew<__CFString>(s->text);
}

/* New empty mutable string (maxLength is accepted and not enforced). */
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength)
{
    (void)alloc;
    (void)maxLength;
    return cfNew<__CFString>(std::string(), true);
}

/* New mutable string holding the text of theString. */
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef theString)
{
    (void)alloc;
    (void)maxLength;
    __CFString* s = asString(theString);
    if (s == nullptr)
        return nullptr;
    return cfNew<__CFString>(s->text, true);
}

/* Length in UTF-16 units; 0 for a non-string. */
CFIndex CFStringGetLength(CFStringRef theString)
{
    __CFString* s = asString(theString);
    return s ? cfUTF16Length(s->text) : 0;
}

/* UTF-16 unit at idx; 0 when out of range. */
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx)
{
    __CFString* s = asString(theString);
    if (s == nullptr || idx < 0)
        return 0;
    /* Walk the UTF-8 text counting UTF-16 units, without converting all of it. */
    const std::string& t = s->text;
    CFIndex unit = 0;
    for (size_t i = 0; i < t.size();) {
        unsigned char c = (unsigned char)t[i];
        size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        CFIndex units = width == 4 ? 2 : 1;
        if (idx < unit + units) {
            std::vector<UniChar> here = cfToUTF16(t.substr(i, width));
            return here[(size_t)(idx - unit)];
        }
        unit += units;
        i += width;
    }
    return 0;
}

/* NUL-terminated text in encoding within bufferSize bytes; an empty string and false when it does not fit. */
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    buffer[0] = '\0';
    __CFString* s = asString(theString);
    if (s == nullptr)
        return false;
    std::string bytes;
    if (!cfEncodeFromUTF8(s->text, encoding, &bytes))
        return false;
    if ((CFIndex)bytes.size() + 1 > bufferSize)
        return false;
    memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return true;
}

/* Length-prefixed text in encoding, at most min(bufferSize - 1, 255) bytes; empty and false when it does not fit. */
Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    buffer[0] = 0;
    __CFString* s = asString(theString);
    if (s == nullptr)
        return false;
    std::string bytes;
    if (!cfEncodeFromUTF8(s->text, encoding, &bytes))
        return false;
    CFIndex limit = bufferSize - 1 < 255 ? bufferSize - 1 : 255;
    if ((CFIndex)bytes.size() > limit)
        return false;
    memcpy(buffer + 1, bytes.data(), bytes.size());
    buffer[0] = (unsigned char)bytes.size();
    return true;
}

/* Largest byte count that length UTF-16 units can need in encoding; kCFNotFound when unsupported. */
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    if (length < 0)
        return kCFNotFound;
    switch (encoding) {
    case kCFStringEncodingUTF8:
        return length * 3;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
    case kCFStringEncodingMacJapanese:
    case kCFStringEncodingShiftJIS:
        return length * 2;
    default:
        return cfEncodingAvailable(encoding) ? length : (CFIndex)kCFNotFound;
    }
}

/* Orders two strings by code point, folding case when asked; a non-string sorts first. */
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions)
{
    __CFString* a = asString(theString1);
    __CFString* b = asString(theString2);
    if (a == nullptr || b == nullptr) {
        if (a == b)
            return kCFCompareEqualTo;
        return a == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    if (!(compareOptions & kCFCompareCaseInsensitive)) {
        int rc = a->text.compare(b->text); /* UTF-8 byte order is code point order */
        return rc < 0 ? kCFCompareLessThan : rc > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
    }
    std::vector<char32_t> x = cfToCodePoints(a->text);
    std::vector<char32_t> y = cfToCodePoints(b->text);
    size_t n = x.size() < y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t p = cfFoldCase(x[i]), q = cfFoldCase(y[i]);
        if (p != q)
            return p < q ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    if (x.size() == y.size())
        return kCFCompareEqualTo;
    return x.size() < y.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

/* True when theString begins with prefix (literally). */
Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix)
{
    __CFString* s = asString(theString);
    __CFString* p = asString(prefix);
    if (s == nullptr || p == nullptr)
        return false;
    return s->text.compare(0, p->text.size(), p->text) == 0;
}

/* Appends the text of appendedString to a mutable string. */
void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString)
{
    __CFString* s = asMutableString(theString);
    __CFString* add = asString(appendedString);
    if (s == nullptr || add == nullptr)
        return;
    if (s == add) {
        std::string copy = add->text;
        s->text += copy;
        return;
    }
    s->text += add->text;
}

/* Appends a C string in encoding; nothing happens when its bytes are invalid. */
void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding)
{
    __CFString* s = asMutableString(theString);
    if (s == nullptr || cStr == nullptr)
        return;
    std::string text;
    if (!cfDecodeToUTF8(reinterpret_cast<const UInt8*>(cStr), strlen(cStr), encoding, false, &text))
        return;
    s->text += text;
}

/* Text of a %s argument: UTF-8 when valid, else read as Mac Roman. */
static std::string cStringArgument(const char* arg)
{
    if (arg == nullptr)
        return "(null)";
    size_t n = strlen(arg);
    if (cfIsValidUTF8(arg, n))
        return std::string(arg, n);
    std::string text;
    if (cfDecodeToUTF8(reinterpret_cast<const UInt8*>(arg), n, kCFStringEncodingMacRoman, false, &text))
        return text;
    return std::string();
}

/* Formats one printf conversion (spec holds flags, width, precision, length and letter). */
template <class T> static std::string formatOne(const std::string& spec, T value)
{
    char small[128];
    int n = snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0)
        return std::string();
    if ((size_t)n < sizeof small)
        return std::string(small, (size_t)n);
    std::string big((size_t)n + 1, '\0');
    snprintf(&big[0], big.size(), spec.c_str(), value);
    big.resize((size_t)n);
    return big;
}

/* Expands format with the arguments: %@ and the common printf conversions. */
static std::string formatText(const std::string& format, va_list args)
{
    std::string out;
    size_t i = 0, n = format.size();
    while (i < n) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t start = i++;
        /* Flags, width and precision (digits only), then length modifiers. */
        while (i < n && strchr("-+ #0", format[i]))
            ++i;
        while (i < n && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i < n && format[i] == '.') {
            ++i;
            while (i < n && format[i] >= '0' && format[i] <= '9')
                ++i;
        }
        std::string length;
        while (i < n && strchr("hlqLzjt", format[i]))
            length.push_back(format[i++]);
        if (i >= n) {
            out.append(format, start, std::string::npos);
            break;
        }
        char conv = format[i++];
        std::string spec = format.substr(start, i - start);
        std::string bare = format.substr(start, i - start - length.size() - 1); /* without length and letter */
        bool isLong = length == "l" || length == "z" || length == "t" || length == "j";
        bool isLongLong = length == "ll" || length == "q";
        switch (conv) {
        case '%':
            out.push_back('%');
            break;
        case '@': {
            const void* obj = va_arg(args, const void*);
            out += cfDescribe(obj);
            break;
        }
        case 'd':
        case 'i':
            if (isLongLong)
                out += formatOne(bare + "lld", va_arg(args, long long));
            else if (isLong)
                out += formatOne(bare + "ld", va_arg(args, long));
            else
                out += formatOne(bare + "d", va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (isLongLong)
                out += formatOne(bare + "ll" + conv, va_arg(args, unsigned long long));
            else if (isLong)
                out += formatOne(bare + "l" + conv, va_arg(args, unsigned long));
            else
                out += formatOne(bare + conv, va_arg(args, unsigned int));
            break;
        case 'c': {
            int ch = va_arg(args, int);
            if (ch >= 0 && ch < 0x80)
                out += formatOne(bare + "c", ch);
            else
                cfAppendUTF8(&out, (char32_t)(ch & 0xFF));
            break;
        }
        case 's': {
            const char* arg = va_arg(args, const char*);
            std::string piece = formatOne(bare + "s", cStringArgument(arg).c_str());
            /* A precision may cut a character in two: drop the partial bytes. */
            for (int k = 0; k < 3 && !cfIsValidUTF8(piece.data(), piece.size()); ++k)
                piece.pop_back();
            out += piece;
            break;
        }
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'e':
        case 'E':
            if (length == "L")
                out += formatOne(bare + "L" + conv, va_arg(args, long double));
            else
                out += formatOne(bare + conv, va_arg(args, double));
            break;
        case 'p':
            out += formatOne(bare + "p", va_arg(args, void*));
            break;
        default:
            out += spec; /* unknown conversion: kept as written, no argument consumed */
            break;
        }
    }
    return out;
}

/* Expands format and makes valid UTF-8 of the result (a width may cut a character). */
static bool formatToString(CFStringRef format, va_list args, std::string* result)
{
    __CFString* f = asString(format);
    if (f == nullptr)
        return false;
    std::string text = formatText(f->text, args);
    if (!cfIsValidUTF8(text.data(), text.size())) {
        std::string repaired;
        if (!cfDecodeToUTF8(reinterpret_cast<const UInt8*>(text.data()), text.size(), kCFStringEncodingMacRoman, false,
                            &repaired))
            return false;
        text = repaired;
    }
    *result = std::move(text);
    return true;
}

/* New string from a format with %@ (object description) and printf conversions; NULL for a non-string format. */
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...)
{
    (void)alloc;
    (void)formatOptions;
    std::string text;
    va_list args;
    va_start(args, format);
    bool ok = formatToString(format, args, &text);
    va_end(args);
    if (!ok)
        return nullptr;
    return cfNew<__CFString>(std::move(text));
}

/* Appends formatted text to a mutable string. */
void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...)
{
    (void)formatOptions;
    __CFString* s = asMutableString(theString);
    if (s == nullptr)
        return;
    std::string text;
    va_list args;
    va_start(args, format);
    bool ok = formatToString(format, args, &text);
    va_end(args);
    if (ok)
        s->text += text;
}
