// The queues of a CUPS server: CUPS-Get-Printers for the list and
// CUPS-Get-Default for the one the server prints to unless told.
#include "QueueList.h"

#include "QueuePrivate.h"

#include <algorithm>

// The string value of the attribute named name in the group starting at
// attribute, up to the group's end, or "".
static std::string GroupString(ipp_t* response, ipp_attribute_t* first, const char* name)
{
    for (ipp_attribute_t* attribute = first; attribute != nullptr && ippGetName(attribute) != nullptr;
         attribute = ippNextAttribute(response)) {
        if (std::string(ippGetName(attribute)) != name)
            continue;
        const char* text = ippGetString(attribute, 0, nullptr);
        return text != nullptr ? text : "";
    }
    return "";
}

// Reads one printer group of a CUPS-Get-Printers answer, from its first
// attribute to the separator; the cursor of response is left at the end.
static QueueSummary ReadQueueGroup(ipp_t* response, ipp_attribute_t* first)
{
    QueueSummary queue;
    for (ipp_attribute_t* attribute = first; attribute != nullptr && ippGetName(attribute) != nullptr;
         attribute = ippNextAttribute(response)) {
        std::string name = ippGetName(attribute);
        const char* text = ippGetValueTag(attribute) == IPP_TAG_ENUM || ippGetValueTag(attribute) == IPP_TAG_BOOLEAN
                               ? nullptr
                               : ippGetString(attribute, 0, nullptr);
        if (name == "printer-name" && text != nullptr)
            queue.name = text;
        else if (name == "printer-make-and-model" && text != nullptr)
            queue.makeAndModel = text;
        else if (name == "printer-state-message" && text != nullptr)
            queue.stateMessage = text;
        else if (name == "printer-state")
            queue.state = EnumText("printer-state", ippGetInteger(attribute, 0));
        else if (name == "printer-is-accepting-jobs")
            queue.acceptingJobs = ippGetBoolean(attribute, 0) != 0;
    }
    return queue;
}

// The name of the server's default queue, or "" when it has none (or does
// not say).
static std::string DefaultQueueName(http_t* http)
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    static const char* const kNames[] = {"printer-name"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, kNames);
    IppResponse response(cupsDoRequest(http, request, "/"));
    if (response.Get() == nullptr || cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return "";
    return GroupString(response.Get(), ippFirstAttribute(response.Get()), "printer-name");
}

// Lists the server's queues (see the header).
bool ListServerQueues(const PrintQueue& server, std::vector<QueueSummary>* queues, QueueError* error)
{
    if (queues == nullptr)
        return false;
    queues->clear();
    if (error != nullptr)
        *error = QueueError();
    ServerConnection http = ConnectToServer(server, error);
    if (http.Get() == nullptr)
        return false;
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char* const kNames[] = {"printer-name", "printer-make-and-model", "printer-state",
                                         "printer-state-message", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(sizeof kNames / sizeof kNames[0]), nullptr, kNames);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    IppResponse response(cupsDoRequest(http.Get(), request, "/"));
    // A server without queues answers "not found".
    if (response.Get() != nullptr && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
        return true;
    if (response.Get() == nullptr || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        QueueFailure failure = FailureOfRequest(response.Get() != nullptr, QueueFailure::NoServer);
        return Fail(error, failure, FailureText(failure, server, "listing its queues", http.Get()));
    }

    // Each printer is one group of attributes; a separator ends it.
    for (ipp_attribute_t* attribute = ippFirstAttribute(response.Get()); attribute != nullptr;
         attribute = ippNextAttribute(response.Get())) {
        if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER || ippGetName(attribute) == nullptr)
            continue;
        QueueSummary queue = ReadQueueGroup(response.Get(), attribute);
        if (IsQueueName(queue.name))
            queues->push_back(queue);
    }
    std::sort(queues->begin(), queues->end(),
              [](const QueueSummary& a, const QueueSummary& b) { return a.name < b.name; });
    std::string defaultName = DefaultQueueName(http.Get());
    for (QueueSummary& queue : *queues)
        queue.isDefault = queue.name == defaultName;
    return true;
}

// The default queue, else the first (see the header).
std::string StartingQueueName(const std::vector<QueueSummary>& queues)
{
    for (const QueueSummary& queue : queues)
        if (queue.isDefault)
            return queue.name;
    return queues.empty() ? std::string() : queues.front().name;
}

// The list as JSON (see the header).
nlohmann::json QueueListToJson(const std::vector<QueueSummary>& queues)
{
    nlohmann::json list = nlohmann::json::array();
    for (const QueueSummary& queue : queues)
        list.push_back({{"name", queue.name},
                        {"makeAndModel", queue.makeAndModel},
                        {"state", queue.state},
                        {"stateMessage", queue.stateMessage},
                        {"acceptingJobs", queue.acceptingJobs},
                        {"isDefault", queue.isDefault}});
    return list;
}
