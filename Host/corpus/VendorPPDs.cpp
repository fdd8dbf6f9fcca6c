// Listing and extracting vendor PPDs with the CUPS driver programs.
#include "VendorPPDs.h"

#include "HostFiles.h"
#include "VendorArchive.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace vendorppds
{

namespace
{

// Where CUPS keeps its driver programs, and the ones that hold PostScript PPDs.
const char kDriverDir[] = "/usr/lib/cups/driver";
const char* const kDriverPrograms[] = {"openprinting-ppds", "postscript-hp"};

// How many PPDs are extracted before they are visited.

// Runs program with args, its stdout captured into *output, stderr
// discarded.  Returns the exit status, or -1 with *error set when it could
// not be run.
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* output,
               std::string* error)
{
    // Close-on-exec, so that the children of other threads do not hold the pipe open.
    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(NULL);

    pid_t pid = 0;
    int spawnStatus = posix_spawn(&pid, program.c_str(), &actions, NULL, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawnStatus != 0) {
        close(pipeFds[0]);
        *error = program + ": " + strerror(spawnStatus);
        return -1;
    }

    char buffer[65536];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            output->append(buffer, (size_t)got);
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) {
        *error = program + " did not exit normally";
        return -1;
    }
    return WEXITSTATUS(status);
}

// Returns the quoted URI that opens a line of "list" output; empty if none.
std::string QuotedURI(const std::string& line)
{
    if (line.size() < 2 || line[0] != '"')
        return std::string();
    std::size_t end = line.find('"', 1);
    if (end == std::string::npos)
        return std::string();
    return line.substr(1, end - 1);
}

} // namespace

// Runs "list" on each installed driver program and collects the quoted URIs;
// returns them sorted, or empty with the reason in *whyEmpty.
std::vector<VendorPPD> ListVendorPPDs(std::string* whyEmpty)
{
    std::vector<VendorPPD> all;
    std::string reasons;
    for (const char* name : kDriverPrograms) {
        std::string program = std::string(kDriverDir) + "/" + name;
        if (access(program.c_str(), X_OK) != 0) {
            reasons += program + " is not installed; ";
            continue;
        }
        std::string output, error;
        int status = RunProgram(program, {"list"}, &output, &error);
        if (status != 0) {
            reasons += program + " list failed (" + (error.empty() ? std::to_string(status) : error) + "); ";
            continue;
        }
        std::size_t start = 0;
        while (start < output.size()) {
            std::size_t end = output.find('\n', start);
            if (end == std::string::npos)
                end = output.size();
            std::string uri = QuotedURI(output.substr(start, end - start));
            if (!uri.empty())
                all.push_back({program, uri});
            start = end + 1;
        }
    }
    std::sort(all.begin(), all.end(), [](const VendorPPD& a, const VendorPPD& b) { return a.uri < b.uri; });
    if (all.empty() && whyEmpty != NULL)
        *whyEmpty = reasons.empty() ? "the driver programs list no PPD" : reasons;
    return all;
}

// Returns true when PANE_VENDOR_PPDS is "all".
bool WantAllVendorPPDs()
{
    const char* value = getenv("PANE_VENDOR_PPDS");
    return value != NULL && strcmp(value, "all") == 0;
}

// Returns every PPD, those whose URI holds the PANE_VENDOR_PPDS text, or
// every k-th of the sorted list from the first so that sampleSize are taken.
std::vector<VendorPPD> SelectVendorPPDs(const std::vector<VendorPPD>& all, std::size_t sampleSize)
{
    const char* wanted = getenv("PANE_VENDOR_PPDS");
    if (WantAllVendorPPDs())
        return all;
    std::vector<VendorPPD> selected;
    if (wanted != NULL && *wanted != '\0') {
        for (const VendorPPD& ppd : all)
            if (ppd.uri.find(wanted) != std::string::npos)
                selected.push_back(ppd);
        return selected;
    }
    if (sampleSize == 0 || all.size() <= sampleSize)
        return all;
    std::size_t step = all.size() / sampleSize;
    for (std::size_t i = 0; i < sampleSize; i++)
        selected.push_back(all[i * step]);
    return selected;
}

// Writes the PPD to path with "cat URI"; returns false with *error set when
// the program fails or writes nothing.
bool ExtractVendorPPD(const VendorPPD& ppd, const std::string& path, std::string* error)
{
    std::string output, runError;
    int status = RunProgram(ppd.driver, {"cat", ppd.uri}, &output, &runError);
    if (status != 0) {
        *error = ppd.uri + ": cat failed (" + (runError.empty() ? "status " + std::to_string(status) : runError) + ")";
        return false;
    }
    if (output.empty()) {
        *error = ppd.uri + ": cat wrote nothing";
        return false;
    }
    std::string writeError;
    if (!WriteWholeFile(path, output, &writeError)) {
        *error = ppd.uri + ": " + writeError;
        return false;
    }
    return true;
}

