// The user's defaults for a queue as libcups keeps them: the queue's own
// options and the user's lpoptions read through cupsGetNamedDest, and new
// ones written back through cupsSetDests2, as lpoptions writes them.
#include "PrintQueue.h"

#include "QueuePrivate.h"

#include <algorithm>

// libcups's destination list, freed when it goes away.
class DestinationList
{
  public:
    DestinationList() = default;
    ~DestinationList()
    {
        cupsFreeDests(count_, dests_);
    }
    DestinationList(const DestinationList&) = delete;
    DestinationList& operator=(const DestinationList&) = delete;

    int count_ = 0;
    cups_dest_t* dests_ = nullptr;
};

// The queue's options for the user (see the header).
bool ReadQueueDefaults(const PrintQueue& queue, std::vector<std::pair<std::string, std::string>>* options,
                       QueueError* error)
{
    if (options == nullptr || error == nullptr)
        return false;
    options->clear();
    if (!IsQueueName(queue.name))
        return Fail(error, QueueFailure::BadInput, "\"" + queue.name + "\" is not a queue name");
    ServerConnection http = ConnectToServer(queue, error);
    if (http.Get() == nullptr)
        return false;
    cups_dest_t* dest = cupsGetNamedDest(http.Get(), queue.name.c_str(), nullptr);
    if (dest == nullptr)
        return Fail(error, QueueFailure::NoQueue,
                    "the CUPS server at " + QueueServerText(queue) + " gives no destination \"" + queue.name +
                        "\": " + LastErrorText());
    for (int i = 0; i < dest->num_options; i++)
        options->emplace_back(dest->options[i].name, dest->options[i].value);
    cupsFreeDests(1, dest);
    std::sort(options->begin(), options->end());
    return true;
}

// Saves the user's defaults for the queue (see the header).
bool SaveQueueDefaults(const PrintQueue& queue, const std::vector<std::pair<std::string, std::string>>& options,
                       const std::vector<std::string>& dropped, QueueError* error)
{
    if (error == nullptr)
        return false;
    if (!IsQueueName(queue.name))
        return Fail(error, QueueFailure::BadInput, "\"" + queue.name + "\" is not a queue name");
    ServerConnection http = ConnectToServer(queue, error);
    if (http.Get() == nullptr)
        return false;
    // Every destination with the user's options for it, so that the others'
    // entries are written back as they were.
    DestinationList list;
    list.count_ = cupsGetDests2(http.Get(), &list.dests_);
    // Without the list whole, writing it back would lose the other entries.
    if (list.count_ == 0 && cupsLastError() >= IPP_STATUS_REDIRECTION_OTHER_SITE)
        return Fail(error, QueueFailure::NoServer,
                    "the CUPS server at " + QueueServerText(queue) + " does not list its queues: " + LastErrorText() +
                        "; the user's defaults stay as they were");
    cups_dest_t* dest = cupsGetDest(queue.name.c_str(), nullptr, list.count_, list.dests_);
    if (dest == nullptr) {
        list.count_ = cupsAddDest(queue.name.c_str(), nullptr, list.count_, &list.dests_);
        dest = cupsGetDest(queue.name.c_str(), nullptr, list.count_, list.dests_);
    }
    if (dest == nullptr)
        return Fail(error, QueueFailure::NoServer, "the user's destinations cannot be read: " + LastErrorText());
    for (const std::string& name : dropped)
        dest->num_options = cupsRemoveOption(name.c_str(), dest->num_options, &dest->options);
    for (const auto& option : options)
        dest->num_options =
            cupsAddOption(option.first.c_str(), option.second.c_str(), dest->num_options, &dest->options);
    if (cupsSetDests2(http.Get(), list.count_, list.dests_) != 0)
        return Fail(error, QueueFailure::BadInput, "the user's defaults cannot be written: " + LastErrorText());
    return true;
}
