// The archives of pyppd driver programs: what is unpacked from an installed
// program's archive is what its "cat" gives, byte for byte; filling a cache
// unpacks an archive once and falls back to "cat" when the archive reads
// otherwise; base64 is decoded exactly.
#include "VendorArchive.h"
#include "VendorPPDs.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using vendorppds::VendorPPD;

namespace
{

namespace fs = std::filesystem;

// A fresh temporary folder, removed with everything in it.
class TempFolder
{
  public:
    // mkdtemp replaces the six X characters in the buffer it is given and creates the folder,
    // which is why it needs a writable string and not a literal. On failure the path is left
    // empty.
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vendor-archive-XXXXXX").string();
        path_ = mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
    }
    // The error code form is used so that a failed removal doesn't throw out of a destructor. Pass
    // this class by reference: a copy would remove the folder while the first object still uses
    // it.
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& Path() const
    {
        return path_;
    }

  private:
    std::string path_;
};

// The whole file, or "" when it cannot be read.
std::string FileText(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk, which the comparisons of whole PPDs depend
    // on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard base64 of bytes.
std::string Base64(const std::string& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make a group of 24 bits. The cast to unsigned char matters for bytes from
        // 128 up, which could otherwise be sign-extended and spoil the higher bits.
        unsigned long group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        // The first two digits are present for even a single byte; the third needs a second byte
        // and the fourth a third, else "=" is put there. "M" is 77, or 010011 01 in bits, which
        // gives T (19), Q (16) and two pads: "TQ==".
        for (size_t k = 0; k < 4; k++)
            text += k < 2 || i + k - 1 < bytes.size() ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// bytes compressed by liblzma as one xz stream.
std::string Xz(const std::string& bytes)
{
    // liblzma's bound is the largest size the stream can take, so the encoder can write it in one
    // call.
    std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
    size_t used = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                            reinterpret_cast<uint8_t*>(&out[0]), &used, out.size());
    // Cuts the unused tail; without this, zero bytes would follow the xz stream and be encoded
    // with it.
    out.resize(used);
    return out;
}

// Writes a driver program in pyppd's shape serving the PPDs: its "list",
// its "cat" (which answers from catTexts and logs each call), and its
// archive, which holds archiveTexts.
std::string WriteDriver(const TempFolder& folder, const std::map<std::string, std::string>& catTexts,
                        const std::map<std::string, std::string>& archiveTexts)
{
    // The index records where each text starts and how long it is in the joined, uncompressed
    // archive. The offset is the archive's size before the text is appended: three texts of 23
    // bytes start at 0, 23 and 46.
    std::string archive, index = "{";
    for (const auto& ppd : archiveTexts) {
        index += "\"0/" + ppd.first + "\": [" + std::to_string(archive.size()) + ", " +
                 std::to_string(ppd.second.size()) + ", []], ";
        archive += ppd.second;
    }
    // The archive is compressed and encoded into the index, and the index is compressed and
    // encoded again below, so a reader has to undo both layers.
    index += "\"ARCHIVE\": \"" + Base64(Xz(archive)) + "\"}";
    std::string script = "#!/bin/sh\ncase \"$1\" in\nlist)\n";
    for (const auto& ppd : catTexts)
        script += "  echo '\"fake:0/" + ppd.first + "\" en \"Velqo\" \"Velqo\" \"\"'\n";
    // Each "cat" call appends one line to the log, which lets a test count the calls afterwards.
    script += "  ;;\ncat)\n  echo cat >> '" + folder.Path() + "/cat.log'\n  case \"$2\" in\n";
    // The pattern's leading * accepts the "fake:0/" in front of the name. The text is an argument
    // to printf '%s' and not its format, because it contains a % itself. It stands in single
    // quotes, so a text passed here must not contain one.
    for (const auto& ppd : catTexts)
        script += "  *" + ppd.first + ") printf '%s' '" + ppd.second + "';;\n";
    // The shell leaves at "exit 0" and doesn't run the assignment after it; that line is there to
    // be read from the program's file.
    script += "  esac;;\nesac\nexit 0\nppds_compressed_b64 = b\"" + Base64(Xz(index)) + "\"\n";
    std::string path = folder.Path() + "/fake";
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before it is made executable and run.
    std::ofstream(path) << script;
    chmod(path.c_str(), 0755);
    return path;
}

} // namespace

