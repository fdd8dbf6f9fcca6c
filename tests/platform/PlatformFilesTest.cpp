// The platform's reading rule as the host sees it (PlatformFiles.h): every
// kind's cap, files that are refused without blocking (FIFOs, devices,
// folders, files over the cap), a file at its cap and a link to a good file
// read whole, and the descriptor handed to libcups.
#include <PlatformDriving/PlatformDriving.h>
#include <PlatformDriving/PlatformFiles.h>

#include <gtest/gtest.h>

#include "CFText.h"
#include "DamagedFiles.h"
#include "TemporaryFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

const UInt64 kMiB = 1024 * 1024;

// A fresh temporary folder for each test, removed with what it holds; the
// test leaves no object alive.
class PlatformFilesTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        EXPECT_EQ(liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }

    // Writes text to the file name of the folder; answers its path.
    std::string write(const std::string& name, const std::string& text)
    {
        std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Reads path as kind; the status, the bytes read and the reason given.
    OSStatus read(const std::string& path, PDFileKind kind, std::string* bytes, std::string* reason)
    {
        CFDataRef data = reinterpret_cast<CFDataRef>(1); // a stale value, cleared by the call
        CFStringRef why = nullptr;
        OSStatus status = PDCopyFileData(path.c_str(), kind, &data, &why);
        *bytes = data == nullptr ? "<null>"
                                 : std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                               static_cast<size_t>(CFDataGetLength(data)));
        *reason = why == nullptr ? "" : Utf8(why);
        if (data != nullptr)
            CFRelease(data);
        if (why != nullptr)
            CFRelease(why);
        return status;
    }

    long liveAtStart = PDGetLiveObjectCount();
    TemporaryFolder temporary{"pane-files"};
    const std::filesystem::path& folder = temporary.path();
};

TEST_F(PlatformFilesTest, EveryKindHasItsCap)
{
    static const struct {
        PDFileKind kind;
        UInt64 cap;
    } cases[] = {
        {kPDFileInfoPlist, 1 * kMiB}, {kPDFileStringsTable, 4 * kMiB},   {kPDFileNib, 4 * kMiB},
        {kPDFileImage, 32 * kMiB},    {kPDFilePrintSettings, 16 * kMiB}, {kPDFilePPD, 64 * kMiB},
        {kPDFileWebAsset, 1 * kMiB},  {kPDFileExecutable, 256 * kMiB},   {kPDFileFont, 16 * kMiB},
        {kPDFileHistory, 1 * kMiB},
    };
    ASSERT_EQ(sizeof cases / sizeof cases[0], static_cast<size_t>(kPDFileKindCount)) << "a case for every kind";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.cap, PDGetFileSizeCap(c.kind)) << "got " << PDGetFileSizeCap(c.kind) << ", expected " << c.cap;
    }
    EXPECT_EQ(0u, PDGetFileSizeCap(kPDFileKindCount));
    EXPECT_EQ(0u, PDGetFileSizeCap(static_cast<PDFileKind>(-1)));
}

// Every kind refuses every damage, through both calls, at once and with a
// reason naming the file; a link to a good file is read.
TEST_F(PlatformFilesTest, RefusesWhatIsNotARegularFileWithinItsCap)
{
    HangGuard guard;
    for (int k = 0; k < kPDFileKindCount; ++k) {
        PDFileKind kind = static_cast<PDFileKind>(k);
        for (const FileDamageCase& c : FileDamageCases()) {
            SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(k));
            std::string path = write("file", "good bytes");
            DamageFile(path, c.damage, PDGetFileSizeCap(kind));
            bool readable = c.damage == FileDamage::LinkToGoodFile;

            std::string bytes, reason;
            OSStatus status = read(path, kind, &bytes, &reason);
            EXPECT_EQ(readable ? noErr : ioErr, status) << reason;
            EXPECT_EQ(readable ? "good bytes" : "<null>", bytes);
            if (!readable) {
                EXPECT_EQ("", MissingFromRefusal(reason, path, c.damage, PDGetFileSizeCap(kind))) << reason;
            }

            int descriptor = 7;
            CFStringRef why = nullptr;
            EXPECT_EQ(status, PDOpenFileForReading(path.c_str(), kind, &descriptor, &why));
            EXPECT_EQ(reason, why == nullptr ? "" : Utf8(why));
            EXPECT_EQ(readable, descriptor >= 0);
            if (descriptor >= 0)
                close(descriptor);
            if (why != nullptr)
                CFRelease(why);
            std::filesystem::remove_all(path);
            std::filesystem::remove(path + ".good");
        }
    }
}

