// The loopback HTTP server of pde-host serve: its run, from the site to the stop signal.
#include "WebServer.h"

#include "CFConversions.h"
#include "HostFiles.h"
#include "HttpService.h"
#include "ServePrivate.h"
#include "WebState.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace {

// The dialog the page plays its commands on, one request at a time.
struct ServePane {
    ServePane(Dialog& dialog, const HostSession& session, HostReport& report)
        : dialog(dialog), session(session), report(report)
    {
    }

    Dialog& dialog;
    const HostSession& session;
    HostReport& report;
    std::mutex lock; // the platform and the pane run one call at a time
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

enum { kTokenBytes = 16 };

// Loads the page's files and the bundle's logo image into memory.
bool LoadAssets(const WebServeRequest& request, std::map<std::string, ServeAsset>* assets, std::string* error)
{
    for (const auto& file : kPageFiles) {
        ServeAsset asset;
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
        ServeAsset logo;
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

// The run's site: the page's files, a fresh token and the body limit; false
// with the reason in *error when a file cannot be read or no token made.
bool MakeSite(const WebServeRequest& request, ServeSite* site, std::string* error)
{
    std::string token;
    if (!LoadAssets(request, &site->assets, error))
        return false;
    if (!MakeToken(&token)) {
        *error = "no random bytes for the run's token";
        return false;
    }
    site->prefix = "/" + token + "/";
    site->bodyLimit = request.bodyLimit;
    return true;
}

// Answers 200 with a JSON document.
void AnswerJson(const nlohmann::json& document, HttpAnswer* res)
{
    res->status = 200;
    res->body = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    res->type = "application/json";
}

// GET state: the page's state as it stands.
void AnswerState(ServePane& pane, HttpAnswer* res)
{
    std::lock_guard<std::mutex> hold(pane.lock);
    AnswerJson(PageStateToJson(pane.dialog, pane.session, pane.report), res);
}

// GET of a file of the page by its name under the token; 404 for any other name.
void AnswerAsset(const ServeSite& site, const std::string& name, HttpAnswer* res)
{
    auto asset = site.assets.find(name);
    if (asset == site.assets.end()) {
        Refuse(res, 404, "no such page");
        return;
    }
    res->status = 200;
    res->body = asset->second.body;
    res->type = asset->second.type;
}

// POST command: plays the one command of the body and records its step;
// answers the step and the state after it.
void AnswerCommand(ServePane& pane, const HttpRequestData& req, HttpAnswer* res)
{
    std::string name;
    HostCommand command;
    if (!ReadCommand(req, &name, &command, res))
        return;
    std::lock_guard<std::mutex> hold(pane.lock);
    StepResult step = pane.dialog.Run(command);
    if (!step.ok)
        std::fprintf(stderr, "pde-host: %s: %s\n", name.c_str(), step.message.c_str());
    pane.report.steps.push_back(step);
    AnswerJson({{"step", StepToJson(step)}, {"state", PageStateToJson(pane.dialog, pane.session, pane.report)}},
               res);
}

// Answers a request that passed the screen, its body read: GET state, GET
// the page's files, POST command; 404 for anything else.
void RouteRequest(const ServeSite& site, ServePane& pane, const HttpRequestData& req, HttpAnswer* res)
{
    std::string name = req.path.substr(site.prefix.size());
    bool reading = req.method == "GET" || req.method == "HEAD";
    if (reading && name == "state") {
        AnswerState(pane, res);
        return;
    }
    if (reading) {
        AnswerAsset(site, name, res);
        return;
    }
    if (req.method != "POST" || name != "command") {
        Refuse(res, 404, "no such page");
        return;
    }
    AnswerCommand(pane, req, res);
}

// The HTTP service's setup for a run: the body limit, the headers of every
// answer, and the site's guards and routes.
HttpServiceSetup ServiceSetup(const ServeSite& site, ServePane& pane)
{
    HttpServiceSetup setup;
    setup.bodyLimit = site.bodyLimit;
    setup.defaultHeaders = {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'; form-action 'none'"},
    };
    setup.screen = [&site](const HttpRequestData& req, HttpAnswer* res) { return ScreenRequest(site, req, res); };
    setup.handle = [&site, &pane](const HttpRequestData& req, HttpAnswer* res) {
        RouteRequest(site, pane, req, res);
    };
    return setup;
}

// SIGINT and SIGTERM, taken by this thread alone with Wait while the object
// lives; the server's threads, started meanwhile, have both blocked. An
// ignored signal would be dropped before sigwait sees it (a shell starts
// background jobs with SIGINT ignored), so both get their standard
// disposition until Restore or the destructor puts back what was before.
class StopSignals {
public:
    StopSignals()
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_previousMask);
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        sigaction(SIGINT, &standard, &m_previousInt);
        sigaction(SIGTERM, &standard, &m_previousTerm);
    }
    ~StopSignals() { Restore(); }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits for SIGINT or SIGTERM; the signal that came.
    int Wait()
    {
        int signal = 0;
        sigwait(&m_signals, &signal);
        return signal;
    }

    // Puts back the dispositions and the signal mask of before; once.
    void Restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        sigaction(SIGINT, &m_previousInt, nullptr);
        sigaction(SIGTERM, &m_previousTerm, nullptr);
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }

private:
    sigset_t m_signals = {};
    sigset_t m_previousMask = {};
    struct sigaction m_previousInt = {};
    struct sigaction m_previousTerm = {};
    bool m_restored = false;
};

// Binds the server to 127.0.0.1:port, the port bound in site->port, and
// starts it; false with the reason in *error.
bool StartServer(HttpService& server, long port, ServeSite* site, std::string* error)
{
    site->port = server.Bind(port);
    if (site->port <= 0) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return false;
    }
    if (!server.Start()) {
        *error = "the server on 127.0.0.1:" + std::to_string(site->port) + " did not start";
        return false;
    }
    return true;
}

} // namespace

// Serves the dialog until SIGINT or SIGTERM (see the header).
bool ServeDialog(const WebServeRequest& request, Dialog& dialog, const HostSession& session, HostReport& report,
                 std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    ServeSite site;
    if (!MakeSite(request, &site, error))
        return false;
    ServePane pane(dialog, session, report);
    std::unique_ptr<HttpService> server = LoadHttpService(ServiceSetup(site, pane), error);
    if (server == nullptr)
        return false;
    StopSignals stopSignals;
    if (!StartServer(*server, request.port, &site, error))
        return false;

    std::string url = "http://127.0.0.1:" + std::to_string(site.port) + site.prefix;
    std::FILE* out = request.urlToStderr ? stderr : stdout;
    std::fprintf(out, "Serving the print dialog at %s\n(Ctrl-C stops it)\n", url.c_str());
    std::fflush(out);
    int signal = stopSignals.Wait();
    server->Stop();
    stopSignals.Restore();
    std::fprintf(out, "Stopped serving (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(out);
    return true;
}
