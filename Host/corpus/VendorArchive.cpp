// Reading the PPD archive of a pyppd driver program: the literal, base64, xz
// (liblzma) and the JSON index.
#include "VendorArchive.h"

#include "HostFiles.h"

#include <lzma.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace vendorppds
{

namespace
{

// The Python line that holds the index.
const char kIndexLiteral[] = "\nppds_compressed_b64 = b\"";
// Bytes decoded at a time from the archive's stream.
const std::size_t kChunkSize = 1 << 20;

// The value of a base64 digit, or -1.
int Base64Digit(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// An xz decoder over one whole compressed stream, giving its output in chunks.
class XzReader
{
  public:
    explicit XzReader(const std::string& compressed) : stream_(LZMA_STREAM_INIT)
    {
        ready_ = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
        stream_.next_in = reinterpret_cast<const uint8_t*>(compressed.data());
        stream_.avail_in = compressed.size();
    }
    ~XzReader()
    {
        lzma_end(&stream_);
    }
    XzReader(const XzReader&) = delete;
    XzReader& operator=(const XzReader&) = delete;

    // Replaces *chunk with up to kChunkSize next bytes; false with *error at
    // a damaged stream, and false with an empty chunk at its end.
    bool Next(std::string* chunk, std::string* error)
    {
        chunk->resize(kChunkSize);
        stream_.next_out = reinterpret_cast<uint8_t*>(&(*chunk)[0]);
        stream_.avail_out = chunk->size();
        lzma_ret status = LZMA_OK;
        while (ready_ && !ended_ && stream_.avail_out > 0 && status == LZMA_OK)
            status = lzma_code(&stream_, stream_.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        chunk->resize(chunk->size() - stream_.avail_out);
        if (status == LZMA_STREAM_END)
            ended_ = true;
        else if (!ready_ || status != LZMA_OK) {
            *error = ready_ ? "damaged xz stream (liblzma status " + std::to_string(status) + ")"
                            : std::string("the xz decoder cannot start");
            ready_ = false;
            return false;
        }
        return !chunk->empty();
    }

  private:
    lzma_stream stream_;
    bool ready_ = false;
    bool ended_ = false;
};

// The whole output of an xz stream; false with *error when it is damaged.
bool DecodeXz(const std::string& compressed, std::string* bytes, std::string* error)
{
    XzReader reader(compressed);
    std::string chunk;
    bytes->clear();
    while (reader.Next(&chunk, error))
        bytes->append(chunk);
    return error->empty();
}

// Fills archive from the parsed index; false with *error for another shape.
bool ReadIndex(const nlohmann::json& index, DriverArchive* archive, std::string* error)
{
    if (!index.is_object() || !index.contains("ARCHIVE") || !index["ARCHIVE"].is_string()) {
        *error = "the index is not an object with an ARCHIVE";
        return false;
    }
    for (auto item = index.begin(); item != index.end(); ++item) {
        if (item.key() == "ARCHIVE")
            continue;
        const nlohmann::json& value = item.value();
        std::size_t slash = item.key().find('/');
        if (!value.is_array() || value.size() < 2 || !value[0].is_number_unsigned() || !value[1].is_number_unsigned() ||
            slash == std::string::npos) {
            *error = "index entry \"" + item.key() + "\" is not [start, length, …]";
            return false;
        }
        archive->entries.push_back(
            {item.key().substr(slash + 1), value[0].get<std::uint64_t>(), value[1].get<std::uint64_t>()});
    }
    std::sort(archive->entries.begin(), archive->entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < archive->entries.size(); i++)
        if (archive->entries[i].start < archive->entries[i - 1].start + archive->entries[i - 1].length) {
            *error = "index entries \"" + archive->entries[i - 1].path + "\" and \"" + archive->entries[i].path +
                     "\" overlap";
            return false;
        }
    if (!DecodeBase64(index["ARCHIVE"].get<std::string>(), &archive->compressed)) {
        *error = "the ARCHIVE is not base64";
        return false;
    }
    return true;
}

} // namespace

// Decodes base64 (see the header); *bytes is empty after a failure.
bool DecodeBase64(const std::string& text, std::string* bytes)
{
    bytes->clear();
    if (text.size() % 4 != 0)
        return false;
    bytes->reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        unsigned long group = 0;
        for (int k = 0; k < 4; k++) {
            int digit = k >= 4 - padding ? 0 : Base64Digit(static_cast<unsigned char>(text[i + k]));
            if (digit < 0) {
                bytes->clear();
                return false;
            }
            group = (group << 6) | static_cast<unsigned long>(digit);
        }
        char three[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8), static_cast<char>(group)};
        bytes->append(three, 3 - padding);
    }
    return true;
}

// Reads a driver program's archive (see the header).
bool ReadDriverArchive(const std::string& program, DriverArchive* archive, std::string* error)
{
    if (archive == nullptr || error == nullptr)
        return false;
    *archive = DriverArchive();
    error->clear();
    std::string text;
    // A driver program is read whole, under the cap of an executable.
    if (!ReadWholeFile(program, kPDFileExecutable, &text, error))
        return false;
    std::size_t start = text.find(kIndexLiteral);
    std::size_t end = start == std::string::npos ? start : text.find('"', start + sizeof kIndexLiteral - 1);
    if (end == std::string::npos) {
        *error = "\"" + program + "\" holds no pyppd archive";
        return false;
    }
    start += sizeof kIndexLiteral - 1;
    std::string compressed, json;
    if (!DecodeBase64(text.substr(start, end - start), &compressed) || !DecodeXz(compressed, &json, error)) {
        *error = "\"" + program + "\": the index is not base64 of an xz stream" + (error->empty() ? "" : ": " + *error);
        return false;
    }
    text = std::string();
    nlohmann::json index = nlohmann::json::parse(json, nullptr, false);
    if (!ReadIndex(index, archive, error)) {
        *error = "\"" + program + "\": " + *error;
        *archive = DriverArchive();
        return false;
    }
    return true;
}

// Unpacks the wanted entries in one pass (see the header).
bool UnpackDriverArchive(const DriverArchive& archive, const std::vector<std::size_t>& wanted,
                         const std::function<bool(const ArchiveEntry& entry, const std::string& bytes)>& take,
                         std::string* error)
{
    if (error == nullptr)
        return false;
    error->clear();
    std::vector<std::size_t> order;
    for (std::size_t i : wanted)
        if (i < archive.entries.size())
            order.push_back(i);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());

    // The entries are sorted by start and do not overlap: each one's bytes
    // are gathered as the stream passes them.
    XzReader reader(archive.compressed);
    std::string chunk, bytes;
    std::uint64_t chunkStart = 0;
    std::size_t next = 0;
    while (next < order.size()) {
        if (!reader.Next(&chunk, error)) {
            if (error->empty())
                *error = "the archive ends before \"" + archive.entries[order[next]].path + "\"";
            return false;
        }
        std::uint64_t chunkEnd = chunkStart + chunk.size();
        while (next < order.size()) {
            const ArchiveEntry& entry = archive.entries[order[next]];
            std::uint64_t from = std::max(entry.start, chunkStart);
            std::uint64_t to = std::min(entry.start + entry.length, chunkEnd);
            if (from < to)
                bytes.append(chunk, from - chunkStart, to - from);
            if (entry.start + entry.length > chunkEnd)
                break;
            if (take && !take(entry, bytes))
                return true;
            bytes.clear();
            next++;
        }
        chunkStart = chunkEnd;
    }
    return true;
}

} // namespace vendorppds
