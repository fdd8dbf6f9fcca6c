/* XML property lists: reading with libxml2 (no network, no DTD, no entities)
 * and writing with libxml2's text writer. */
#include "CoreFoundation/CFPrivate.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

/* Deepest nesting of containers a property list may have. */
static const int kMaxPlistDepth = 64;

/* Seconds from 1970-01-01 to 2001-01-01, the reference date of CFAbsoluteTime. */
static const double kAbsoluteTimeEpoch = 978307200.0;

/* ---- Reading ------------------------------------------------------------ */

namespace
{

// One reader serves one document: parseValue picks a maker by element name, and parseArray and
// parseDict call it back for their children. Each non-NULL result is a reference the caller must
// release or hand on, and each NULL comes with error set.
struct PlistReader {
    CFOptionFlags mutability;
    std::string error;

    /* Sets the first error met; answers NULL for convenience. */
    CFTypeRef fail(const std::string& message, const xmlNode* node)
    {
        // Containers give up after a child has failed, so keeping the first message preserves the
        // innermost cause and its line. The NULL result lets callers write "return fail(...)".
        if (error.empty()) {
            error = message;
            if (node && node->line > 0)
                error += " (line " + std::to_string(node->line) + ")";
        }
        return nullptr;
    }

    /* True for a text node holding only white space. */
    static bool isBlank(const xmlNode* n)
    {
        // A CDATA section has another node type, so even one holding only spaces counts as
        // content. A text node without content counts as blank.
        if (n->type != XML_TEXT_NODE)
            return false;
        for (const xmlChar* p = n->content; p && *p; ++p)
            if (!strchr(" \t\r\n", *p))
                return false;
        return true;
    }

    /* True for nodes a reader passes over: comments, processing instructions, blank text. */
    static bool isIgnorable(const xmlNode* n)
    {
        // This is for the gaps between elements. Text inside a leaf goes through textOf instead,
        // which keeps its blanks, so a string of two spaces stays two spaces.
        return n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE || isBlank(n);
    }

    /* Text content of an element made only of text; false (with an error) for child elements or entities. */
    bool textOf(const xmlNode* element, std::string* text)
    {
        // The pieces are joined in document order, so text split by a comment, such as ab, a
        // comment, then cd, reads as "abcd". An element without children gives an empty string and
        // succeeds.
        text->clear();
        for (const xmlNode* c = element->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
                if (c->content)
                    *text += reinterpret_cast<const char*>(c->content);
            } else if (c->type == XML_COMMENT_NODE || c->type == XML_PI_NODE) {
                continue;
            } else if (c->type == XML_ENTITY_REF_NODE) {
                // The predefined entities such as &amp; and character references already arrive as
                // plain text from libxml2, so ordinary escaped strings do not reach this branch.
                fail("entity references are not allowed in a property list", c);
                return false;
            } else {
                fail(std::string("unexpected content in <") + (const char*)element->name + ">", c);
                return false;
            }
        }
        return true;
    }

