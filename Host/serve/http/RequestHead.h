// The head of a request as its bytes come, read before the HTTP library
// reads them: the framing the library gets wrong is refused here.
// libmicrohttpd 0.9.75 answers a malformed Content-Length ("5, 5", "+5")
// with its own 400 whose status line and headers go out twice, gives no
// answer at all to a Transfer-Encoding it does not know, and hands on a
// header value cut at its first NUL byte, which the guards would then read
// as a shorter, harmless value.
#ifndef HOST_SERVE_REQUESTHEAD_H
#define HOST_SERVE_REQUESTHEAD_H

#include <cstddef>
#include <string>

// How far the bytes of a request's head go, and whether it is refused.
enum class RequestHeadState {
    Partial, // no empty line has ended the head yet, and nothing so far is refused
    Whole,   // the head has ended, and nothing in it is refused
    Refused  // a line of it is refused (reason says why)
};

struct RequestHeadCheck {
    RequestHeadState state = RequestHeadState::Partial;
    std::size_t length = 0; // for Whole and Refused: the bytes up to the head's end, or all that came
    std::string reason;     // for Refused: what is wrong, in words for the answer
};

// Checks the first size bytes of a connection: the request line and every
// header line that has ended. Refused for a NUL byte anywhere in the head, a
// folded header line, a header line without a name and a colon, a
// Content-Length that is not one run of digits or comes twice, a
// Transfer-Encoding other than "chunked" (or twice), or both of them.
RequestHeadCheck CheckRequestHead(const char* bytes, std::size_t size);

#endif
