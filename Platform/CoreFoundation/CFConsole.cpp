/* The system console: messages of the platform's own readers and of CFShow
 * go to standard error, one line each, and the most recent are kept for the
 * driving surface. */
#include "CoreFoundation/CFPrivate.h"

#include <PlatformDriving/PlatformDriving.h>

#include <cstdarg>
#include <cstdio>
#include <deque>

namespace
{

/* Messages kept for read-back; older ones are dropped first. */
const size_t kKeptConsoleMessages = 256;

std::deque<std::string>& consoleMessages()
{
    static std::deque<std::string> messages;
    return messages;
}

/* Writes one line to standard error and keeps it. */
void consoleWrite(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::deque<std::string>& messages = consoleMessages();
    try {
        messages.push_back(line);
        if (messages.size() > kKeptConsoleMessages)
            messages.pop_front();
    } catch (...) {
        /* Keeping the copy is best effort; the line is already written. */
    }
}

} // namespace

/* Writes a printf-style message to the console. */
void cfConsoleLog(const char* format, ...)
{
    if (format == nullptr)
        return;
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    consoleWrite(buffer);
}

/* Writes a description of obj to the console: a string's text, a number's
 * value, "(null)" for NULL. */
void CFShow(CFTypeRef obj)
{
    consoleWrite(cfDescribe(obj));
}

/* Messages written to the console since the last reset, at most the last 256. */
long PDGetConsoleMessageCount(void)
{
    return (long)consoleMessages().size();
}

/* Console message index (from 0, oldest first), or NULL out of range; valid
 * until the next message or reset. */
const char* PDGetConsoleMessage(long index)
{
    const std::deque<std::string>& messages = consoleMessages();
    return index >= 0 && (size_t)index < messages.size() ? messages[(size_t)index].c_str() : nullptr;
}

/* Forgets the console messages kept so far. */
void cfResetConsoleMessages()
{
    consoleMessages().clear();
}