    /* Parses one value element at the given nesting depth; NULL (with an error) when malformed. */
    CFTypeRef parseValue(const xmlNode* node, int depth)
    {
        // Stray text between elements ends up here, because isIgnorable passes over blank text
        // only.
        if (node->type != XML_ELEMENT_NODE)
            return fail("expected an element", node);
        const char* name = reinterpret_cast<const char*>(node->name);
        if (strcmp(name, "dict") == 0 || strcmp(name, "array") == 0) {
            // The root value has depth 0 and each container passes depth + 1 to its children.
            // Containers at depths 0 to 63 are accepted, so 64 may be nested and the 65th is
            // refused; a leaf at depth 64 is still read. The limit also bounds the recursion.
            if (depth >= kMaxPlistDepth)
                return fail("property list nested too deeply", node);
            return strcmp(name, "dict") == 0 ? parseDict(node, depth + 1) : parseArray(node, depth + 1);
        }
        if (strcmp(name, "true") == 0 || strcmp(name, "false") == 0) {
            std::string text;
            if (!textOf(node, &text))
                return nullptr;
            // Even white space between the tags is refused, since textOf does not trim; a comment
            // there is accepted because it adds no text.
            if (!text.empty())
                return fail(std::string("<") + name + "> must be empty", node);
            // No reference is added here, although parseArray and parseDict later release each
            // value. That balances only because the boolean constants ignore retain and release.
            return name[0] == 't' ? kCFBooleanTrue : kCFBooleanFalse;
        }
        // The text is read before the name is checked, so an unknown element with a child element
        // reports unexpected content, not an unknown element.
        std::string text;
        if (!textOf(node, &text))
            return nullptr;
        if (strcmp(name, "string") == 0)
            return makeString(text, node);
        if (strcmp(name, "integer") == 0)
            return makeInteger(text, node);
        if (strcmp(name, "real") == 0)
            return makeReal(text, node);
        if (strcmp(name, "data") == 0)
            return makeData(text, node);
        if (strcmp(name, "date") == 0)
            return makeDate(text, node);
        return fail(std::string("unknown element <") + name + ">", node);
    }

