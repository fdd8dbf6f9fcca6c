// PNG images through data providers: the bundle's real logo, the size limit,
// and broken files made from the logo on disk (truncated, bad checksum, not
// a PNG, absurd declared size), none of which may crash or leak.
#include <ApplicationServices/ApplicationServices.h>
#include <PlatformDriving/PlatformDriving.h>
#include <PlatformDriving/PlatformFiles.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "DamagedFiles.h"
#include "TestPNG.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// PANE_SOURCE_DIR must be a string literal, since it is joined to the rest of the path at compile
// time.
const std::string kLogoPath = PANE_SOURCE_DIR "/Resources/VQLG.png";

std::vector<UInt8> ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector rather than an error. SetUp's size check
    // turns that into a clear failure for the logo.
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CFURLRef FileURL(const std::string& path)
{
    // The caller owns the URL and must release it. The last argument declares a plain file, even
    // when a test passes a folder's path.
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                   (CFIndex)path.size(), false);
}

// Decodes the file at path as the pane does: URL, provider, image.
CGImageRef LoadPNGFile(const std::string& path)
{
    CFURLRef url = FileURL(path);
    CGDataProviderRef provider = CGDataProviderCreateWithURL(url);
    // The URL is released before the provider is used, so the provider has to keep whatever it
    // needs from it. The caller in turn owns the returned image.
    if (url)
        CFRelease(url);
    if (provider == nullptr)
        return nullptr;
    CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    return image;
}

// Offset of the first chunk of type (4 letters) in PNG bytes, or 0.
size_t ChunkOffset(const std::vector<UInt8>& png, const char* type)
{
    // The walk starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum, so the step is 12 plus the data length: from IHDR at 8 with 13
    // data bytes to 33. An offset of 0 can mean "not found" because the signature sits there.
    for (size_t at = 8; at + 12 <= png.size();) {
        size_t length = (size_t)png[at] << 24 | (size_t)png[at + 1] << 16 | (size_t)png[at + 2] << 8 | png[at + 3];
        if (std::string(reinterpret_cast<const char*>(&png[at + 4]), 4) == type)
            return at;
        at += 12 + length;
    }
    return 0;
}

// Stores a big-endian 32-bit number.
void Put32(std::vector<UInt8>& bytes, size_t at, UInt32 value)
{
    // The highest byte goes first: 1000000 is 0x000F4240 and is stored as 00 0F 42 40. The caller
    // must make sure that four bytes exist from at onwards.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = (UInt8)(value >> (24 - 8 * i));
}

