// The guards of pde-host serve: what a request must be to reach the routes.
#include "ServePrivate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{

enum { kMaxCommandArgs = 4, kMaxArgLength = 256 };

// Compares without stopping at the first difference.
bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); i++)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The text in lower case (ASCII letters only, as HTTP names are).
std::string LowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// True when a Content-Type header names the media type wanted (in lower
// case): in any case, with or without parameters after ';'.
bool IsContentType(const std::string& type, const char* wanted)
{
    std::string media = type.substr(0, type.find(';'));
    size_t first = media.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    return LowerCase(media.substr(first, media.find_last_not_of(" \t") + 1 - first)) == wanted;
}

// Reads {"command": NAME, "args": [..]} into words; false with the reason.
bool CommandWords(const std::string& body, std::vector<std::string>* words, std::string* reason)
{
    nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        *reason = "the body is not a JSON object";
        return false;
    }
    auto command = request.find("command");
    if (command == request.end() || !command->is_string()) {
        *reason = "\"command\" must be a string";
        return false;
    }
    words->assign(1, command->get<std::string>());
    auto args = request.find("args");
    if (args == request.end())
        return true;
    if (!args->is_array() || args->size() > kMaxCommandArgs) {
        *reason = "\"args\" must be an array of at most " + std::to_string(kMaxCommandArgs) + " strings";
        return false;
    }
    for (const nlohmann::json& arg : *args) {
        if (!arg.is_string() || arg.get<std::string>().size() > kMaxArgLength) {
            *reason = "each of \"args\" must be a string of at most " + std::to_string(kMaxArgLength) + " bytes";
            return false;
        }
        words->push_back(arg.get<std::string>());
    }
    return true;
}

} // namespace

// Answers with a short plain-text refusal (see ServePrivate.h).
void Refuse(HttpAnswer* answer, int status, const std::string& reason)
{
    answer->status = status;
    answer->body = reason + "\n";
    answer->type = "text/plain; charset=utf-8";
}

// True when a Host header names this server (see WebServer.h).
bool IsLoopbackHostHeader(const std::string& host, int port)
{
    std::string lower = LowerCase(host);
    std::string suffix = ":" + std::to_string(port);
    return lower == "127.0.0.1" + suffix || lower == "localhost" + suffix;
}

// True when the request sends the page's document.
static bool SendsDocument(const ServeSite& site, const HttpRequestData& req)
{
    return req.method == "POST" && req.path.size() > site.prefix.size() &&
           req.path.compare(site.prefix.size(), std::string::npos, "document") == 0;
}

// The body limit of a request (see ServePrivate.h).
std::size_t BodyLimitOf(const ServeSite& site, const HttpRequestData& req)
{
    return SendsDocument(site, req) ? site.documentLimit : site.bodyLimit;
}

// The request's time to come whole (see ServePrivate.h).
unsigned RequestMillisecondsOf(const ServeSite& site, const HttpRequestData& req)
{
    return SendsDocument(site, req) ? site.documentMilliseconds : 0;
}

// The guards before the body is read (see ServePrivate.h).
bool ScreenRequest(const ServeSite& site, const HttpRequestData& req, HttpAnswer* res)
{
    if (!IsLoopbackHostHeader(req.Header("Host"), site.port)) {
        Refuse(res, 403, "this server answers only to 127.0.0.1:" + std::to_string(site.port));
        return true;
    }
    if (req.path.size() < site.prefix.size() || !SameText(req.path.substr(0, site.prefix.size()), site.prefix)) {
        Refuse(res, 403, "the address lacks this run's token");
        return true;
    }
    // The body is not read yet: a length over the limit is refused before it is.
    const std::string* length = req.FindHeader("Content-Length");
    std::size_t limit = BodyLimitOf(site, req);
    if (length != nullptr && std::strtoull(length->c_str(), nullptr, 10) > limit) {
        Refuse(res, 413, "the request body is larger than " + std::to_string(limit) + " bytes");
        return true;
    }
    if (const std::string* origin = req.FindHeader("Origin")) {
        if (!IsLoopbackHostHeader(origin->rfind("http://", 0) == 0 ? origin->substr(7) : std::string(), site.port)) {
            Refuse(res, 403, "requests from other sites are refused");
            return true;
        }
    }
    return false;
}

// The guards of a command's body (see ServePrivate.h).
bool ReadCommand(const HttpRequestData& req, HostCommand* command, HttpAnswer* res)
{
    *command = HostCommand();
    if (!IsContentType(req.Header("Content-Type"), "application/json")) {
        Refuse(res, 415, "a command is sent as application/json");
        return false;
    }
    std::vector<std::string> words;
    std::vector<HostCommand> commands;
    std::string reason;
    if (!CommandWords(req.body, &words, &reason) || !ParseCommands(words, false, &commands, &reason) ||
        commands.size() != 1) {
        Refuse(res, 400, reason.empty() ? "expected exactly one command" : reason);
        return false;
    }
    *command = std::move(commands.front());
    return true;
}

// The guards of the document's body (see ServePrivate.h).
bool ReadDocumentHead(const HttpRequestData& req, std::string* name, HttpAnswer* res)
{
    name->clear();
    if (!IsContentType(req.Header("Content-Type"), "application/octet-stream")) {
        Refuse(res, 415, "a document is sent as application/octet-stream");
        return false;
    }
    if (!DecodeDocumentName(req.Header("X-Document-Name"), name)) {
        Refuse(res, 400, "X-Document-Name must be the document's name, percent-encoded UTF-8 of 1 to 255 bytes");
        return false;
    }
    return true;
}