    /* A string leaf, mutable when leaves are to be mutable. */
    CFTypeRef makeString(const std::string& text, const xmlNode* node)
    {
        if (!cfIsValidUTF8(text.data(), text.size()))
            return fail("string is not valid UTF-8", node);
        CFStringRef s = cfStringCreateUTF8(text);
        if (s == nullptr)
            return fail("out of memory", node);
        // With the other two options the string itself is the result; only mutable leaves need the
        // second object.
        if (mutability != kCFPropertyListMutableContainersAndLeaves)
            return s;
        CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, s);
        // The mutable copy replaces s, so this reference is dropped whether or not the copy
        // succeeded.
        CFRelease(s);
        return m ? (CFTypeRef)m : fail("out of memory", node);
    }

    /* An <integer>: optional sign, decimal or 0x hexadecimal, within 64 bits. */
    CFTypeRef makeInteger(const std::string& raw, const xmlNode* node)
    {
        // White space around the number is accepted, but any left inside it stops strtoll early
        // and fails the end check below.
        std::string text = trim(raw);
        if (text.empty())
            return fail("empty <integer>", node);
        /* Decimal, or hexadecimal after "0x"; a leading zero does not mean octal. */
        const char* start = text.c_str();
        const char* digits = start + ((start[0] == '-' || start[0] == '+') ? 1 : 0);
        // The prefix is looked for after the sign, so "-0x10" is read in base 16 and gives -16,
        // while "010" stays decimal and gives 10. strtoll itself accepts the sign and the 0x.
        int base = (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10;
        char* end = nullptr;
        // strtoll sets errno only on failure, so an old ERANGE left by another call would
        // otherwise reject a good number.
        errno = 0;
        long long value = strtoll(start, &end, base);
        // The three tests refuse a value outside signed 64 bits, text with no digits, and trailing
        // characters. A bare "0x" fails the last one, as only its "0" is consumed.
        if (errno == ERANGE || end == start || *end != '\0')
            return fail("bad <integer> \"" + text + "\"", node);
        SInt64 v = value;
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
        return n ? (CFTypeRef)n : fail("out of memory", node);
    }

    /* A <real>: a complete floating-point number. */
    CFTypeRef makeReal(const std::string& raw, const xmlNode* node)
    {
        std::string text = trim(raw);
        if (text.empty())
            return fail("empty <real>", node);
        char* end = nullptr;
        double value = strtod(text.c_str(), &end);
        // Both tests are needed: the first catches text where no number starts, the second a
        // number followed by something else, such as "1.5abc".
        if (end == text.c_str() || *end != '\0')
            return fail("bad <real> \"" + text + "\"", node);
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
        return n ? (CFTypeRef)n : fail("out of memory", node);
    }

    /* A <data>: base64 with white space allowed between characters. */
    CFTypeRef makeData(const std::string& text, const xmlNode* node)
    {
        std::vector<UInt8> bytes;
        // Empty or all-blank text decodes successfully to no bytes, so an empty <data> is a valid
        // value of length 0.
        if (!decodeBase64(text, &bytes))
            return fail("bad base64 in <data>", node);
        CFDataRef d;
        // Data counts as a leaf, so it becomes mutable only under the option that also makes
        // strings mutable, not under the one for containers alone.
        if (mutability == kCFPropertyListMutableContainersAndLeaves) {
            CFMutableDataRef m = CFDataCreateMutable(nullptr, 0);
            if (m)
                CFDataAppendBytes(m, bytes.data(), (CFIndex)bytes.size());
            d = m;
        } else {
            d = CFDataCreate(nullptr, bytes.data(), (CFIndex)bytes.size());
        }
        return d ? (CFTypeRef)d : fail("out of memory", node);
    }

    /* A <date>: "YYYY-MM-DDTHH:MM:SSZ" in UTC.  A leap second (:60) reads
     * as the second before it, since a date counts no leap seconds; so every
     * date read stays within the years 0000 to 9999 that the writer writes. */
    CFTypeRef makeDate(const std::string& raw, const xmlNode* node)
    {
        std::string text = trim(raw);
        int year, month, day, hour, minute, second;
        char tail = 0;
        int consumed = 0;
        // The result 7 stands for six numbers and the tail character; %n is not counted. consumed
        // then shows that nothing follows the Z, and the length of 20 refuses unpadded fields:
        // "2024-1-5T1:2:3Z" scans well but has only 15 characters.
        if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &year, &month, &day, &hour, &minute, &second, &tail,
                   &consumed) != 7 ||
            tail != 'Z' || (size_t)consumed != text.size() || text.size() != 20 || month < 1 || month > 12 || day < 1 ||
            day > 31 || hour > 23 || minute > 59 || second > 60)
            return fail("bad <date> \"" + text + "\"", node);
        struct tm t;
        memset(&t, 0, sizeof t);
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second == 60 ? 59 : second;
        // timegm takes the fields as UTC, where mktime would apply the local time zone. For
        // "2001-01-01T00:00:00Z" it gives 978307200, and subtracting the epoch leaves an absolute
        // time of 0.
        time_t seconds = timegm(&t);
        CFDateRef d = CFDateCreate(nullptr, (double)seconds - kAbsoluteTimeEpoch);
        return d ? (CFTypeRef)d : fail("out of memory", node);
    }

    /* An <array> of values. */
    CFTypeRef parseArray(const xmlNode* node, int depth)
    {
        // items holds one reference to each parsed value until the release loop at the end, so a
        // failure halfway through still frees the values already read.
        std::vector<CFTypeRef> items;
        bool ok = true;
        for (const xmlNode* c = node->children; c && ok; c = c->next) {
            if (isIgnorable(c))
                continue;
            // depth was already raised by parseValue when it called this method; raising it again
            // here would halve the permitted nesting.
            CFTypeRef v = parseValue(c, depth);
            if (v == nullptr)
                ok = false;
            else
                items.push_back(v);
        }
        CFTypeRef result = nullptr;
        if (ok) {
            if (mutability == kCFPropertyListImmutable) {
                result = CFArrayCreate(nullptr, items.data(), (CFIndex)items.size(), &kCFTypeArrayCallBacks);
            } else {
                CFMutableArrayRef m = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
                for (CFTypeRef v : items)
                    CFArrayAppendValue(m, v);
                result = m;
            }
            if (result == nullptr)
                fail("out of memory", node);
        }
        // This runs on success and failure alike. On success the array has retained the values
        // through its callbacks, so only the reader's own references go away.
        for (CFTypeRef v : items)
            CFRelease(v);
        return result;
    }

    /* A <dict> of <key> elements each followed by one value. */
    CFTypeRef parseDict(const xmlNode* node, int depth)
    {
        // The two vectors grow together, only once a key and its value both exist, so keys[i]
        // always belongs to values[i].
        std::vector<CFTypeRef> keys, values;
        bool ok = true;
        const xmlNode* c = node->children;
        while (ok) {
            while (c && isIgnorable(c))
                c = c->next;
            if (c == nullptr)
                break;
            if (c->type != XML_ELEMENT_NODE || strcmp((const char*)c->name, "key") != 0) {
                fail("expected <key> in <dict>", c);
                ok = false;
                break;
            }
            std::string keyText;
            if (!textOf(c, &keyText)) {
                ok = false;
                break;
            }
            const xmlNode* keyNode = c;
            c = c->next;
            // Comments and blank text may stand between a key and its value too.
            while (c && isIgnorable(c))
                c = c->next;
            if (c == nullptr) {
                fail("<key>" + keyText + "</key> has no value", keyNode);
                ok = false;
                break;
            }
            // A second <key> in place of a value is not treated as a missing value: parseValue
            // gets it and reports an unknown element <key>.
            CFTypeRef value = parseValue(c, depth);
            if (value == nullptr) {
                ok = false;
                break;
            }
            CFTypeRef key = cfIsValidUTF8(keyText.data(), keyText.size()) ? cfStringCreateUTF8(keyText) : nullptr;
            if (key == nullptr) {
                // The value is not in the vector yet, so the release loop below would miss it.
                CFRelease(value);
                fail("bad <key>", keyNode);
                ok = false;
                break;
            }
            keys.push_back(key);
            values.push_back(value);
            c = c->next;
        }
        CFTypeRef result = nullptr;
        if (ok) {
            CFMutableDictionaryRef m =
                CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
            // A repeated key replaces the earlier value, so the last one in the document wins.
            for (size_t i = 0; m && i < keys.size(); ++i)
                CFDictionarySetValue(m, keys[i], values[i]);
            if (m && mutability == kCFPropertyListImmutable) {
                // The immutable dictionary is built from m, not from the vectors, so duplicates
                // are already gone. With three pairs of which two share a key, k and v have room
                // for 3 but the count passed on is 2.
                std::vector<const void*> k(keys.size()), v(keys.size());
                CFDictionaryGetKeysAndValues(m, k.data(), v.data());
                result = CFDictionaryCreate(nullptr, k.data(), v.data(), CFDictionaryGetCount(m),
                                            &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
                // k and v only borrow their objects from m, so m may be released only after the
                // new dictionary has retained them.
                CFRelease(m);
            } else {
                result = m;
            }
            if (result == nullptr)
                fail("out of memory", node);
        }
        for (CFTypeRef k : keys)
            CFRelease(k);
        for (CFTypeRef v : values)
            CFRelease(v);
        return result;
    }

    /* text without surrounding white space. */
    static std::string trim(const std::string& text)
    {
        size_t b = text.find_first_not_of(" \t\r\n");
        // Blank text becomes empty, which makeInteger and makeReal report as an empty element.
        if (b == std::string::npos)
            return std::string();
        size_t e = text.find_last_not_of(" \t\r\n");
        return text.substr(b, e - b + 1);
    }

    /* Decodes base64 (white space ignored, '=' padding at the end only); false when malformed. */
    static bool decodeBase64(const std::string& text, std::vector<UInt8>* out)
    {
        out->clear();
        // Each symbol adds 6 bits, and a byte is taken from the top once 8 are waiting. "TWE=" has
        // the values 19, 22 and 4: after two symbols 12 bits yield 77 with 4 left, after the third
        // 10 bits yield 97 with 2 left, which are dropped. Old high bits shifted out of the 32 do
        // no harm, as at most 12 are ever pending.
        UInt32 accumulator = 0;
        int bits = 0, padding = 0;
        size_t symbols = 0;
        for (unsigned char ch : text) {
            if (strchr(" \t\r\n", ch) && ch != '\0')
                continue;
            int v;
            if (ch >= 'A' && ch <= 'Z')
                v = ch - 'A';
            else if (ch >= 'a' && ch <= 'z')
                v = ch - 'a' + 26;
            else if (ch >= '0' && ch <= '9')
                v = ch - '0' + 52;
            else if (ch == '+')
                v = 62;
            else if (ch == '/')
                v = 63;
            else if (ch == '=') {
                // Padding counts as a symbol but adds no bits, so it matters only for the limit of
                // two and for the length check at the end.
                ++padding;
                ++symbols;
                if (padding > 2)
                    return false;
                continue;
            } else
                return false;
            if (padding > 0)
                return false; /* data after padding */
            ++symbols;
            accumulator = (accumulator << 6) | (UInt32)v;
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out->push_back((UInt8)((accumulator >> bits) & 0xFF));
            }
        }
        // Padding is required: "TWE=" has 4 symbols and passes, "TWE" has 3 and fails. With at
        // most two '=' allowed, a padded last group holds at least two data symbols.
        if (symbols % 4 != 0)
            return false;
        return true;
    }
};