// Gives each test its own temporary folder and a fresh copy of the logo's bytes, so a test can
// damage either freely. The live object count taken at the start must be reached again at the end,
// which makes every test a leak check too.
class PNGFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        liveAtStart = PDGetLiveObjectCount();
        std::string pattern = (std::filesystem::temp_directory_path() / "pane-png-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string. The folder is taken
        // from pattern only after the call has succeeded.
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        folder = pattern;
        logo = ReadFile(kLogoPath);
        // The signature and the header chunk fill the first 33 bytes (8 + 12 + 13). The tests
        // index into that range directly, so a shorter file must stop them here.
        ASSERT_GT(logo.size(), 33u) << "the logo is missing: " << kLogoPath;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        EXPECT_EQ(liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }

    std::string write(const std::string& name, const std::vector<UInt8>& bytes)
    {
        std::string path = (folder / name).string();
        // Opening truncates, so writing a name again replaces the old content. The temporary
        // stream is closed at the end of this statement, and the file is complete when the path is
        // returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    long liveAtStart = 0;
    std::filesystem::path folder;
    std::vector<UInt8> logo;
};

TEST_F(PNGFileTest, TheBundlesLogoDecodes)
{
    CGImageRef image = LoadPNGFile(kLogoPath);
    ASSERT_NE(nullptr, image);
    // The width follows the signature, the chunk length and the chunk type (8 + 4 + 4 = 16), and
    // the height comes right after it at 20.
    size_t width = (size_t)logo[16] << 24 | (size_t)logo[17] << 16 | (size_t)logo[18] << 8 | logo[19];
    size_t height = (size_t)logo[20] << 24 | (size_t)logo[21] << 16 | (size_t)logo[22] << 8 | logo[23];
    EXPECT_EQ(width, CGImageGetWidth(image)) << "the size the file's header declares";
    EXPECT_EQ(height, CGImageGetHeight(image));
    // Retain hands back the same reference with one more count, hence the two releases: one for
    // the load and one for the retain.
    EXPECT_EQ(image, CGImageRetain(image));
    CGImageRelease(image);
    CGImageRelease(image);
}

TEST_F(PNGFileTest, BrokenFilesGiveNoImage)
{
    size_t idat = ChunkOffset(logo, "IDAT");
    ASSERT_NE(0u, idat);
    size_t ihdr = ChunkOffset(logo, "IHDR");
    ASSERT_EQ(8u, ihdr);

    std::vector<UInt8> badDataCRC = logo;
    size_t idatLength =
        (size_t)logo[idat] << 24 | (size_t)logo[idat + 1] << 16 | (size_t)logo[idat + 2] << 8 | logo[idat + 3];
    // The data starts 8 bytes into the chunk, so this is the first byte of its checksum. The image
    // data itself stays intact.
    badDataCRC[idat + 8 + idatLength] ^= 0xFF;
    std::vector<UInt8> badHeaderCRC = logo;
    // The header's data is 13 bytes long, which puts its checksum at offset 8 + 8 + 13 = 29.
    badHeaderCRC[ihdr + 8 + 13] ^= 0x01;

    // A header declaring 1,000,000 x 1,000,000 pixels with a correct checksum.
    std::vector<UInt8> huge = logo;
    Put32(huge, ihdr + 8, 1000000);
    Put32(huge, ihdr + 12, 1000000);
    // The checksum covers the 4-byte type and the 13 data bytes, 17 in all. It has to be right, or
    // the file would be refused for its checksum and the size would go untested.
    Put32(huge, ihdr + 8 + 13, (UInt32)crc32(0, &huge[ihdr + 4], 17));

    std::string text = "this is not a picture";
    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
    };
    // The cuts fall at different depths: 20 bytes keep the width but lose the height, half of the
    // data length stops inside the pixels, and the fourth row ends just after the first IDAT
    // chunk's checksum.
    const Case cases[] = {
        {"signature only", std::vector<UInt8>(logo.begin(), logo.begin() + 8)},
        {"cut inside the header", std::vector<UInt8>(logo.begin(), logo.begin() + 20)},
        {"cut inside the image data", std::vector<UInt8>(logo.begin(), logo.begin() + idat + 8 + idatLength / 2)},
        {"without its end chunk", std::vector<UInt8>(logo.begin(), logo.begin() + idat + 12 + idatLength)},
        {"image data checksum flipped", badDataCRC},
        {"header checksum flipped", badHeaderCRC},
        {"declares 1000000 pixels a side", huge},
        {"text", std::vector<UInt8>(text.begin(), text.end())},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGImageRef image = LoadPNGFile(write("broken.png", c.bytes));
        EXPECT_EQ(nullptr, image);
        // Does nothing for the expected null, and avoids a leak report on top of the failure if a
        // broken file does decode.
        CGImageRelease(image);
    }
}

