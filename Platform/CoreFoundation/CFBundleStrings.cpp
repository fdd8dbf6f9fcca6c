/* Strings tables: "key" = "value"; files in UTF-8 or UTF-16 with a BOM,
 * with C comments and the usual backslash escapes. */
#include "CoreFoundation/CFBundlePrivate.h"

#include <cstring>

namespace
{

/* A cursor over the UTF-8 text of a strings file. */
struct StringsParser {
    const std::string& text;
    size_t pos;

    /* Skips white space and comments; false on an unterminated comment. */
    bool skipSpace()
    {
        while (pos < text.size()) {
            char c = text[pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++pos;
            } else if (text.compare(pos, 2, "/*") == 0) {
                size_t end = text.find("*/", pos + 2);
                if (end == std::string::npos)
                    return false;
                pos = end + 2;
            } else if (text.compare(pos, 2, "//") == 0) {
                size_t end = text.find('\n', pos);
                pos = end == std::string::npos ? text.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    /* Reads four hexadecimal digits; false when they are not there. */
    bool hex4(unsigned* value)
    {
        if (pos + 4 > text.size())
            return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text[pos + i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0)
                return false;
            v = v * 16 + (unsigned)d;
        }
        pos += 4;
        *value = v;
        return true;
    }

    /* Reads a quoted string with escapes; false when unterminated or an escape is malformed. */
    bool quoted(std::string* out)
    {
        out->clear();
        ++pos; /* opening quote */
        while (pos < text.size()) {
            char c = text[pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (pos >= text.size())
                return false;
            char e = text[pos++];
            switch (e) {
            case 'n':
                out->push_back('\n');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case '"':
                out->push_back('"');
                break;
            case '\\':
                out->push_back('\\');
                break;
            case 'U':
            case 'u': {
                unsigned unit;
                if (!hex4(&unit))
                    return false;
                char32_t cp = unit;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    /* A high surrogate must be followed by an escaped low surrogate. */
                    unsigned low;
                    if (pos + 2 > text.size() || text[pos] != '\\' || (text[pos + 1] != 'U' && text[pos + 1] != 'u'))
                        return false;
                    pos += 2;
                    if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;
                }
                if (cp == 0)
                    return false;
                cfAppendUTF8(out, cp);
                break;
            }
            default:
                out->push_back(e); /* any other escaped character stands for itself */
                break;
            }
        }
        return false;
    }

    /* True for characters allowed in an unquoted key or value. */
    static bool isBareChar(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || strchr("_.-$:", c);
    }

    /* Reads a quoted or bare token; false when there is none or it is malformed. */
    bool token(std::string* out)
    {
        if (pos >= text.size())
            return false;
        if (text[pos] == '"')
            return quoted(out);
        size_t start = pos;
        while (pos < text.size() && isBareChar(text[pos]))
            ++pos;
        if (pos == start)
            return false;
        *out = text.substr(start, pos - start);
        return true;
    }

    /* Parses every entry into entries; false on the first syntax error,
     * with *problem saying what was expected. */
    bool parse(std::map<std::string, std::string>* entries, const char** problem)
    {
        for (;;) {
            *problem = "unterminated comment";
            if (!skipSpace())
                return false;
            if (pos >= text.size())
                return true;
            std::string key, value;
            *problem = "expected a key (a quoted string or a bare word)";
            if (!token(&key))
                return false;
            *problem = "unterminated comment";
            if (!skipSpace())
                return false;
            if (pos < text.size() && text[pos] == '=') {
                ++pos;
                *problem = "expected a value after '='";
                if (!skipSpace() || !token(&value))
                    return false;
                *problem = "unterminated comment";
                if (!skipSpace())
                    return false;
            } else {
                value = key; /* "key"; stands for "key" = "key"; */
            }
            *problem = "expected ';' after the entry";
            if (pos >= text.size() || text[pos] != ';')
                return false;
            ++pos;
            (*entries)[key] = value;
        }
    }

    /* Line (from 1) of the cursor, clamped to the text. */
    size_t line() const
    {
        size_t end = pos < text.size() ? pos : text.size();
        size_t count = 1;
        for (size_t i = 0; i < end; ++i)
            if (text[i] == '\n')
                ++count;
        return count;
    }
};

} // namespace

/* Parses the bytes of a .strings file into table; false (table unreadable,
 * table->error saying where and why) when malformed. */
bool cfParseStringsTable(const std::string& bytes, StringsTable* table)
{
    if (table == nullptr)
        return false;
    table->readable = false;
    table->entries.clear();
    table->error.clear();

    /* UTF-16 needs a BOM; anything else must be UTF-8 (a BOM is allowed). */
    std::string text;
    const UInt8* raw = reinterpret_cast<const UInt8*>(bytes.data());
    bool utf16 = bytes.size() >= 2 && ((raw[0] == 0xFF && raw[1] == 0xFE) || (raw[0] == 0xFE && raw[1] == 0xFF));
    CFStringEncoding encoding = utf16 ? kCFStringEncodingUTF16 : kCFStringEncodingUTF8;
    if (!cfDecodeToUTF8(raw, bytes.size(), encoding, true, &text)) {
        table->error = utf16 ? "not valid UTF-16" : "not valid UTF-8 (UTF-16 needs a byte order mark)";
        return false;
    }

    std::map<std::string, std::string> entries;
    StringsParser parser{text, 0};
    size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        parser.pos = nul;
        table->error = "line " + std::to_string(parser.line()) + ": a NUL character";
        return false;
    }
    const char* problem = "";
    if (!parser.parse(&entries, &problem)) {
        table->error = "line " + std::to_string(parser.line()) + ": " + problem;
        return false;
    }
    table->entries = std::move(entries);
    table->readable = true;
    return true;
}