/* External entity loader that refuses every URL: no DTD or entity is ever read. */
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    // Documents written by CFPropertyListCreateXMLData name an external DTD in their DOCTYPE. They
    // still parse, because the options used do not ask for that DTD to be loaded.
    return nullptr;
}

} // namespace

/* Parses XML bytes into a property list; NULL with *error set when they are not one. */
static CFTypeRef parsePropertyList(const char* bytes, size_t length, CFOptionFlags mutability, std::string* error)
{
    // libxml2 takes the length as an int, so a larger size must be refused before the cast below.
    if (length > (size_t)INT32_MAX) {
        *error = "property list too large";
        return nullptr;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        *error = "out of memory";
        return nullptr;
    }
    /* No network, no DTD loading or validation, entities left unexpanded, errors kept quiet. */
    xmlExternalEntityLoader previousLoader = xmlGetExternalEntityLoader();
    // The loader is a setting of the whole library, not of ctxt, so the previous one is put back
    // as soon as parsing ends.
    xmlSetExternalEntityLoader(refuseExternalEntity);
    // "Info.plist" only names the document for libxml2; the content comes from bytes and no such
    // file is opened.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes, (int)length, "Info.plist", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlSetExternalEntityLoader(previousLoader);

    CFTypeRef result = nullptr;
    if (doc == nullptr || !ctxt->wellFormed) {
        // The error record belongs to ctxt, so its text is copied into *error before the context
        // is freed.
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        std::string message = e && e->message ? e->message : "not well-formed XML";
        // libxml2 ends its messages with a newline, which would split the text from the line
        // number added below.
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        *error = "XML error: " + message;
        if (e && e->line > 0)
            *error += " (line " + std::to_string(e->line) + ")";
    } else {
        xmlNode* root = xmlDocGetRootElement(doc);
        PlistReader reader{mutability, std::string()};
        if (root == nullptr || strcmp((const char*)root->name, "plist") != 0) {
            *error = "root element is not <plist>";
        } else {
            const xmlNode* value = nullptr;
            bool extra = false;
            // The first node that is not ignorable is the value and a further one is an error.
            // Stray text counts as well, so text after a good value is reported as more than one
            // value.
            for (const xmlNode* c = root->children; c; c = c->next) {
                if (PlistReader::isIgnorable(c))
                    continue;
                if (value)
                    extra = true;
                else
                    value = c;
            }
            if (value == nullptr)
                *error = "<plist> holds no value";
            else if (extra)
                *error = "<plist> holds more than one value";
            else {
                result = reader.parseValue(value, 0);
                if (result == nullptr)
                    *error = reader.error.empty() ? "malformed property list" : reader.error;
            }
        }
    }
    // The tree can go now: the makers build their objects from local copies of the text, so result
    // does not point into it.
    if (doc)
        xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return result;
}

