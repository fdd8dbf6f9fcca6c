// The routes of pde-host serve: what a request that passed the guards is
// answered at once, the page's files, its state and the commands it plays;
// what waits for the CUPS server is the worker's (ServeWorker.h).
#include "ServePrivate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace
{

// Answers 200 with a JSON document.
void AnswerJson(const nlohmann::json& document, HttpAnswer* res)
{
    res->status = 200;
    res->body = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    res->type = "application/json";
}

// GET state: the page's state as it stands, the printers as last read and
// (unless the page reads it again: state/again) asked for once more.
void AnswerState(ServeWorker& worker, bool ask, HttpAnswer* res)
{
    AnswerJson(worker.State(ask), res);
}

// GET job: the job Print sent as last read, and (unless job/again) read
// once more; null when none was sent.
void AnswerJob(ServeWorker& worker, bool ask, HttpAnswer* res)
{
    AnswerJson(worker.Job(ask), res);
}

// GET command/ID: the answer of a command that waited for the server; 404
// for an ID that is not the last such command.
void AnswerPlayed(ServeWorker& worker, const std::string& id, HttpAnswer* res)
{
    bool digits = !id.empty() && id.size() <= 18 && id.find_first_not_of("0123456789") == std::string::npos;
    nlohmann::json answer = digits ? worker.CommandAnswer(std::stol(id)) : nlohmann::json();
    if (answer.is_null()) {
        Refuse(res, 404, "no such command");
        return;
    }
    AnswerJson(answer, res);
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

// POST command: plays the one command of the body and records its step (a
// refusal on stderr, as every run of the host prints it); answers the step
// and the state after it, or, for a command that waits for the server, its
// ID to read the answer at (ServeWorker::Command). 409 while another
// command waits for the server.
void AnswerCommand(ServeWorker& worker, const HttpRequestData& req, HttpAnswer* res)
{
    HostCommand command;
    if (!ReadCommand(req, &command, res))
        return;
    nlohmann::json answer;
    std::string busy;
    if (!worker.Command(command, &answer, &busy)) {
        Refuse(res, 409, busy);
        return;
    }
    AnswerJson(answer, res);
}

// POST document (bytes: its body) and POST document/remove (bytes null):
// the document Print sends, taken or removed; answers {"document", "state"}.
void AnswerDocument(ServeWorker& worker, const HttpRequestData& req, bool remove, HttpAnswer* res)
{
    std::string name;
    if (!remove && !ReadDocumentHead(req, &name, res))
        return;
    nlohmann::json answer;
    std::string reason;
    int status = worker.Document(name, remove ? nullptr : &req.body, &answer, &reason);
    if (status != 200) {
        Refuse(res, status, reason);
        return;
    }
    AnswerJson(answer, res);
}

// GET preview: the preview as it stands; GET preview/ID/N.png: page N of
// drawing ID, 404 for any other.
void AnswerPreview(ServePreview* preview, const std::string& rest, HttpAnswer* res)
{
    if (preview == nullptr) {
        Refuse(res, 404, "no preview is drawn");
        return;
    }
    if (rest.empty()) {
        AnswerJson(preview->ToJson(), res);
        return;
    }
    size_t slash = rest.find('/');
    std::string id = rest.substr(0, slash);
    std::string page = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    auto number = [](const std::string& digits) {
        return !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos
                   ? std::stol(digits)
                   : -1L;
    };
    bool png = page.size() > 4 && page.compare(page.size() - 4, 4, ".png") == 0;
    long pageNumber = png ? number(page.substr(0, page.size() - 4)) : -1;
    if (number(id) < 0 || pageNumber < 0 || !preview->PageImage(number(id), static_cast<int>(pageNumber), &res->body)) {
        Refuse(res, 404, "no such page of the preview");
        return;
    }
    res->status = 200;
    res->type = "image/png";
}

} // namespace

// Answers a request that passed the screen (see ServePrivate.h).
void RouteRequest(const ServeSite& site, ServeWorker& worker, const HttpRequestData& req, HttpAnswer* res)
{
    static const std::string kPlayed = "command/";
    static const std::string kPreview = "preview";
    std::string name = req.path.substr(site.prefix.size());
    bool reading = req.method == "GET" || req.method == "HEAD";
    if (reading && (name == "state" || name == "state/again")) {
        AnswerState(worker, name == "state", res);
        return;
    }
    if (reading && (name == "job" || name == "job/again")) {
        AnswerJob(worker, name == "job", res);
        return;
    }
    if (reading && name.compare(0, kPlayed.size(), kPlayed) == 0) {
        AnswerPlayed(worker, name.substr(kPlayed.size()), res);
        return;
    }
    if (reading && (name == kPreview || name.compare(0, kPreview.size() + 1, kPreview + "/") == 0)) {
        AnswerPreview(worker.Preview(), name.substr(std::min(name.size(), kPreview.size() + 1)), res);
        return;
    }
    if (reading) {
        AnswerAsset(site, name, res);
        return;
    }
    if (req.method == "POST" && (name == "document" || name == "document/remove")) {
        AnswerDocument(worker, req, name == "document/remove", res);
        return;
    }
    if (req.method != "POST" || name != "command") {
        Refuse(res, 404, "no such page");
        return;
    }
    AnswerCommand(worker, req, res);
}
