// Real vendor PPDs reached through the CUPS driver programs of Debian's
// openprinting-ppds and printer-driver-postscript-hp packages.  Each program
// answers "list" (one PPD per line, its quoted URI first) and "cat URI" (the
// PPD on stdout).
#ifndef TESTS_SUPPORT_VENDOR_PPDS_H
#define TESTS_SUPPORT_VENDOR_PPDS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vendorppds
{

// One PPD offered by a driver program.
struct VendorPPD {
    std::string driver; // full path of the driver program
    std::string uri;    // as the program lists it, e.g. "postscript-hp:0/ppd/hplip/HP/…"
};

// Lists every PPD of the installed driver programs, sorted by URI.  Empty,
// with the reason in *whyEmpty, when no program is installed or none answers.
std::vector<VendorPPD> ListVendorPPDs(std::string* whyEmpty);

// True when the environment asks for every PPD (PANE_VENDOR_PPDS=all).
bool WantAllVendorPPDs();

// The PPDs to test: all of them when WantAllVendorPPDs(); those whose URI
// contains the text of PANE_VENDOR_PPDS when it holds another text; else
// sampleSize entries spread evenly over the sorted list (every k-th, from the
// first), so that the sample is the same on every run.
std::vector<VendorPPD> SelectVendorPPDs(const std::vector<VendorPPD>& all, std::size_t sampleSize);

// Writes the PPD to path with "driver cat URI", whole or not at all.  False,
// with the reason in *error, when the program fails or writes nothing or the
// file cannot be written.
bool ExtractVendorPPD(const VendorPPD& ppd, const std::string& path, std::string* error);

// The cache folder of vendor PPDs that pde-corpus uses when given none:
// $XDG_CACHE_HOME/pde-corpus/vendor, else ~/.cache/pde-corpus/vendor, else
// under the system's temporary folder.
std::string DefaultVendorCacheFolder();

// Brings the PPDs into the default cache folder as CacheVendorPPDs does
// (each program's archive unpacked once) and calls visit(ppd, path) for each
// in order (path empty and error set when it could not be extracted).
void ForEachVendorPPD(
    const std::vector<VendorPPD>& ppds,
    const std::function<void(const VendorPPD& ppd, const std::string& path, const std::string& error)>& visit);

// Keeps one entry per distinct file: entries whose URIs differ only in the
// index after the program's name ("postscript-hp:0/…", "postscript-hp:1/…")
// serve the same PPD. The first entry of each file stays, in order.
std::vector<VendorPPD> DistinctVendorPPDs(const std::vector<VendorPPD>& all);

// Where a PPD is kept in a cache folder: <cacheDir>/<program>/<the URI's path
// after the index>; "" for a URI whose path is empty or climbs with "..".
std::string CachedVendorPPDPath(const VendorPPD& ppd, const std::string& cacheDir);

// Extracts each PPD not yet in the cache folder: from its program's archive
// when the program is made by pyppd (VendorArchive.h; each archive unpacked
// once, the programs side by side, the first and last file checked against
// "cat", which extracts them all when they differ), else with "cat",
// `workers` programs at a time (a file appears only once complete, so an
// interrupted run leaves nothing half-written). Returns the cached paths in order ("" for a PPD
// that could not be extracted, with the reason appended to *errors);
// progress(done, total) is called as PPDs are finished.
std::vector<std::string> CacheVendorPPDs(const std::vector<VendorPPD>& ppds, const std::string& cacheDir,
                                         unsigned workers, std::vector<std::string>* errors,
                                         const std::function<void(std::size_t, std::size_t)>& progress);

} // namespace vendorppds

#endif
