// The HTTP server under pde-host serve.  The HTTP library lives in a module
// of its own (pde-host-http.so, beside the host's programs) that only serve
// loads, so that no other run of the host carries an HTTP server.
// What a request may do is decided by the caller's screen and handle
// functions; the module only carries requests and answers, but for a
// request whose head it cannot carry as sent (a NUL byte, a malformed
// length, a coding other than chunked), which it refuses with 400 before
// the screen sees it (docs/serve.md).
#ifndef HOST_HTTPSERVICE_H
#define HOST_HTTPSERVICE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

struct HttpRequestData {
    std::string method;
    std::string path;
    std::string body; // empty while the request is screened
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without case; null when none.
    const std::string* FindHeader(const char* name) const
    {
        for (const auto& header : headers) {
            if (strcasecmp(header.first.c_str(), name) == 0)
                return &header.second;
        }
        return nullptr;
    }
    // The header's value, or "" when the request has none.
    std::string Header(const char* name) const
    {
        const std::string* value = FindHeader(name);
        return value != nullptr ? *value : std::string();
    }
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string type = "text/plain; charset=utf-8";
};

struct HttpServiceSetup {
    std::size_t bodyLimit = 4096; // longer bodies are refused with 413 before they are read
    // The body limit of a request the screen let through, in place of
    // bodyLimit (when given): a body that grows past it is refused with 413
    // as its bytes come, whatever its head said.
    std::function<std::size_t(const HttpRequestData&)> bodyLimitOf;
    // A connection that sends nothing for idleSeconds is closed, and one whose
    // request (headers and body) has not arrived whole requestMilliseconds
    // after it opened, however steadily it trickles in.
    unsigned idleSeconds = 1;
    unsigned requestMilliseconds = 2000;
    // A screened request's own deadline in its place (when given and
    // longer): a large body may take longer than a command to come.
    std::function<unsigned(const HttpRequestData&)> requestMillisecondsOf;
    // At most this many connections are open: one more closes the oldest
    // that still waits for its request.
    unsigned connectionLimit = 256;
    std::vector<std::pair<std::string, std::string>> defaultHeaders; // on every answer
    // Sees every request before its body is read; true when it has answered
    // (a refusal), so the request goes no further.
    std::function<bool(const HttpRequestData&, HttpAnswer*)> screen;
    // Answers a request that passed the screen, its body read.
    std::function<void(const HttpRequestData&, HttpAnswer*)> handle;
};

// One server on 127.0.0.1.  Each connection carries one request, within the
// setup's time limits, and no client holds up the answers to the others, so
// Stop never waits for a browser or for a client that sends slowly.
class HttpService
{
  public:
    virtual ~HttpService() = default;
    // Binds 127.0.0.1:port (0: any free port); the port bound, or -1.
    virtual int Bind(long port) = 0;
    // Starts answering on a thread of its own once bound; true when it runs.
    virtual bool Start() = 0;
    // Stops answering and ends the thread; safe to call more than once.
    virtual void Stop() = 0;
};

// The module's one entry point, looked up by this name.
extern "C" HttpService* PaneHttpServiceCreate(const HttpServiceSetup* setup);
#define PANE_HTTP_SERVICE_ENTRY "PaneHttpServiceCreate"

// A service of the module beside the running program; null with the reason
// in *error when the module is missing or lacks its entry point.  The module
// stays loaded until the process ends.
std::unique_ptr<HttpService> LoadHttpService(const HttpServiceSetup& setup, std::string* error);

#endif