// The cache folder of vendor PPDs (see the header).
std::string DefaultVendorCacheFolder()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base = cache != nullptr && *cache != '\0' ? std::filesystem::path(cache)
                                 : home != nullptr && *home != '\0' ? std::filesystem::path(home) / ".cache"
                                                                    : std::filesystem::temp_directory_path();
    return (base / "pde-corpus" / "vendor").string();
}

// Brings the PPDs into the cache folder and visits each in order (see the
// header).
void ForEachVendorPPD(
    const std::vector<VendorPPD>& ppds,
    const std::function<void(const VendorPPD& ppd, const std::string& path, const std::string& error)>& visit)
{
    unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::string> errors;
    std::vector<std::string> paths =
        CacheVendorPPDs(ppds, DefaultVendorCacheFolder(), workers, &errors, [](std::size_t, std::size_t) {});
    std::string why;
    for (const std::string& error : errors)
        why += (why.empty() ? "" : "; ") + error;
    for (std::size_t i = 0; i < ppds.size(); i++)
        visit(ppds[i], paths[i], paths[i].empty() ? "not extracted into the cache: " + why : std::string());
}

// The program's name and the URI's path after "name:index/"; false when the
// URI has no such shape.
static bool SplitVendorURI(const std::string& uri, std::string* program, std::string* path)
{
    std::size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::size_t slash = uri.find('/', colon + 1);
    if (slash == std::string::npos)
        return false;
    for (std::size_t i = colon + 1; i < slash; i++)
        if (uri[i] < '0' || uri[i] > '9')
            return false;
    *program = uri.substr(0, colon);
    *path = uri.substr(slash + 1);
    return true;
}

// Keeps the first entry of each distinct file (see the header).
std::vector<VendorPPD> DistinctVendorPPDs(const std::vector<VendorPPD>& all)
{
    std::vector<VendorPPD> distinct;
    std::set<std::string> seen;
    for (const VendorPPD& ppd : all) {
        std::string program, path;
        std::string identity = SplitVendorURI(ppd.uri, &program, &path) ? program + "/" + path : ppd.uri;
        if (seen.insert(identity).second)
            distinct.push_back(ppd);
    }
    return distinct;
}

// The cache path of a PPD (see the header).
std::string CachedVendorPPDPath(const VendorPPD& ppd, const std::string& cacheDir)
{
    std::string program, path;
    if (!SplitVendorURI(ppd.uri, &program, &path) || path.empty())
        return std::string();
    std::filesystem::path relative = std::filesystem::path(program) / path;
    for (const std::filesystem::path& part : relative)
        if (part == ".." || part == "." || part.empty())
            return std::string();
    if (relative.is_absolute())
        return std::string();
    return (std::filesystem::path(cacheDir) / relative).string();
}

// A name beside path for a file being written, of this process alone: test
// programs fill the same cache at once, and a file two of them wrote into
// would be renamed into place half written.
static std::string PartialPath(const std::string& path)
{
    static std::atomic<unsigned long> count(0);
    return path + ".part" + std::to_string(getpid()) + "-" + std::to_string(count++);
}

// Writes bytes to path whole: a file beside it, renamed over it once complete.
static bool WriteCacheFile(const std::string& path, const std::string& bytes)
{
    std::string partial = PartialPath(path);
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == NULL)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(partial.c_str(), path.c_str()) == 0)
        return true;
    unlink(partial.c_str());
    return false;
}

// True when "cat" gives the same bytes as the file at path.
static bool CatAgrees(const VendorPPD& ppd, const std::string& path)
{
    std::string check = PartialPath(path) + ".cat", error, fromCat, cached;
    bool same = ExtractVendorPPD(ppd, check, &error) && ReadWholeFile(check, kPDFilePPD, &fromCat, &error) &&
                ReadWholeFile(path, kPDFilePPD, &cached, &error) && fromCat == cached;
    unlink(check.c_str());
    return same;
}