/* Reads an XML property list; NULL with a reason in *errorString (owned by the caller) when malformed. */
CFTypeRef CFPropertyListCreateFromXMLData(CFAllocatorRef alloc, CFDataRef xmlData, CFOptionFlags mutabilityOption,
                                          CFStringRef* errorString)
{
    (void)alloc;
    if (errorString)
        *errorString = nullptr;
    std::string error;
    CFTypeRef result = nullptr;
    // A wrong type or option is reported through the same error text as a parse failure, so the
    // caller has one path to handle.
    if (CFGetTypeID(xmlData) != CFDataGetTypeID()) {
        error = "no property list data";
    } else if (mutabilityOption > kCFPropertyListMutableContainersAndLeaves) {
        error = "unknown mutability option";
    } else {
        result = parsePropertyList(reinterpret_cast<const char*>(CFDataGetBytePtr(xmlData)),
                                   (size_t)CFDataGetLength(xmlData), mutabilityOption, &error);
    }
    // The string is created only on failure and when asked for; on success *errorString stays
    // NULL, as set at the start.
    if (result == nullptr && errorString)
        *errorString = cfStringCreateUTF8(error);
    return result;
}

/* Parses the bytes of a property list; NULL (with *error set when given) when they are not one. */
CFTypeRef cfPropertyListCreateFromBytes(const std::string& bytes, CFOptionFlags mutability, std::string* error)
{
    std::string ignored;
    // parsePropertyList writes through its error pointer without testing it, so a caller that
    // passes NULL gets a local string in its place.
    std::string* why = error ? error : &ignored;
    why->clear();
    return parsePropertyList(bytes.data(), bytes.size(), mutability, why);
}

