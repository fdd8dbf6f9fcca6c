// The host's cache of the bundles it makes for printers no bundle serves:
// code is loaded from it only while it is the user's own and whole, a
// damaged or foreign entry is made again, a cache others can change is not
// used, what killed runs left is cleared, and a new build gets new bundles.
#include "HostTestSupport.h"

#include "PrinterBundles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace
{

namespace fs = std::filesystem;

// A printer the built bundle does not serve.
const std::string kUnservedPPD = HostFixture("bundle-maker.ppd");

// The host's cache in a folder of the test's own: XDG_CACHE_HOME points at
// it for as long as it lives.
class BundleCache
{
  public:
    BundleCache() : root_(home_.Path() + "/cache")
    {
        setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    }
    ~BundleCache()
    {
        unsetenv("XDG_CACHE_HOME");
    }
    const std::string& Root() const
    {
        return root_;
    }
    std::string Bundles() const
    {
        return root_ + "/pde-host/bundles";
    }
    // The dialog on the unserved printer, its bundle picked from an empty
    // folder of bundles, so the cache serves it.
    HostRun Show() const
    {
        return RunHost({"--bundles", noBundles_.Path(), "--ppd", kUnservedPPD, "--json", "show"});
    }

  private:
    TempDir home_;
    TempDir noBundles_;
    std::string root_;
};

// The report's made bundle: its path, and whether this run made it.
std::string MadePath(const HostRun& run)
{
    return run.json.is_object() && run.json["madeBundle"].is_object() ? run.json["madeBundle"].value("path", "") : "";
}
bool Made(const HostRun& run)
{
    return run.json.is_object() && run.json["madeBundle"].is_object() && run.json["madeBundle"].value("made", false);
}

// The mode bits of path, or -1.
int ModeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Sets path's times an hour and a minute ago.
void MakeOld(const std::string& path)
{
    struct timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 3660;
    old[1] = old[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The first run makes the bundle into folders only the user may enter, with
// a manifest; the next run loads it as it is.
TEST(HostBundleCache, MakesTheBundleOnceIntoPrivateFolders)
{
    BundleCache cache;
    HostRun first = cache.Show();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(Made(first));
    std::string entry = MadePath(first);
    EXPECT_EQ(entry.rfind(cache.Bundles() + "/", 0), 0u) << entry;
    for (const std::string& folder : {cache.Root(), cache.Root() + "/pde-host", cache.Bundles()})
        EXPECT_EQ(ModeOf(folder), 0700) << folder;
    EXPECT_TRUE(fs::is_regular_file(entry + "/Contents/Manifest.txt"));

    HostRun second = cache.Show();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_FALSE(Made(second));
    EXPECT_EQ(MadePath(second), entry);
    EXPECT_EQ(second.err.find("made again"), std::string::npos) << second.err;
}

// An entry that is not whole or not the one made for the printer is made
// again, never loaded: a cut executable (whose mapping would raise SIGBUS),
// half an Info.plist, an empty folder, a file, another printer's bundle, a
// file added, an entry others may write to.
TEST(HostBundleCache, MakesADamagedOrForeignEntryAgain)
{
    static const struct {
        const char* damage;
        std::function<void(const std::string& entry)> apply;
    } cases[] = {
        {"executable cut to 4 KB",
         [](const std::string& entry) { fs::resize_file(entry + "/Contents/MacOS/PrintSetting.so", 4096); }},
        {"half an Info.plist",
         [](const std::string& entry) {
             std::string plist = entry + "/Contents/Info.plist";
             fs::resize_file(plist, fs::file_size(plist) / 2);
         }},
        {"an empty folder",
         [](const std::string& entry) {
             fs::remove_all(entry);
             fs::create_directory(entry);
         }},
        {"a file",
         [](const std::string& entry) {
             fs::remove_all(entry);
             WriteTextFile(entry, "not a bundle\n");
         }},
        {"another printer's bundle",
         [](const std::string& entry) {
             fs::remove_all(entry);
             CopyTree(PANE_BUNDLE_DIR, entry);
         }},
        {"a file added",
         [](const std::string& entry) {
             WriteTextFile(entry + "/Contents/MacOS/Extra.so", "\x7f"
                                                               "ELF");
         }},
        {"others may write to it",
         [](const std::string& entry) { fs::permissions(entry + "/Contents", fs::perms::all); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        BundleCache cache;
        HostRun first = cache.Show();
        ASSERT_EQ(first.exitCode, 0) << first.err;
        std::string entry = MadePath(first);
        ASSERT_FALSE(entry.empty()) << first.out;
        c.apply(entry);

        HostRun again = cache.Show();
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_TRUE(Made(again));
        EXPECT_EQ(MadePath(again), entry);
        EXPECT_NE(again.err.find("is made again"), std::string::npos) << again.err;
        EXPECT_TRUE(RowOf(again.json, "PageSize").is_object()) << again.out.substr(0, 300);

        HostRun sound = cache.Show();
        EXPECT_EQ(sound.exitCode, 0) << sound.err;
        EXPECT_FALSE(Made(sound));
    }
}

// A cache that someone else can change is not used: the bundle is made in
// a private folder for the run, said on stderr, and gone after the run.
TEST(HostBundleCache, DoesNotLoadCodeFromACacheOthersCanChange)
{
    static const struct {
        const char* owner;
        bool needsRoot;
        std::function<void(const BundleCache& cache)> apply;
    } cases[] = {
        {"the bundles folder writable by all", false,
         [](const BundleCache& cache) {
             fs::create_directories(cache.Bundles());
             fs::permissions(cache.Bundles(), fs::perms::all);
         }},
        {"the cache root writable by its group", false,
         [](const BundleCache& cache) {
             fs::create_directories(cache.Root());
             fs::permissions(cache.Root(), fs::perms::owner_all | fs::perms::group_all);
         }},
        {"the cache root another user's", true,
         [](const BundleCache& cache) {
             fs::create_directories(cache.Root());
             ASSERT_EQ(chown(cache.Root().c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        if (c.needsRoot && geteuid() != 0)
            continue; // only root can give a folder to another user
        BundleCache cache;
        c.apply(cache);
        HostRun run = cache.Show();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("is not used"), std::string::npos) << run.err;
        std::string made = MadePath(run);
        EXPECT_EQ(made.find(cache.Root()), std::string::npos) << made;
        EXPECT_FALSE(made.empty());
        EXPECT_FALSE(fs::exists(made)) << "the private bundle outlived its run";
        std::error_code ignored;
        EXPECT_TRUE(!fs::exists(cache.Bundles()) || fs::is_empty(cache.Bundles(), ignored));
        EXPECT_TRUE(RowOf(run.json, "PageSize").is_object());
    }
}

// What killed runs left half made in the cache, or half written beside a
// saved settings file, goes on a later run once it is older than a run
// takes; a temporary still young, and files of other names, stay.
TEST(HostBundleCache, ClearsWhatKilledRunsLeft)
{
    BundleCache cache;
    fs::create_directories(cache.Bundles());
    std::string oldBuild = cache.Bundles() + "/.0123abcd.plugin.Ab3dEf";
    std::string youngBuild = cache.Bundles() + "/.4567abcd.plugin.Gh5jKl";
    for (const std::string& build : {oldBuild, youngBuild}) {
        fs::create_directories(build + "/Contents/MacOS");
        WriteTextFile(build + "/Contents/MacOS/PrintSetting.so", "half");
    }
    MakeOld(oldBuild);
    HostRun run = cache.Show();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(oldBuild));
    EXPECT_TRUE(fs::exists(youngBuild));

    TempDir settings;
    std::string target = settings.Path() + "/saved.plist";
    std::string oldWrite = settings.Path() + "/.saved.plist.Qw3rTy";
    std::string otherName = settings.Path() + "/.other.plist.Qw3rTy";
    for (const std::string& file : {oldWrite, otherName}) {
        WriteTextFile(file, "<?xml");
        MakeOld(file);
    }
    HostRun saved = RunHost({"--ppd", ExamplePPD("VelqoLP7200.ppd"), "--save-settings", target, "--json"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(oldWrite));
    EXPECT_TRUE(fs::exists(otherName));
}

// The cache's name for a bundle covers every file of the built bundle: a
// build that changed only a strings table or the nib gets a new bundle.
TEST(HostBundleCache, NameChangesWithAnyFileOfTheBuiltBundle)
{
    TempDir dir;
    std::string built = dir.Path() + "/Built.plugin";
    CopyTree(PANE_BUNDLE_DIR, built);
    BundleSource source{"", built, dir.Path() + "/cache", "en"};
    std::string error;
    std::string name = BundleCacheName(source, "Velqo Maker Test PS", kUnservedPPD, &error);
    ASSERT_FALSE(name.empty()) << error;
    EXPECT_EQ(BundleCacheName(source, "Velqo Maker Test PS", kUnservedPPD, &error), name);

    std::string names[] = {"/Contents/Resources/English.lproj/Localizable.strings",
                           "/Contents/Resources/English.lproj/PrintSetting.nib"};
    std::string last = name;
    for (const std::string& file : names) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(fs::exists(built + file));
        WriteTextFile(built + file, ReadTextFile(built + file) + "\n");
        std::string changed = BundleCacheName(source, "Velqo Maker Test PS", kUnservedPPD, &error);
        EXPECT_FALSE(changed.empty()) << error;
        EXPECT_NE(changed, last);
        last = changed;
    }
    source.language = "fr";
    EXPECT_NE(BundleCacheName(source, "Velqo Maker Test PS", kUnservedPPD, &error), last);
}

} // namespace