TEST_F(PlatformFilesTest, AFileAtItsCapIsReadWhole)
{
    std::string text(static_cast<size_t>(PDGetFileSizeCap(kPDFileInfoPlist)), 'x');
    text.front() = '<';
    text.back() = '>';
    std::string path = write("Info.plist", text);
    std::string bytes, reason;
    ASSERT_EQ(noErr, read(path, kPDFileInfoPlist, &bytes, &reason)) << reason;
    EXPECT_EQ(text, bytes);
    EXPECT_EQ("", reason);
    ASSERT_EQ(noErr, read(write("empty", ""), kPDFileInfoPlist, &bytes, &reason)) << reason;
    EXPECT_EQ("", bytes);
}

// A file whose size the system gives as 0 is read to its end, and refused
// once it holds more than the cap.
TEST_F(PlatformFilesTest, AFileLargerThanItsStatedSizeIsStillCapped)
{
    const char* symbols = "/proc/kallsyms";
    struct stat info;
    if (stat(symbols, &info) != 0 || info.st_size != 0 || access(symbols, R_OK) != 0)
        GTEST_SKIP() << symbols << " is not a readable file of stated size 0 here";
    std::string bytes, reason;
    ASSERT_EQ(noErr, read("/proc/self/status", kPDFileInfoPlist, &bytes, &reason)) << reason;
    EXPECT_NE(std::string::npos, bytes.find("Pid:")) << "read past the stated size of 0";
    std::string kallsyms;
    ASSERT_EQ(noErr, read(symbols, kPDFilePPD, &kallsyms, &reason)) << reason;
    if (kallsyms.size() <= PDGetFileSizeCap(kPDFileInfoPlist))
        GTEST_SKIP() << symbols << " holds only " << kallsyms.size() << " bytes";
    EXPECT_EQ(ioErr, read(symbols, kPDFileInfoPlist, &bytes, &reason));
    EXPECT_EQ("<null>", bytes);
    EXPECT_NE(std::string::npos, reason.find("has more than 1048576 bytes")) << reason;
}

TEST_F(PlatformFilesTest, MissingFilesAndBadArguments)
{
    std::string missing = (folder / "missing.plist").string();
    std::string bytes, reason;
    EXPECT_EQ(fnfErr, read(missing, kPDFileInfoPlist, &bytes, &reason));
    EXPECT_NE(std::string::npos, reason.find("cannot open \"" + missing + "\"")) << reason;

    std::string path = write("good", "x");
    CFDataRef data = reinterpret_cast<CFDataRef>(1);
    CFStringRef why = reinterpret_cast<CFStringRef>(1);
    EXPECT_EQ(paramErr, PDCopyFileData(nullptr, kPDFileNib, &data, &why));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(nullptr, why);
    EXPECT_EQ(paramErr, PDCopyFileData(path.c_str(), kPDFileKindCount, &data, &why));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(nullptr, why);
    EXPECT_EQ(paramErr, PDCopyFileData("", kPDFileNib, &data, nullptr));
    EXPECT_EQ(paramErr, PDCopyFileData(path.c_str(), kPDFileNib, nullptr, &why));
    EXPECT_EQ(noErr, PDCopyFileData(path.c_str(), kPDFileNib, &data, nullptr)) << "the reason is optional";
    ASSERT_NE(nullptr, data);
    CFRelease(data);

    int descriptor = 7;
    EXPECT_EQ(paramErr, PDOpenFileForReading(nullptr, kPDFilePPD, &descriptor, nullptr));
    EXPECT_EQ(-1, descriptor);
    EXPECT_EQ(paramErr, PDOpenFileForReading(path.c_str(), static_cast<PDFileKind>(-3), &descriptor, nullptr));
    EXPECT_EQ(-1, descriptor);
    EXPECT_EQ(paramErr, PDOpenFileForReading(path.c_str(), kPDFilePPD, nullptr, nullptr));
}

// The descriptor libcups reads from blocks again, is closed on exec and
// starts at the file's first byte.
TEST_F(PlatformFilesTest, TheDescriptorForLibcups)
{
    std::string path = write("printer.ppd", "*PPD-Adobe: \"4.3\"\n");
    int descriptor = -1;
    ASSERT_EQ(noErr, PDOpenFileForReading(path.c_str(), kPDFilePPD, &descriptor, nullptr));
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(0, fcntl(descriptor, F_GETFL) & O_NONBLOCK);
    EXPECT_NE(0, fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
    char start[12] = {};
    EXPECT_EQ(11, ::read(descriptor, start, 11));
    EXPECT_STREQ("*PPD-Adobe:", start);
    close(descriptor);
}

} // namespace
