// Replays one fuzz target on its seeds and on the reproducers kept for it:
// one test per file, each feeding the file's bytes to the target once. The
// target stops the program on a failed expectation; sanitizer builds also
// catch what the input does to memory.
#include "FuzzSupport.h"
#include "ReplayFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

struct ReplayInput {
    std::string name; // the test's name: the folder's role and the file's name
    std::string path;
};

// Letters, digits and underscores only, as GoogleTest's names need.
std::string TestName(const std::string& role, const std::string& fileName)
{
    std::string name = role + "_";
    for (char c : fileName)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The regular files of folder (none when it does not exist), by name.
void AddFolder(const std::string& folder, const std::string& role, std::vector<ReplayInput>* inputs,
               std::set<std::string>* names)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string name = TestName(role, file.filename().string());
        for (int suffix = 2; names->count(name) != 0; suffix++)
            name = TestName(role, file.filename().string()) + "_" + std::to_string(suffix);
        names->insert(name);
        inputs->push_back(ReplayInput{name, file.string()});
    }
}

std::vector<ReplayInput> ListInputs()
{
    std::vector<ReplayInput> inputs;
    std::set<std::string> names;
    AddFolder(kReplaySeedFolder, "seed", &inputs, &names);
    AddFolder(kReplayReproducerFolder, "reproducer", &inputs, &names);
    return inputs;
}

// Feeds one file to the target.
class Replay : public ::testing::Test
{
  public:
    explicit Replay(std::string path) : path_(std::move(path)) {}
    void TestBody() override
    {
        std::ifstream in(path_, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path_;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        static const uint8_t kNoBytes = 0; // the fuzzer never hands over a null pointer, even for no bytes
        const uint8_t* data = bytes.empty() ? &kNoBytes : bytes.data();
        EXPECT_EQ(LLVMFuzzerTestOneInput(data, bytes.size()), 0) << path_;
    }

  private:
    std::string path_;
};

// One test per input, named after its file, registered before the tests run.
const bool kRegistered = [] {
    for (const ReplayInput& input : ListInputs()) {
        std::string path = input.path;
        ::testing::RegisterTest("Replay", input.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                [path]() -> ::testing::Test* { return new Replay(path); });
    }
    return true;
}();

} // namespace
