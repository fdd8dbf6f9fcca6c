// Checking the head of a request before the HTTP library reads it
// (RequestHead.h).
#include "RequestHead.h"

#include <strings.h>

#include <cstring>

namespace
{

// The line without the spaces and tabs around it.
std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// True when a header name is a token: visible ASCII other than the separators.
bool IsHeaderName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr)
            return false;
    return true;
}

// What the header lines seen so far hold of the framing of the body.
struct Framing {
    int lengths = 0;   // Content-Length headers
    int encodings = 0; // Transfer-Encoding headers
};

// Checks one header line (its line end taken off); "" when it may go on,
// else why it is refused.
std::string CheckHeaderLine(const std::string& line, Framing* framing)
{
    if (line.find('\0') != std::string::npos)
        return "a header holds a NUL byte";
    if (line[0] == ' ' || line[0] == '\t')
        return "a header line is folded onto the next";
    size_t colon = line.find(':');
    if (colon == std::string::npos || !IsHeaderName(line.substr(0, colon)))
        return "a header line is not a name, a colon and a value";
    std::string name = line.substr(0, colon);
    std::string value = Trimmed(line.substr(colon + 1));
    if (strcasecmp(name.c_str(), "Content-Length") == 0) {
        if (++framing->lengths > 1)
            return "Content-Length is given more than once";
        if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
            return "Content-Length is not a number of bytes";
    } else if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
        if (++framing->encodings > 1)
            return "Transfer-Encoding is given more than once";
        if (strcasecmp(value.c_str(), "chunked") != 0)
            return "the only Transfer-Encoding taken is chunked";
    }
    if (framing->lengths > 0 && framing->encodings > 0)
        return "Content-Length and Transfer-Encoding are both given";
    return std::string();
}

} // namespace

// Checks the head as far as it has come (see the header).
RequestHeadCheck CheckRequestHead(const char* bytes, std::size_t size)
{
    RequestHeadCheck check;
    check.length = size;
    if (bytes == nullptr)
        return check;
    Framing framing;
    bool requestLine = true;
    size_t at = 0;
    while (at < size) {
        const char* end = static_cast<const char*>(std::memchr(bytes + at, '\n', size - at));
        size_t next = end != nullptr ? static_cast<size_t>(end - bytes) + 1 : size;
        std::string line(bytes + at, next - at - (end != nullptr ? 1 : 0));
        if (!line.empty() && line.back() == '\r' && end != nullptr)
            line.pop_back();
        std::string reason;
        if (end == nullptr) {
            // A line still coming: only a NUL byte is known to be wrong yet.
            if (line.find('\0') != std::string::npos)
                reason = requestLine ? "the request line holds a NUL byte" : "a header holds a NUL byte";
        } else if (line.empty()) {
            // Empty lines before the request line are skipped, as HTTP allows;
            // after it, the empty line ends the head.
            if (!requestLine) {
                check.state = RequestHeadState::Whole;
                check.length = next;
                return check;
            }
        } else if (requestLine) {
            requestLine = false;
            if (line.find('\0') != std::string::npos)
                reason = "the request line holds a NUL byte";
        } else {
            reason = CheckHeaderLine(line, &framing);
        }
        if (!reason.empty()) {
            check.state = RequestHeadState::Refused;
            check.reason = reason;
            return check;
        }
        at = next;
    }
    return check;
}
