// The PPD archive inside a driver program made by pyppd (as Debian's
// openprinting-ppds and postscript-hp are): the program carries, as a Python
// bytes literal `ppds_compressed_b64`, base64 of an xz-compressed JSON index
// {"0/<path>": [start, length, [list lines]], …, "ARCHIVE": base64 of an
// xz-compressed concatenation of every PPD}. Its own "cat" unpacks the whole
// archive to answer one URI; here it is unpacked once for all of them.
#ifndef HOST_VENDORARCHIVE_H
#define HOST_VENDORARCHIVE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vendorppds
{

// One PPD of the archive: the URI's path after the index, and its bytes in
// the unpacked archive.
struct ArchiveEntry {
    std::string path; // e.g. "ppd/hplip/HP/hp-business_inkjet_2250-ps.ppd"
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// An archive read from a driver program: its index, sorted by start, and the
// compressed archive.
struct DriverArchive {
    std::vector<ArchiveEntry> entries;
    std::string compressed; // the xz stream of the PPDs
};

// Reads the archive of a pyppd driver program. False with the reason in
// *error when the file cannot be read or is not such a program (no literal,
// bad base64 or xz, an index of another shape, or entries that overlap).
bool ReadDriverArchive(const std::string& program, DriverArchive* archive, std::string* error);

// Unpacks the archive in one pass and calls take(entry, bytes) for each
// entry in wanted (indexes into archive.entries, in any order) as its bytes
// are complete; decoding stops after the last one. A false from take stops
// the pass. False with the reason in *error when the stream is damaged or
// ends before a wanted entry.
bool UnpackDriverArchive(const DriverArchive& archive, const std::vector<std::size_t>& wanted,
                         const std::function<bool(const ArchiveEntry& entry, const std::string& bytes)>& take,
                         std::string* error);

// Decodes standard base64 (no line breaks); false on any other byte or a bad length.
bool DecodeBase64(const std::string& text, std::string* bytes);

} // namespace vendorppds

#endif