/* ---- Writing ------------------------------------------------------------ */

/* True when text holds no character that XML 1.0 forbids (controls other than tab, newline, return). */
static bool isXMLText(const std::string& text)
{
    // The unsigned type matters: bytes of multi-byte UTF-8 characters are 0x80 and above, and as
    // signed chars they would be negative and look like controls. A NUL byte is refused too, so
    // the c_str() calls in writeValue never cut a text short.
    for (unsigned char c : text)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

/* Writes one value as XML; false for a type a property list cannot hold, text XML cannot carry,
 * or nesting too deep. */
static bool writeValue(xmlTextWriterPtr w, CFTypeRef value, int depth)
{
    // Besides limiting depth, this ends the recursion for a container that holds itself.
    if (depth > kMaxPlistDepth)
        return false;
    CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        const std::string* text = cfStringText((CFStringRef)value);
        if (!isXMLText(*text))
            return false;
        return xmlTextWriterWriteElement(w, BAD_CAST "string", BAD_CAST text->c_str()) >= 0;
    }
    if (type == CFBooleanGetTypeID()) {
        const char* name = CFBooleanGetValue((CFBooleanRef)value) ? "true" : "false";
        // Starting and ending the element with nothing between gives the empty form, <true/> or
        // <false/>, which is what parseValue demands.
        return xmlTextWriterStartElement(w, BAD_CAST name) >= 0 && xmlTextWriterEndElement(w) >= 0;
    }
    if (type == CFNumberGetTypeID()) {
        char text[64];
        const char* name;
        if (CFNumberIsFloatType((CFNumberRef)value)) {
            double d = 0;
            CFNumberGetValue((CFNumberRef)value, kCFNumberFloat64Type, &d);
            // 17 significant digits are enough to get the same double back, at the price of longer
            // text: 0.1 is written as 0.10000000000000001.
            snprintf(text, sizeof text, "%.17g", d);
            name = "real";
        } else {
            SInt64 i = 0;
            CFNumberGetValue((CFNumberRef)value, kCFNumberSInt64Type, &i);
            snprintf(text, sizeof text, "%lld", (long long)i);
            name = "integer";
        }
        return xmlTextWriterWriteElement(w, BAD_CAST name, BAD_CAST text) >= 0;
    }
    if (type == CFDataGetTypeID()) {
        CFIndex length = CFDataGetLength((CFDataRef)value);
        // The base64 call below takes its length as an int.
        if (length > INT32_MAX)
            return false;
        if (xmlTextWriterStartElement(w, BAD_CAST "data") < 0)
            return false;
        // libxml2 may break the base64 into lines, which decodeBase64 skips. Empty data leaves out
        // the call and is read back as zero bytes.
        if (length > 0 && xmlTextWriterWriteBase64(w, reinterpret_cast<const char*>(CFDataGetBytePtr((CFDataRef)value)),
                                                   0, (int)length) < 0)
            return false;
        return xmlTextWriterEndElement(w) >= 0;
    }
    if (type == CFDateGetTypeID()) {
        double at = CFDateGetAbsoluteTime((CFDateRef)value) + kAbsoluteTimeEpoch;
        if (!std::isfinite(at))
            return false;
        /* Only the four-digit years the reader takes back. */
        static const double kFirstSecondOfYear0 = -62167219200.0, kFirstSecondOfYear10000 = 253402300800.0;
        // The check comes before the cast to time_t, because converting a double outside the
        // integer's range is undefined. The upper bound is exclusive, as it is already the first
        // second of year 10000.
        if (!(at >= kFirstSecondOfYear0 && at < kFirstSecondOfYear10000))
            return false;
        // Fractions of a second are lost, and floor drops them towards the past on both sides of
        // 1970: -0.5 becomes -1, 1969-12-31T23:59:59Z, where a plain cast would give 0 and move
        // the date forward.
        time_t seconds = (time_t)std::floor(at);
        struct tm t;
        if (gmtime_r(&seconds, &t) == nullptr)
            return false;
        char text[64];
        snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                 t.tm_hour, t.tm_min, t.tm_sec);
        return xmlTextWriterWriteElement(w, BAD_CAST "date", BAD_CAST text) >= 0;
    }
    if (type == CFArrayGetTypeID()) {
        if (xmlTextWriterStartElement(w, BAD_CAST "array") < 0)
            return false;
        CFIndex n = CFArrayGetCount((CFArrayRef)value);
        // One item that cannot be written fails the whole list. The open elements are left as they
        // are, since CFPropertyListCreateXMLData then throws the text away.
        for (CFIndex i = 0; i < n; ++i)
            if (!writeValue(w, CFArrayGetValueAtIndex((CFArrayRef)value, i), depth + 1))
                return false;
        return xmlTextWriterEndElement(w) >= 0;
    }
    if (type == CFDictionaryGetTypeID()) {
        CFIndex n = CFDictionaryGetCount((CFDictionaryRef)value);
        // Both vectors are filled by one call, so equal indexes form a pair. The pointers are
        // borrowed from the dictionary and not released; pairs are written in the order it returns
        // them.
        std::vector<const void*> keys((size_t)n), values((size_t)n);
        CFDictionaryGetKeysAndValues((CFDictionaryRef)value, keys.data(), values.data());
        if (xmlTextWriterStartElement(w, BAD_CAST "dict") < 0)
            return false;
        for (CFIndex i = 0; i < n; ++i) {
            const std::string* key = cfStringText((CFStringRef)keys[(size_t)i]);
            // cfStringText answers NULL for a key that is not a string, so such a dictionary is
            // refused, not written without the entry.
            if (key == nullptr || !isXMLText(*key))
                return false;
            if (xmlTextWriterWriteElement(w, BAD_CAST "key", BAD_CAST key->c_str()) < 0)
                return false;
            if (!writeValue(w, values[(size_t)i], depth + 1))
                return false;
        }
        return xmlTextWriterEndElement(w) >= 0;
    }
    // Objects of other types have no element in a property list.
    return false;
}

