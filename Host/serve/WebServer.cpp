// The loopback HTTP server of pde-host serve, with its guards.
#include "WebServer.h"

#include "CFConversions.h"
#include "HostFiles.h"
#include "HttpService.h"
#include "WebState.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

struct Asset {
    std::string body;
    std::string type;
};

// The files of the page, by the name under the token; nothing else is served.
const struct {
    const char* name; // "" is the page itself
    const char* file;
    const char* type;
} kPageFiles[] = {
    {"", "index.html", "text/html; charset=utf-8"},
    {"app.js", "app.js", "text/javascript; charset=utf-8"},
    {"style.css", "style.css", "text/css; charset=utf-8"},
    {"caution.svg", "caution.svg", "image/svg+xml"},
};

enum { kTokenBytes = 16, kMaxCommandArgs = 4, kMaxArgLength = 256 };

// Loads the page's files and the bundle's logo image into memory.
bool LoadAssets(const WebServeRequest& request, std::map<std::string, Asset>* assets, std::string* error)
{
    for (const auto& file : kPageFiles) {
        Asset asset;
        std::string path = request.assetsDir + "/" + file.file;
        if (!ReadWholeFile(path, &asset.body)) {
            *error = "cannot read the page's file " + path;
            return false;
        }
        asset.type = file.type;
        (*assets)[file.name] = asset;
    }
    CFURLRef logoURL = request.bundle != nullptr
                           ? CFBundleCopyResourceURL(request.bundle, CFSTR("VQLG"), CFSTR("png"), nullptr)
                           : nullptr;
    if (logoURL != nullptr) {
        char path[4096];
        Asset logo;
        if (CFURLGetFileSystemRepresentation(logoURL, true, reinterpret_cast<UInt8*>(path), sizeof path) &&
            ReadWholeFile(path, &logo.body)) {
            logo.type = "image/png";
            (*assets)["logo.png"] = logo;
        }
        CFRelease(logoURL);
    }
    return true;
}

// A fresh token of random bytes in hex; false when the system gives none.
bool MakeToken(std::string* token)
{
    unsigned char bytes[kTokenBytes];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return false;
    static const char digits[] = "0123456789abcdef";
    token->clear();
    for (unsigned char byte : bytes) {
        token->push_back(digits[byte >> 4]);
        token->push_back(digits[byte & 15]);
    }
    return true;
}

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

