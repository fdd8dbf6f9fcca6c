// The loopback HTTP server of pde-host serve: the run's site, the HTTP
// service set up with the guards and the routes, and its stop on a signal.
#include "WebServer.h"

#include "HttpService.h"
#include "ServePrivate.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{

// The HTTP service's setup for a run: the body limit, the headers of every
// answer, and the site's guards and routes.
HttpServiceSetup ServiceSetup(const ServeSite& site, ServeWorker& worker)
{
    HttpServiceSetup setup;
    setup.bodyLimit = site.bodyLimit;
    setup.bodyLimitOf = [&site](const HttpRequestData& req) { return BodyLimitOf(site, req); };
    setup.requestMillisecondsOf = [&site](const HttpRequestData& req) { return RequestMillisecondsOf(site, req); };
    setup.defaultHeaders = {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'; form-action 'none'"},
    };
    setup.screen = [&site](const HttpRequestData& req, HttpAnswer* res) { return ScreenRequest(site, req, res); };
    setup.handle = [&site, &worker](const HttpRequestData& req, HttpAnswer* res) {
        RouteRequest(site, worker, req, res);
    };
    return setup;
}

// SIGINT and SIGTERM, taken by this thread alone with Wait while the object
// lives; the server's threads, started meanwhile, have both blocked. An
// ignored signal would be dropped before sigwait sees it (a shell starts
// background jobs with SIGINT ignored), so both get their standard
// disposition until Restore or the destructor puts back what was before.
class StopSignals
{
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
    ~StopSignals()
    {
        Restore();
    }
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
bool ServeDialog(const WebServeRequest& request, DialogPlayer& player, HostReport& report, std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    ServeSite site;
    if (!MakeSite(request, &site, error))
        return false;
    ServePane pane(player, report);
    // Without a private folder the page goes without a preview, and a
    // document it sends is refused with the reason.
    std::string why;
    std::string folder = pane.document.Folder(&why);
    std::unique_ptr<ServePreview> preview;
    if (folder.empty())
        std::fprintf(stderr, "pde-host: serve: no preview and no document from the page: %s\n", why.c_str());
    else
        preview = std::make_unique<ServePreview>(folder);
    pane.preview = preview.get();
    ServeWorker worker(pane);
    std::unique_ptr<HttpService> server = LoadHttpService(ServiceSetup(site, worker), error);
    if (server == nullptr)
        return false;
    StopSignals stopSignals;
    if (preview != nullptr && !preview->Start()) {
        *error = "the thread that draws the preview did not start";
        return false;
    }
    if (!worker.Start()) {
        *error = "the thread that talks to the CUPS server did not start";
        return false;
    }
    if (!StartServer(*server, request.port, &site, error))
        return false;

    std::string url = "http://127.0.0.1:" + std::to_string(site.port) + site.prefix;
    std::FILE* out = request.urlToStderr ? stderr : stdout;
    std::fprintf(out, "Serving the print dialog at %s\n(Ctrl-C stops it)\n", url.c_str());
    std::fflush(out);
    int signal = stopSignals.Wait();
    server->Stop();
    // A renderer under way is killed, a request to the CUPS server under
    // way ends at once (ServeWorker::Stop); the document and the run's
    // folder go with the pane.
    if (preview != nullptr)
        preview->Stop();
    worker.Stop();
    stopSignals.Restore();
    std::fprintf(out, "Stopped serving (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(out);
    return true;
}
