// pde-host serve: the print dialog on a loopback HTTP server for a browser.
// The page is drawn from the dialog window's control tree and every action
// of the page is played through the same commands as on the command line.
#ifndef HOST_WEBSERVER_H
#define HOST_WEBSERVER_H

#include <CoreFoundation/CoreFoundation.h>

#include "DialogPlayer.h"
#include "Report.h"

#include <cstddef>
#include <string>

struct WebServeRequest {
    long port = 0;                // on 127.0.0.1; 0: any free port
    std::string assetsDir;        // the page's files (index.html, app.js, style.css, caution.svg)
    CFBundleRef bundle = nullptr; // the pane's bundle, for the logo image
    bool urlToStderr = false;     // print the URL on stderr (stdout is kept for --json)
    std::size_t bodyLimit = 4096; // larger request bodies are refused (413)
    std::string language;         // the user's language ("fr_CA"), the page's lang; "" leaves the page's own
};

// Serves the dialog until SIGINT or SIGTERM, recording each command the page
// plays in report.steps. Every request must name the Host 127.0.0.1:PORT or
// localhost:PORT and start its path with the run's token; only the fixed
// assets, GET state and POST command exist. False with the reason in *error
// when the server cannot start (assets missing, port taken, no randomness).
bool ServeDialog(const WebServeRequest& request, DialogPlayer& player, HostReport& report, std::string* error);

// True when a Host header names this server: 127.0.0.1 or localhost (any
// case) with exactly this port.
bool IsLoopbackHostHeader(const std::string& host, int port);

#endif