/* New data holding propertyList as an XML property list; NULL when it holds a non-plist type. */
CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef alloc, CFTypeRef propertyList)
{
    (void)alloc;
    if (propertyList == nullptr)
        return nullptr;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer == nullptr)
        return nullptr;
    // libxml2 2.9 grows a buffer to the exact size of each write, copying the
    // whole text every time: doubling keeps a large list's writing linear.
    xmlBufferSetAllocationScheme(buffer, XML_BUFFER_ALLOC_DOUBLEIT);
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
    if (w == nullptr) {
        // The writer does not own the buffer, so the buffer is freed separately here and at the
        // end.
        xmlBufferFree(buffer);
        return nullptr;
    }
    // The added line breaks and tabs fall between elements, where isIgnorable passes over them on
    // reading.
    xmlTextWriterSetIndent(w, 1);
    xmlTextWriterSetIndentString(w, BAD_CAST "\t");
    // Each libxml2 call answers a negative number on failure, and the && chain stops at the first
    // one, so ok means the whole document was written.
    bool ok = xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr) >= 0 &&
              xmlTextWriterWriteDTD(w, BAD_CAST "plist", BAD_CAST "-//Apple//DTD PLIST 1.0//EN",
                                    BAD_CAST "http://www.apple.com/DTDs/PropertyList-1.0.dtd", nullptr) >= 0 &&
              xmlTextWriterStartElement(w, BAD_CAST "plist") >= 0 &&
              xmlTextWriterWriteAttribute(w, BAD_CAST "version", BAD_CAST "1.0") >= 0 &&
              writeValue(w, propertyList, 0) && xmlTextWriterEndElement(w) >= 0 && xmlTextWriterEndDocument(w) >= 0;
    xmlFreeTextWriter(w); /* flushes into buffer */
    CFDataRef data = nullptr;
    // The text is complete only after the writer has been freed above. After a failure the buffer
    // may hold half a document, and NULL is returned instead.
    if (ok)
        data = CFDataCreate(nullptr, xmlBufferContent(buffer), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return data;
}

