// What the queue room's own files share: holders that free the libcups
// objects they talk to the server with, exactly once, on every path.
#ifndef HOST_QUEUE_QUEUEPRIVATE_H
#define HOST_QUEUE_QUEUEPRIVATE_H

#include "PrintQueue.h"

#include <cups/cups.h>

// Owns one C object and frees it with Free when it goes away (or at Reset).
template <typename T, void (*Free)(T*)> class QueueHolder
{
  public:
    explicit QueueHolder(T* object = nullptr) : object_(object) {}
    ~QueueHolder()
    {
        Reset();
    }
    QueueHolder(const QueueHolder&) = delete;
    QueueHolder& operator=(const QueueHolder&) = delete;
    // Takes over other's object; other then holds nothing.
    QueueHolder(QueueHolder&& other) noexcept : object_(other.object_)
    {
        other.object_ = nullptr;
    }

    // The held object (still owned here), or null.
    T* Get() const
    {
        return object_;
    }
    // Frees the held object now, if any; the holder then holds nothing.
    void Reset()
    {
        if (object_ != nullptr)
            Free(object_);
        object_ = nullptr;
    }

  private:
    T* object_;
};

// A connection to a CUPS server, closed when it goes away.
using ServerConnection = QueueHolder<http_t, httpClose>;

// An IPP response from the server, deleted when it goes away.
using IppResponse = QueueHolder<ipp_t, ippDelete>;

#endif