// Works on the drivers installed on the machine, and compares two independent ways to the same
// file: unpacking the archive directly and asking the program for it.
TEST(VendorArchive, UnpacksWhatCatGivesByteForByte)
{
    std::string why;
    std::vector<VendorPPD> all = vendorppds::DistinctVendorPPDs(vendorppds::ListVendorPPDs(&why));
    // A machine without such drivers has nothing to compare, so the test is skipped with the
    // reason instead of failing.
    if (all.empty())
        GTEST_SKIP() << "no vendor PPDs: " << why;
    // An archive belongs to a whole driver program, so the listed PPDs are grouped to read it once
    // for each and to compare the counts.
    std::map<std::string, std::vector<VendorPPD>> byDriver;
    for (const VendorPPD& ppd : all)
        byDriver[ppd.driver].push_back(ppd);
    TempFolder folder;
    for (const auto& driver : byDriver) {
        SCOPED_TRACE(driver.first);
        vendorppds::DriverArchive archive;
        std::string error;
        ASSERT_TRUE(vendorppds::ReadDriverArchive(driver.first, &archive, &error)) << error;
        EXPECT_EQ(driver.second.size(), archive.entries.size()) << "every file listed is in the archive";
        // The first, the last and one between of the archive, as cat gives them.
        std::vector<size_t> wanted = {0, archive.entries.size() / 2, archive.entries.size() - 1};
        // Keyed by path, so the comparison below doesn't depend on the order in which the entries
        // are delivered.
        std::map<std::string, std::string> unpacked;
        ASSERT_TRUE(vendorppds::UnpackDriverArchive(
            archive, wanted,
            [&](const vendorppds::ArchiveEntry& entry, const std::string& bytes) {
                unpacked[entry.path] = bytes;
                return true;
            },
            &error))
            << error;
        // Expects three different files, which the chosen positions give for an archive of three
        // or more; with two entries they would be 0, 1 and 1.
        ASSERT_EQ(3u, unpacked.size());
        for (const auto& entry : unpacked) {
            SCOPED_TRACE(entry.first);
            // A PPD is requested by the program's file name, ":0/" and the path within the
            // archive, so the name is rebuilt here from the driver's full path.
            std::string program = fs::path(driver.first).filename().string();
            std::string path = folder.Path() + "/cat.ppd";
            ASSERT_TRUE(vendorppds::ExtractVendorPPD({driver.first, program + ":0/" + entry.first}, path, &error))
                << error;
            std::string fromCat = FileText(path);
            EXPECT_EQ(fromCat.size(), entry.second.size());
            // Comparing inside EXPECT_TRUE keeps a failure from printing two entire PPDs; the
            // sizes are reported by the check before it.
            EXPECT_TRUE(fromCat == entry.second) << "the bytes differ from cat's";
        }
    }
}

