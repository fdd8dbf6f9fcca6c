// What the files of pde-host serve share: the run's site, the dialog the page
// plays on, and the guards and routes the server hands every request to.
#ifndef HOST_SERVEPRIVATE_H
#define HOST_SERVEPRIVATE_H

#include "DialogPlayer.h"
#include "HttpService.h"
#include "Report.h"
#include "ServeDocument.h"
#include "ServePreview.h"
#include "ServeWorker.h"
#include "WebServer.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

// A file of the page held in memory, with its content type.
struct ServeAsset {
    std::string body;
    std::string type;
};

// What a run serves and whom it answers, read by the guards and the routes on
// the server's threads; port is set once the server is bound, before it starts.
struct ServeSite {
    std::string prefix;                              // "/TOKEN/", the start of every path
    std::map<std::string, ServeAsset> assets;        // by the name under the token; "" is the page
    std::size_t bodyLimit = 4096;                    // larger request bodies are refused (413)
    std::size_t documentLimit = kServeDocumentLimit; // the same for the document the page sends
    unsigned documentMilliseconds = 30000;           // the document's time to come whole
    int port = 0;                                    // the port bound
};

// The dialog the page plays its commands on: one call into the dialog at a
// time, from the HTTP server's thread or the thread that talks to the CUPS
// server (ServeWorker), which holds the pane only while it plays a command.
struct ServePane {
    ServePane(DialogPlayer& player, HostReport& report) : player(player), report(report) {}

    DialogPlayer& player;
    HostReport& report;
    std::mutex lock; // the platform and the pane run one call at a time
    // Under lock, as the dialog: the document the page chose for Print.
    ServeDocument document;
    // The preview of the first sheet, with a lock of its own; null when
    // serve draws none.
    ServePreview* preview = nullptr;
};

// The run's site: the page's files, a fresh token and the body limit; false
// with the reason in *error when a file cannot be read or no token made.
bool MakeSite(const WebServeRequest& request, ServeSite* site, std::string* error);

// Answers with a short plain-text refusal.
void Refuse(HttpAnswer* answer, int status, const std::string& reason);

// The largest body the request may carry: the document's limit for the
// page's document, else the site's.
std::size_t BodyLimitOf(const ServeSite& site, const HttpRequestData& req);

// How long the request may take to come whole, in milliseconds: longer for
// the page's document, else 0 (the server's own deadline).
unsigned RequestMillisecondsOf(const ServeSite& site, const HttpRequestData& req);

// The guards every request meets before its body is read and it is routed:
// the Host header, the token, the body's length and (when the browser sends
// one) the Origin. True when it has refused the request in *res.
bool ScreenRequest(const ServeSite& site, const HttpRequestData& req, HttpAnswer* res);

// The guards of a command's body, read: JSON, one known command with its
// arguments. The command in *command; false when it has refused the request
// in *res (415, 400).
bool ReadCommand(const HttpRequestData& req, HostCommand* command, HttpAnswer* res);

// The guards of the document's body, read: application/octet-stream, its
// name in X-Document-Name. The name in *name; false when it has refused the
// request in *res (415, 400). Its kind is the document's own check.
bool ReadDocumentHead(const HttpRequestData& req, std::string* name, HttpAnswer* res);

// Answers a request that passed the screen, its body read, at once: GET
// state, GET job, GET the page's files, POST command and GET command/ID
// through worker, POST document and document/remove, GET preview and its
// pages; 404 for anything else.
void RouteRequest(const ServeSite& site, ServeWorker& worker, const HttpRequestData& req, HttpAnswer* res);

#endif
