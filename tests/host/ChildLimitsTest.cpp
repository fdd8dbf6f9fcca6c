// A child run under limits (RunLimitedChild): the limits hold in the program
// itself, a program past its processor time is ended by SIGXCPU, and the
// child keeps none of the host's descriptors beyond its standard three.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

// The shell's word for a limit of its own, as the child sees it.
std::string ShellSays(const std::string& script, const ChildLimits& limits)
{
    ChildResult result = RunLimitedChild({"/bin/sh", "-c", script}, 30, limits);
    EXPECT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

} // namespace

TEST(ChildLimits, HoldInTheProgramItself)
{
    ChildLimits limits;
    limits.memoryBytes = 512ul << 20;
    limits.cpuSeconds = 3;
    limits.fileBytes = 1ul << 20;
    pid_t told = 0;
    limits.started = [&told](pid_t child) { told = child; };
    static const struct {
        const char* script;
        const char* expected;
    } kCases[] = {
        {"ulimit -v", "524288\n"}, // kB of address space
        {"ulimit -t", "3\n"},      // seconds of processor time
        {"ulimit -f", "2048\n"},   // blocks of 512 bytes
        {"ulimit -c", "0\n"},      // no core file
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(ShellSays(c.script, limits), c.expected);
    }
    EXPECT_GT(told, 0) << "the caller was told the child's ID";
}

TEST(ChildLimits, EndTheProgramPastItsProcessorTimeAndGiveItNoOtherDescriptor)
{
    ChildLimits limits;
    limits.cpuSeconds = 1;
    ChildResult spun = RunLimitedChild({"/bin/sh", "-c", "while :; do :; done"}, 30, limits);
    EXPECT_EQ(spun.signal, SIGXCPU) << "exit " << spun.exitCode << ": " << spun.err;
    EXPECT_FALSE(spun.timedOut);

    // A descriptor of the host's that is not close-on-exec stays behind.
    int held = ::open("/dev/null", O_RDONLY);
    ChildResult listed = RunLimitedChild({"/bin/sh", "-c", "ls /proc/$$/fd"}, 30, ChildLimits());
    if (held >= 0)
        close(held);
    ASSERT_GE(held, 3);
    EXPECT_EQ(listed.out, "0\n1\n2\n");
}
