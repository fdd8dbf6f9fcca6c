// The HTTP module's look at a request's head before libmicrohttpd reads it
// (Host/serve/http/RequestHead.cpp): what is refused, what ends a head, and
// what is waited for.
#include <gtest/gtest.h>

#include "http/RequestHead.h"

#include <string>

namespace
{

// Turns a state into a word, so that a failed comparison prints "partial" or "refused" instead of
// a bare enum value, which the test library has no readable form for.
const char* StateName(RequestHeadState state)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a state is added.
    switch (state) {
    case RequestHeadState::Partial:
        return "partial";
    case RequestHeadState::Whole:
        return "whole";
    case RequestHeadState::Refused:
        return "refused";
    }
    // Reached only by a value outside the three enumerators; it keeps the function from ending
    // without a return value.
    return "?";
}

// A refusal does not wait for the head to end: a bad length on a finished line, or a NUL byte in
// an unfinished one, gives Refused where a harmless head cut at the same place gives Partial. The
// 19-digit length is refused although it would fit a signed 64-bit integer, so the accepted range
// stops below that.
TEST(RequestHead, RefusesWhatTheLibraryWouldMisreadAndPassesTheRest)
{
    // Ends after the Host line without the empty line, so each case built on it adds its own
    // header lines and decides whether the head is finished.
    const std::string line = "POST /t/command HTTP/1.1\r\nHost: 127.0.0.1:9\r\n";
    static const struct {
        const char* name;
        // A std::string, since some cases hold NUL bytes. Those pass their length to the
        // constructor, which would otherwise stop at the first NUL: "Origin: a\0" counts 10 bytes,
        // the NUL included.
        std::string bytes;
        RequestHeadState state;
        // Empty for Whole and Partial, which must come back without a reason.
        const char* reason; // for a refusal, in its words
    } kCases[] = {
        {"a plain head", line + "Content-Length: 5\r\n\r\nhello", RequestHeadState::Whole, ""},
        {"a head of bare line feeds", "GET / HTTP/1.1\nHost: h\n\n", RequestHeadState::Whole, ""},
        {"empty lines before the request line", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", RequestHeadState::Whole, ""},
        {"a length with spaces around it", line + "Content-Length:  5 \r\n\r\n", RequestHeadState::Whole, ""},
        {"chunked in capitals", line + "Transfer-Encoding: Chunked\r\n\r\n", RequestHeadState::Whole, ""},
        {"a head still coming", line + "Content-Le", RequestHeadState::Partial, ""},
        {"a head without its empty line", line + "Content-Length: 5\r\n", RequestHeadState::Partial, ""},
        {"two numbers in one length", line + "Content-Length: 5, 5\r\n\r\n", RequestHeadState::Refused,
         "Content-Length is not a number of bytes"},
        {"a signed length", line + "Content-Length: +5\r\n\r\n", RequestHeadState::Refused,
         "Content-Length is not a number of bytes"},
        {"an empty length", line + "Content-Length:\r\n\r\n", RequestHeadState::Refused,
         "Content-Length is not a number of bytes"},
        {"a length of 19 digits", line + "Content-Length: 1234567890123456789\r\n\r\n", RequestHeadState::Refused,
         "Content-Length is not a number of bytes"},
        {"a refused length before the head ends", line + "content-length: 0x5\r\n", RequestHeadState::Refused,
         "Content-Length is not a number of bytes"},
        {"two lengths", line + "Content-Length: 5\r\nContent-Length: 5\r\n\r\n", RequestHeadState::Refused,
         "Content-Length is given more than once"},
        {"gzip", line + "Transfer-Encoding: gzip\r\n\r\n", RequestHeadState::Refused,
         "the only Transfer-Encoding taken is chunked"},
        {"gzip then chunked", line + "Transfer-Encoding: gzip, chunked\r\n\r\n", RequestHeadState::Refused,
         "the only Transfer-Encoding taken is chunked"},
        {"two codings", line + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
         RequestHeadState::Refused, "Transfer-Encoding is given more than once"},
        {"a length and a coding", line + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
         RequestHeadState::Refused, "Content-Length and Transfer-Encoding are both given"},
        {"a NUL byte in a value", line + std::string("Origin: http://127.0.0.1:9\0.evil.com\r\n\r\n", 40),
         RequestHeadState::Refused, "a header holds a NUL byte"},
        {"a NUL byte in a line still coming", line + std::string("Origin: a\0", 10), RequestHeadState::Refused,
         "a header holds a NUL byte"},
        {"a NUL byte in the request line", std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), RequestHeadState::Refused,
         "the request line holds a NUL byte"},
        {"a folded line", line + "X-A: 1\r\n 2\r\n\r\n", RequestHeadState::Refused,
         "a header line is folded onto the next"},
        {"a line without a colon", line + "Content-Length 5\r\n\r\n", RequestHeadState::Refused,
         "a header line is not a name, a colon and a value"},
        {"a space before the colon", line + "Content-Length : 5\r\n\r\n", RequestHeadState::Refused,
         "a header line is not a name, a colon and a value"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RequestHeadCheck check = CheckRequestHead(c.bytes.data(), c.bytes.size());
        // Compares the words by their characters, not by pointer.
        EXPECT_STREQ(StateName(check.state), StateName(c.state)) << check.reason;
        EXPECT_EQ(check.reason, c.reason);
    }
}

// A whole head's length ends at its empty line, so the body is not part of it.
TEST(RequestHead, WholeHeadEndsAtItsEmptyLine)
{
    // 38 bytes: 17 for the request line, 19 for the length line and 2 for the empty line. With
    // "hello" the buffer holds 43, and the length must still be 38.
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
    std::string bytes = head + "hello";
    RequestHeadCheck check = CheckRequestHead(bytes.data(), bytes.size());
    ASSERT_EQ(check.state, RequestHeadState::Whole);
    EXPECT_EQ(check.length, head.size());
    // A body byte that would be refused in a head is not looked at.
    bytes = head + std::string("\0\0", 2);
    // Only two of the five declared body bytes are there, yet the head is Whole: the check does
    // not wait for the body.
    EXPECT_EQ(CheckRequestHead(bytes.data(), bytes.size()).state, RequestHeadState::Whole);
}

} // namespace