TEST_F(PNGFileTest, SidesAndPixelBytesWithinTheirLimitsAreAccepted)
{
    struct Case {
        png_uint_32 width, height;
        bool accepted;
    };
    // At 4 bytes a pixel, 2048 x 2048 is exactly 16,777,216 bytes and passes. One more column adds
    // 8,192 bytes and is refused. 4096 x 1025 is over by 16,384 bytes although both sides are well
    // under 16384, so the two limits are tested apart.
    static const Case cases[] = {
        {16384, 1, true},    {1, 16384, true},    {16385, 1, false},
        {1, 16385, false},   {2048, 2048, true}, // 16 MiB of pixels
        {2049, 2048, false}, {4096, 1025, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<UInt8> bytes = MakeTestPNG(c.width, c.height);
        ASSERT_FALSE(bytes.empty());
        CGImageRef image = LoadPNGFile(write("size.png", bytes));
        EXPECT_EQ(c.accepted, image != nullptr);
        if (image) {
            EXPECT_EQ((size_t)c.width, CGImageGetWidth(image));
        }
        CGImageRelease(image);
    }
}

TEST_F(PNGFileTest, HugeDeclaredSizeIsRefusedFromItsHeaderWithAReason)
{
    // The logo's header rewritten to 16384 x 16384: a few hundred bytes that
    // would need 1 GiB of pixels.
    std::vector<UInt8> huge = logo;
    const size_t ihdr = 8;
    // Each side sits exactly at the side limit, so only the pixel total can refuse this file:
    // 16384 x 16384 x 4 bytes.
    Put32(huge, ihdr + 8, 16384);
    Put32(huge, ihdr + 12, 16384);
    Put32(huge, ihdr + 8 + 13, (UInt32)crc32(0, &huge[ihdr + 4], 17));
    // Clears earlier messages, so the single message expected below must come from this load.
    PDResetRecords();
    std::string path = write("huge.png", huge);
    CGImageRef image = LoadPNGFile(path);
    EXPECT_EQ(nullptr, image);
    CGImageRelease(image);
    // Stops the test if there is no message, because the next line reads message 0.
    ASSERT_EQ(1, PDGetConsoleMessageCount());
    std::string message = PDGetConsoleMessage(0);
    EXPECT_NE(std::string::npos, message.find(path)) << message;
    EXPECT_NE(std::string::npos, message.find("declares 16384 x 16384 pixels")) << message;

    // Refusals of every kind are reported.
    PDResetRecords();
    image = LoadPNGFile(write("text.png", {'G', 'I', 'F', '8'}));
    EXPECT_EQ(nullptr, image);
    EXPECT_EQ(1, PDGetConsoleMessageCount());
    // Leaves no messages behind for a later test to count.
    PDResetRecords();
}

TEST_F(PNGFileTest, ProvidersNeedAReadableFile)
{
    std::string missing = (folder / "missing.png").string();
    CFURLRef url = FileURL(missing);
    EXPECT_EQ(nullptr, CGDataProviderCreateWithURL(url));
    CFRelease(url);
    url = FileURL(folder.string());
    EXPECT_EQ(nullptr, CGDataProviderCreateWithURL(url)) << "a folder is no file";
    CFRelease(url);
    EXPECT_EQ(nullptr, CGDataProviderCreateWithURL(nullptr));
    EXPECT_EQ(nullptr, CGImageCreateWithPNGDataProvider(nullptr, nullptr, false, kCGRenderingIntentDefault));
    EXPECT_EQ(0u, CGImageGetWidth(nullptr));

    // The file is read when the image is made, not when the provider is.
    std::string path = write("late.png", {'x'});
    // The first content is a lone 'x', which cannot decode. An image can therefore only come from
    // the logo written over it after the provider was made.
    url = FileURL(path);
    CGDataProviderRef provider = CGDataProviderCreateWithURL(url);
    CFRelease(url);
    ASSERT_NE(nullptr, provider);
    write("late.png", logo);
    CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
    EXPECT_NE(nullptr, image);
    CGImageRelease(image);
    CGDataProviderRelease(provider);
}

// The file is read when the image is made: one that has become a FIFO, a
// device, a folder or a file over the cap by then gives no image at once,
// the file and why on the console; a link to a good one decodes.
TEST_F(PNGFileTest, ALogoThatIsNotARegularFileWithinItsCapGivesNoImage)
{
    // Lives across the whole loop. Opening a FIFO that nobody writes to can block without end, and
    // one of the cases may turn the file into one.
    HangGuard guard;
    for (const FileDamageCase& c : FileDamageCases()) {
        SCOPED_TRACE(c.name);
        // The file starts out good in every case, so the provider can be created. The damage comes
        // after that and before the image is made.
        std::string path = write("logo.png", logo);
        CFURLRef url = FileURL(path);
        CGDataProviderRef provider = CGDataProviderCreateWithURL(url);
        CFRelease(url);
        ASSERT_NE(nullptr, provider);
        DamageFile(path, c.damage, PDGetFileSizeCap(kPDFileImage));
        // Reset only after the damage is done, so the messages counted below come from making the
        // image.
        PDResetRecords();
        CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
        CGDataProviderRelease(provider);
        if (c.damage == FileDamage::LinkToGoodFile) {
            EXPECT_NE(nullptr, image);
            EXPECT_EQ(0, PDGetConsoleMessageCount());
        } else {
            EXPECT_EQ(nullptr, image);
            std::string message = OnlyConsoleMessage();
            // An empty answer means that nothing expected is missing from the message. Otherwise
            // the failure shows which part is absent.
            EXPECT_EQ("", MissingFromRefusal(message, path, c.damage, PDGetFileSizeCap(kPDFileImage))) << message;
        }
        CGImageRelease(image);
        // By now the path may be a folder or a link, and remove_all takes either. It removes a
        // link without following it, so the ".good" file needs its own removal; where no such file
        // exists, that call does nothing.
        std::filesystem::remove_all(path);
        std::filesystem::remove(path + ".good");
    }
    PDResetRecords();
}

} // namespace
