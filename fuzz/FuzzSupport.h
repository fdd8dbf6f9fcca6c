// What the fuzz targets share: a check that stops the run with a message, a
// scratch file for readers that take a path, and the platform's count of live
// objects, which every target brings back to where it started.
#ifndef FUZZ_FUZZSUPPORT_H
#define FUZZ_FUZZSUPPORT_H

#include <PlatformDriving/PlatformDriving.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Stops the run when an expectation of the reader does not hold: the fuzzer
// and the replay tests both report it as a failure.
#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: %s (%s)\n", __FILE__, __LINE__, what, #condition);                            \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// A file of this process under the temporary folder, rewritten for each input
// and removed at exit.
class ScratchFile
{
  public:
    explicit ScratchFile(const char* suffix)
    {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/pane-fuzz-" +
                std::to_string(static_cast<long>(getpid())) + "-" + suffix;
    }
    ~ScratchFile()
    {
        std::remove(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's contents; false when it cannot be written.
    bool Write(const uint8_t* data, size_t size) const
    {
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr)
            return false;
        bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written;
    }

    const std::string& Path() const
    {
        return path_;
    }

  private:
    std::string path_;
};

// Checks, when it goes, that the platform has as many live objects as when it
// was made: whatever a reader handed out for one input was released.
class LiveObjectsBalance
{
  public:
    LiveObjectsBalance() : start_(PDGetLiveObjectCount()) {}
    ~LiveObjectsBalance()
    {
        long now = PDGetLiveObjectCount();
        if (now != start_) {
            std::fprintf(stderr, "live platform objects: %ld before the input, %ld after\n", start_, now);
            std::abort();
        }
    }
    LiveObjectsBalance(const LiveObjectsBalance&) = delete;
    LiveObjectsBalance& operator=(const LiveObjectsBalance&) = delete;

  private:
    long start_;
};

#endif
