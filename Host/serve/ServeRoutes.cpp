// The routes of pde-host serve: what a request that passed the guards is
// answered at once, the page's files, its state and the commands it plays;
// what waits for the CUPS server is the worker's (ServeWorker.h).
#include "ServePrivate.h"

#include <nlohmann/json.hpp>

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

} // namespace

// Answers a request that passed the screen (see ServePrivate.h).
void RouteRequest(const ServeSite& site, ServeWorker& worker, const HttpRequestData& req, HttpAnswer* res)
{
    static const std::string kPlayed = "command/";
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
    if (reading) {
        AnswerAsset(site, name, res);
        return;
    }
    if (req.method != "POST" || name != "command") {
        Refuse(res, 404, "no such page");
        return;
    }
    AnswerCommand(worker, req, res);
}