// Answers with a short plain-text refusal.
void Refuse(HttpAnswer* answer, int status, const std::string& reason)
{
    answer->status = status;
    answer->body = reason + "\n";
    answer->type = "text/plain; charset=utf-8";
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

// True when a Host header names this server (see the header).
bool IsLoopbackHostHeader(const std::string& host, int port)
{
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string suffix = ":" + std::to_string(port);
    return lower == "127.0.0.1" + suffix || lower == "localhost" + suffix;
}

// Serves the dialog until SIGINT or SIGTERM (see the header).
bool ServeDialog(const WebServeRequest& request, Dialog& dialog, const HostSession& session, HostReport& report,
                 std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    std::map<std::string, Asset> assets;
    std::string token;
    if (!LoadAssets(request, &assets, error))
        return false;
    if (!MakeToken(&token)) {
        *error = "no random bytes for the run's token";
        return false;
    }

    HttpServiceSetup setup;
    setup.bodyLimit = request.bodyLimit;
    setup.defaultHeaders = {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'; form-action 'none'"},
    };
    int port = 0;
    const std::string prefix = "/" + token + "/";

    // Guards every request meets before it is routed: the Host header, the
    // token, and (when the browser sends one) the Origin.
    setup.screen = [&](const HttpRequestData& req, HttpAnswer* res) {
        if (!IsLoopbackHostHeader(req.Header("Host"), port)) {
            Refuse(res, 403, "this server answers only to 127.0.0.1:" + std::to_string(port));
            return true;
        }
        if (req.path.size() < prefix.size() || !SameText(req.path.substr(0, prefix.size()), prefix)) {
            Refuse(res, 403, "the address lacks this run's token");
            return true;
        }
        // The body is not read yet: a length over the limit is refused before it is.
        const std::string* length = req.FindHeader("Content-Length");
        if (length != nullptr && std::strtoull(length->c_str(), nullptr, 10) > request.bodyLimit) {
            Refuse(res, 413, "the request body is larger than " + std::to_string(request.bodyLimit) + " bytes");
            return true;
        }
        if (const std::string* origin = req.FindHeader("Origin")) {
            if (!IsLoopbackHostHeader(origin->rfind("http://", 0) == 0 ? origin->substr(7) : std::string(), port)) {
                Refuse(res, 403, "requests from other sites are refused");
                return true;
            }
        }
        return false;
    };

    // One lock for the pane: the platform and the pane run one call at a time.
    std::mutex paneLock;
    setup.handle = [&](const HttpRequestData& req, HttpAnswer* res) {
        std::string name = req.path.substr(prefix.size());
        bool reading = req.method == "GET" || req.method == "HEAD";
        if (reading && name == "state") {
            std::lock_guard<std::mutex> hold(paneLock);
            res->status = 200;
            res->body = PageStateToJson(dialog, session, report)
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            res->type = "application/json";
            return;
        }
        if (reading) {
            auto asset = assets.find(name);
            if (asset == assets.end()) {
                Refuse(res, 404, "no such page");
                return;
            }
            res->status = 200;
            res->body = asset->second.body;
            res->type = asset->second.type;
            return;
        }
        if (req.method != "POST" || name != "command") {
            Refuse(res, 404, "no such page");
            return;
        }
        if (req.Header("Content-Type").rfind("application/json", 0) != 0) {
            Refuse(res, 415, "a command is sent as application/json");
            return;
        }
        std::vector<std::string> words;
        std::vector<HostCommand> commands;
        std::string reason;
        if (!CommandWords(req.body, &words, &reason) || !ParseCommands(words, false, &commands, &reason) ||
            commands.size() != 1) {
            Refuse(res, 400, reason.empty() ? "expected exactly one command" : reason);
            return;
        }
        std::lock_guard<std::mutex> hold(paneLock);
        StepResult step = dialog.Run(commands.front());
        if (!step.ok)
            std::fprintf(stderr, "pde-host: %s: %s\n", words.front().c_str(), step.message.c_str());
        report.steps.push_back(step);
        nlohmann::json answer = {{"step", StepToJson(step)}, {"state", PageStateToJson(dialog, session, report)}};
        res->status = 200;
        res->body = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        res->type = "application/json";
    };
    std::unique_ptr<HttpService> server = LoadHttpService(setup, error);
    if (server == nullptr)
        return false;

    // SIGINT and SIGTERM are taken by this thread alone, with sigwait; the
    // server's threads start with both blocked. An ignored signal would be
    // dropped before sigwait sees it (a shell starts background jobs with
    // SIGINT ignored), so both get their standard disposition meanwhile.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    struct sigaction standard = {}, previousInt = {}, previousTerm = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGINT, &standard, &previousInt);
    sigaction(SIGTERM, &standard, &previousTerm);
    auto restoreSignals = [&] {
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    };

    port = server->Bind(request.port);
    if (port <= 0) {
        restoreSignals();
        *error = "cannot listen on 127.0.0.1:" + std::to_string(request.port);
        return false;
    }
    if (!server->Start()) {
        restoreSignals();
        *error = "the server on 127.0.0.1:" + std::to_string(port) + " did not start";
        return false;
    }

    std::string url = "http://127.0.0.1:" + std::to_string(port) + prefix;
    std::FILE* out = request.urlToStderr ? stderr : stdout;
    std::fprintf(out, "Serving the print dialog at %s\n(Ctrl-C stops it)\n", url.c_str());
    std::fflush(out);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server->Stop();
    restoreSignals();
    std::fprintf(out, "Stopped serving (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(out);
    return true;
}
