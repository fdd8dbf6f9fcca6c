// The routes of pde-host serve: what a request that passed the guards is
// answered, the page's files, its state and the commands it plays.
#include "ServePrivate.h"

#include "DialogJobs.h"
#include "WebState.h"

#include <nlohmann/json.hpp>

#include <mutex>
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

// GET state: the page's state as it stands.
void AnswerState(ServePane& pane, HttpAnswer* res)
{
    std::lock_guard<std::mutex> hold(pane.lock);
    AnswerJson(PageStateToJson(pane.player, pane.report), res);
}

// GET job: the job Print sent, read from the server again until it has
// ended (DialogJobs::FollowJob); null when none was sent.
void AnswerJob(ServePane& pane, HttpAnswer* res)
{
    std::lock_guard<std::mutex> hold(pane.lock);
    AnswerJson(pane.player.Jobs().FollowJob(), res);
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
// and the state after it.
void AnswerCommand(ServePane& pane, const HttpRequestData& req, HttpAnswer* res)
{
    HostCommand command;
    if (!ReadCommand(req, &command, res))
        return;
    std::lock_guard<std::mutex> hold(pane.lock);
    StepResult step = pane.player.Play(command);
    RecordStep(step, true, pane.report);
    AnswerJson({{"step", StepToJson(step)}, {"state", PageStateToJson(pane.player, pane.report)}}, res);
}

} // namespace

// Answers a request that passed the screen (see ServePrivate.h).
void RouteRequest(const ServeSite& site, ServePane& pane, const HttpRequestData& req, HttpAnswer* res)
{
    std::string name = req.path.substr(site.prefix.size());
    bool reading = req.method == "GET" || req.method == "HEAD";
    if (reading && name == "state") {
        AnswerState(pane, res);
        return;
    }
    if (reading && name == "job") {
        AnswerJob(pane, res);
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