// Fills a cache from a made-up driver twice, once with an archive that agrees with "cat" and once
// with one that differs. The files must be right both times; the number of "cat" calls and the
// error list show which way they were obtained.
TEST(VendorArchive, CacheUnpacksOnceAndFallsBackToCatWhenTheArchiveReadsOtherwise)
{
    const std::map<std::string, std::string> kTexts = {{"ppd/a.ppd", "*PPD-Adobe: \"4.3\"\n*% a\n"},
                                                       {"ppd/b.ppd", "*PPD-Adobe: \"4.3\"\n*% b\n"},
                                                       {"ppd/c.ppd", "*PPD-Adobe: \"4.3\"\n*% c\n"}};
    // The altered text is the last in map order, so it is one of the two files that the check
    // compares. The result is 2 calls for the check and 3 for the files, 5 together.
    std::map<std::string, std::string> otherTexts = kTexts;
    otherTexts["ppd/c.ppd"] = "*PPD-Adobe: \"4.3\"\n*% not what cat gives\n";
    static const struct {
        const char* what;
        bool archiveAgrees;
        size_t cats; // calls of "cat": the check of the first and the last, or one a PPD and the check
        bool noted;
    } kCases[] = {{"the archive reads as cat", true, 2, false}, {"the archive reads otherwise", false, 5, true}};
    for (const auto& testCase : kCases) {
        SCOPED_TRACE(testCase.what);
        // A new folder for each case starts with no cache and no call log, so the counts don't add
        // up across cases.
        TempFolder folder;
        std::string driver = WriteDriver(folder, kTexts, testCase.archiveAgrees ? kTexts : otherTexts);
        std::vector<VendorPPD> ppds;
        for (const auto& text : kTexts)
            ppds.push_back({driver, "fake:0/" + text.first});
        std::vector<std::string> errors;
        // Keeps the latest progress report, which must reach the full number of PPDs on both ways.
        size_t lastDone = 0;
        std::vector<std::string> paths = vendorppds::CacheVendorPPDs(ppds, folder.Path() + "/cache", 2, &errors,
                                                                     [&](size_t done, size_t) { lastDone = done; });
        // Stops here on a wrong count, because the loop below indexes the paths without checking.
        ASSERT_EQ(3u, paths.size());
        // Steps through the results alongside the map. The requests were made in the same order,
        // so this also checks that paths come back in the order asked for.
        size_t i = 0;
        for (const auto& text : kTexts) {
            SCOPED_TRACE(text.first);
            // The layout below the cache folder is the program's name and then the path within its
            // archive, such as fake/ppd/a.ppd.
            EXPECT_EQ(folder.Path() + "/cache/fake/" + text.first, paths[i]);
            EXPECT_EQ(text.second, FileText(paths[i++]));
        }
        EXPECT_EQ(3u, lastDone);
        std::string log = FileText(folder.Path() + "/cat.log");
        EXPECT_EQ(testCase.cats, static_cast<size_t>(std::count(log.begin(), log.end(), '\n'))) << log;
        // True for exactly one error with that wording. Two errors would also make it false, which
        // is why the count is checked separately on the next line.
        EXPECT_EQ(testCase.noted, errors.size() == 1 && errors[0].find("extracted with cat") != std::string::npos)
            << (errors.empty() ? "" : errors[0]);
        EXPECT_EQ(testCase.noted ? 1u : 0u, errors.size());
    }
}

// Tries short texts with known results first, then a round trip over all byte values with the
// encoder above.
TEST(VendorArchive, DecodesBase64AndRefusesOtherText)
{
    // Among the refusals, "TWF" is not a multiple of four long, "TW=u" has a digit after a pad,
    // and a line break or "*" is not a base64 digit. Line breaks are not skipped, even between
    // complete groups.
    static const struct {
        const char* text;
        bool ok;
        const char* bytes;
    } kCases[] = {
        {"", true, ""},      {"TWFu", true, "Man"},      {"TWE=", true, "Ma"},
        {"TQ==", true, "M"}, {"TWFuTQ==", true, "ManM"}, {"TWF", false, ""},
        {"TW=u", false, ""}, {"TWFu\nTQ==", false, ""},  {"T*Fu", false, ""},
    };
    for (const auto& testCase : kCases) {
        SCOPED_TRACE(testCase.text);
        std::string bytes;
        EXPECT_EQ(testCase.ok, vendorppds::DecodeBase64(testCase.text, &bytes));
        // Refused text must leave the output empty, including when the first group was good, as in
        // "TWFu\nTQ==".
        EXPECT_EQ(testCase.ok ? testCase.bytes : "", bytes);
    }
    // 256 bytes are 85 groups of three and one byte over, so the round trip covers a padded end as
    // well as bytes of zero and those above 127.
    std::string all;
    for (int c = 0; c < 256; c++)
        all += static_cast<char>(c);
    std::string back;
    EXPECT_TRUE(vendorppds::DecodeBase64(Base64(all), &back));
    EXPECT_TRUE(back == all) << "every byte value comes back";
}