/* ---- Deep copies -------------------------------------------------------- */

/* Copy of a dictionary or array with every container made mutable; other values are retained. */
CFTypeRef cfCreateMutableDeepCopy(CFTypeRef ref)
{
    if (ref == nullptr)
        return nullptr;
    CFTypeID type = CFGetTypeID(ref);
    if (type == CFArrayGetTypeID()) {
        CFMutableArrayRef copy = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        if (copy == nullptr)
            return nullptr;
        // The copy is all or nothing: if one item cannot be copied, the partial array is released
        // together with the items it already holds.
        for (CFIndex i = 0; i < CFArrayGetCount((CFArrayRef)ref); ++i) {
            CFTypeRef item = cfCreateMutableDeepCopy(CFArrayGetValueAtIndex((CFArrayRef)ref, i));
            if (item == nullptr) {
                CFRelease(copy);
                return nullptr;
            }
            CFArrayAppendValue(copy, item);
            // The recursive call handed over a reference and the array has taken its own, so this
            // one must go or the item would never be freed.
            CFRelease(item);
        }
        return copy;
    }
    if (type == CFDictionaryGetTypeID()) {
        CFIndex n = CFDictionaryGetCount((CFDictionaryRef)ref);
        std::vector<const void*> keys((size_t)n), values((size_t)n);
        CFDictionaryGetKeysAndValues((CFDictionaryRef)ref, keys.data(), values.data());
        CFMutableDictionaryRef copy =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        if (copy == nullptr)
            return nullptr;
        for (CFIndex i = 0; i < n; ++i) {
            CFTypeRef item = cfCreateMutableDeepCopy(values[(size_t)i]);
            if (item == nullptr) {
                CFRelease(copy);
                return nullptr;
            }
            // Keys are passed on as they are; only values are copied deeply.
            CFDictionarySetValue(copy, keys[(size_t)i], item);
            CFRelease(item);
        }
        return copy;
    }
    // A leaf is shared between both trees, so changing a mutable string in the copy also shows in
    // the original. The retain gives the caller a reference to release, just as for a new
    // container.
    return CFRetain(ref);
}