// Unpacks the PPDs at indexes `missing` of ppds (all of one program) from the
// program's archive into their cache paths, then checks the first and the
// last against "cat". Returns the indexes left for "cat": all of them when
// the program has no archive or the check fails (the files unpacked are then
// removed, and why is added to *notes). *unpacked lists those cached.
static std::vector<std::size_t> UnpackMissing(const std::vector<VendorPPD>& ppds,
                                              const std::vector<std::size_t>& missing, const std::string& cacheDir,
                                              std::vector<std::size_t>* unpacked, std::vector<std::string>* notes,
                                              const std::function<void(bool)>& finished)
{
    DriverArchive archive;
    std::string error;
    if (missing.empty() || !ReadDriverArchive(ppds[missing.front()].driver, &archive, &error))
        return missing;
    std::map<std::string, std::size_t> entryByPath;
    for (std::size_t e = 0; e < archive.entries.size(); e++)
        entryByPath[archive.entries[e].path] = e;
    std::vector<std::size_t> leftForCat, wanted;
    std::map<std::size_t, std::size_t> ppdByEntry;
    for (std::size_t i : missing) {
        std::string program, path;
        auto entry = SplitVendorURI(ppds[i].uri, &program, &path) ? entryByPath.find(path) : entryByPath.end();
        if (entry == entryByPath.end() || !ppdByEntry.emplace(entry->second, i).second) {
            leftForCat.push_back(i);
            continue;
        }
        wanted.push_back(entry->second);
    }
    unpacked->clear();
    UnpackDriverArchive(
        archive, wanted,
        [&](const ArchiveEntry& entry, const std::string& bytes) {
            std::size_t i = ppdByEntry[static_cast<std::size_t>(&entry - archive.entries.data())];
            if (!bytes.empty() && WriteCacheFile(CachedVendorPPDPath(ppds[i], cacheDir), bytes)) {
                unpacked->push_back(i);
                finished(true);
            }
            return true;
        },
        &error);
    for (std::size_t i : missing)
        if (std::find(unpacked->begin(), unpacked->end(), i) == unpacked->end() &&
            std::find(leftForCat.begin(), leftForCat.end(), i) == leftForCat.end())
            leftForCat.push_back(i);

    // The archive is read as the program's own "cat" reads it; that it reads
    // the same is checked on two of its files in every fill.
    std::size_t first = unpacked->empty() ? 0 : unpacked->front(), last = unpacked->empty() ? 0 : unpacked->back();
    bool agrees = unpacked->empty() || (CatAgrees(ppds[first], CachedVendorPPDPath(ppds[first], cacheDir)) &&
                                        CatAgrees(ppds[last], CachedVendorPPDPath(ppds[last], cacheDir)));
    if (agrees)
        return leftForCat;
    if (notes != NULL)
        notes->push_back(ppds[missing.front()].driver +
                         ": its archive read otherwise than its cat; extracted with cat");
    for (std::size_t i : *unpacked) {
        unlink(CachedVendorPPDPath(ppds[i], cacheDir).c_str());
        finished(false);
    }
    unpacked->clear();
    return missing;
}

// Unpacks what the cache lacks from each program's archive, one program a
// thread, and extracts the rest with "cat", several programs at once (see the
// header).
std::vector<std::string> CacheVendorPPDs(const std::vector<VendorPPD>& ppds, const std::string& cacheDir,
                                         unsigned workers, std::vector<std::string>* errors,
                                         const std::function<void(std::size_t, std::size_t)>& progress)
{
    std::vector<std::string> paths(ppds.size());
    std::vector<std::string> failures(ppds.size());
    std::atomic<std::size_t> done(0);
    std::mutex lock;
    auto finished = [&](bool more) {
        std::size_t count = more ? ++done : --done;
        if (progress) {
            std::lock_guard<std::mutex> hold(lock);
            progress(count, ppds.size());
        }
    };

    // What is cached already, and what each program has to give.
    std::map<std::string, std::vector<std::size_t>> missingByDriver;
    for (std::size_t i = 0; i < ppds.size(); i++) {
        std::string path = CachedVendorPPDPath(ppds[i], cacheDir);
        std::error_code ignored;
        if (path.empty()) {
            failures[i] = ppds[i].uri + ": no cache path for this URI";
            finished(true);
        } else if (std::filesystem::file_size(path, ignored) > 0 && !ignored) {
            paths[i] = path;
            finished(true);
        } else {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            missingByDriver[ppds[i].driver].push_back(i);
        }
    }

    // Each program's archive unpacked once, the programs side by side.
    std::vector<std::string> notes;
    std::vector<std::size_t> forCat;
    std::vector<std::thread> threads;
    for (const auto& driver : missingByDriver)
        threads.emplace_back([&, driver]() {
            std::vector<std::string> driverNotes;
            std::vector<std::size_t> unpacked;
            std::vector<std::size_t> left =
                UnpackMissing(ppds, driver.second, cacheDir, &unpacked, &driverNotes, finished);
            std::lock_guard<std::mutex> hold(lock);
            forCat.insert(forCat.end(), left.begin(), left.end());
            notes.insert(notes.end(), driverNotes.begin(), driverNotes.end());
            for (std::size_t i : unpacked)
                paths[i] = CachedVendorPPDPath(ppds[i], cacheDir);
        });
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();

    // The rest one "cat" each, `workers` at a time.
    std::atomic<std::size_t> next(0);
    auto work = [&]() {
        for (std::size_t n = next++; n < forCat.size(); n = next++) {
            std::size_t i = forCat[n];
            std::string path = CachedVendorPPDPath(ppds[i], cacheDir);
            std::string partial = PartialPath(path);
            if (ExtractVendorPPD(ppds[i], partial, &failures[i]) && std::rename(partial.c_str(), path.c_str()) == 0)
                paths[i] = path;
            else
                unlink(partial.c_str());
            finished(true);
        }
    };
    for (unsigned w = 0; w < std::max(1u, workers) && !forCat.empty(); w++)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    if (errors != NULL)
        errors->insert(errors->end(), notes.begin(), notes.end());
    for (std::size_t i = 0; errors != NULL && i < ppds.size(); i++)
        if (paths[i].empty())
            errors->push_back(failures[i].empty() ? ppds[i].uri + ": not extracted" : failures[i]);
    return paths;
}

} // namespace vendorppds
