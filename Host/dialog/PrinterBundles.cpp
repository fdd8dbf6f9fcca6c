// Picking, and where none serves making, the bundle of a printer.
#include "PrinterBundles.h"

#include "BundleMaker.h"
#include "CFConversions.h"
#include "FolderManifest.h"
#include "HostFiles.h"
#include "OwnFolders.h"
#include "ScopedCF.h"

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

// The strings of the bundle's PMProductsSupported, read from its Info.plist
// through the platform's property list reader; empty when it has none.
static std::vector<std::string> BundleProducts(const std::string& bundlePath)
{
    std::vector<std::string> products;
    std::string ignored;
    ScopedCF<CFDataRef> data(CreateDataFromFile(bundlePath + "/Contents/Info.plist", kPDFileInfoPlist, &ignored));
    if (data.Get() == nullptr)
        return products;
    CFStringRef reason = nullptr;
    ScopedCF<CFTypeRef> list(
        CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data.Get(), kCFPropertyListImmutable, &reason));
    if (reason != nullptr)
        CFRelease(reason);
    if (list.Get() == nullptr || CFGetTypeID(list.Get()) != CFDictionaryGetTypeID())
        return products;
    CFTypeRef listed = CFDictionaryGetValue(static_cast<CFDictionaryRef>(list.Get()), CFSTR("PMProductsSupported"));
    if (listed == nullptr || CFGetTypeID(listed) != CFArrayGetTypeID())
        return products;
    for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(listed)); i++) {
        CFTypeRef product = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(listed), i);
        if (product != nullptr && CFGetTypeID(product) == CFStringGetTypeID())
            products.push_back(StringFromCF(product));
    }
    return products;
}

// True when the bundle lists model (see the header).
bool BundleServesModel(const std::string& bundlePath, const std::string& model)
{
    if (bundlePath.empty() || model.empty())
        return false;
    std::vector<std::string> products = BundleProducts(bundlePath);
    return std::find(products.begin(), products.end(), model) != products.end();
}

// The bundle's products for messages (see the header).
std::string BundleProductList(const std::string& bundlePath)
{
    std::string list;
    for (const std::string& product : BundleProducts(bundlePath))
        list += (list.empty() ? "\"" : ", \"") + product + "\"";
    return list.empty() ? "no printer" : list;
}

// The cache folder (see the header).
std::string BundleCacheFolder()
{
    std::string cache = UserBaseFolder("XDG_CACHE_HOME", ".cache");
    return cache.empty() ? cache : cache + "/pde-host/bundles";
}

// The name of the cache's bundle for a PPD (see the header).
std::string BundleCacheName(const BundleSource& source, const std::string& model, const std::string& ppdPath,
                            std::string* error)
{
    namespace fs = std::filesystem;
    std::string key;
    if (error == nullptr || !ReadWholeFile(ppdPath, kPDFilePPD, &key, error))
        return "";
    key += '\0' + model + '\0' + source.language + '\0';
    std::vector<std::string> files;
    std::error_code failed;
    for (fs::recursive_directory_iterator entry(source.builtBundle, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        struct stat info;
        if (lstat(entry->path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            files.push_back(fs::relative(entry->path(), source.builtBundle, failed).string() + ":" +
                            std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec) + "\n");
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        key += file;
    unsigned char hash[32];
    char text[65];
    ssize_t length = cupsHashData("sha2-256", key.data(), key.size(), hash, sizeof hash);
    if (length <= 0 || cupsHashString(hash, static_cast<size_t>(length), text, sizeof text) == nullptr) {
        *error = "cannot hash the PPD \"" + ppdPath + "\"";
        return "";
    }
    return text;
}

// Removes a bundle made for one run alone (see the header).
void RemovePrivateBundle(const BundlePick& pick)
{
    std::error_code ignored;
    if (!pick.privateFolder.empty())
        std::filesystem::remove_all(pick.privateFolder, ignored);
}

// The bundles of the folder, in name order: its entries that are folders.
static std::vector<std::string> FolderBundles(const std::string& folder)
{
    std::vector<std::string> bundles;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
        if (entry.is_directory(failed))
            bundles.push_back(entry.path().string());
    std::sort(bundles.begin(), bundles.end());
    return bundles;
}

// Makes the bundle of model at path from the built bundle, with a manifest
// when it goes into the cache; true also when another run made it there in
// the meantime (*made false then). False with the reason in *error.
static bool MakePrinterBundle(const BundleSource& source, const std::string& model, const std::string& ppdPath,
                              const std::string& path, bool manifest, bool* made, std::string* error)
{
    BundleRequest request;
    request.ppdPaths = {ppdPath};
    request.templatePath = source.builtBundle;
    request.language = source.language;
    request.outputPath = path;
    request.manifest = manifest;
    BundlePlan plan;
    std::string why;
    *made = MakeBundle(request, &plan, &why);
    if (!*made && !BundleServesModel(path, model)) {
        *error = "making a bundle for \"" + model + "\" failed: " + why;
        return false;
    }
    if (!BundleServesModel(path, model)) {
        *error = "the bundle made for the PPD serves " + BundleProductList(path) + ", not \"" + model +
                 "\" (give the PPD's NickName with --model)";
        return false;
    }
    return true;
}

// True when the cache's entry at path can be loaded: the user's own, whole
// as its manifest says, and serving model; else false with why in *why.
static bool IsSoundEntry(const std::string& path, const std::string& model, std::string* why)
{
    if (!IsOwnTree(path, why) || !FolderMatchesManifest(path, why))
        return false;
    if (!BundleServesModel(path, model)) {
        *why = "it does not serve \"" + model + "\"";
        return false;
    }
    return true;
}

// A folder only this run uses, in the temporary folder when that is the
// user's own or sticky, else in /tmp; "" with the reason in *error.
static std::string MakePrivateFolder(std::string* error)
{
    std::error_code failed;
    std::string temporary = std::filesystem::temp_directory_path(failed).string();
    std::string why;
    if (failed || temporary.empty() || !IsOwnFolderChain(temporary, &why))
        temporary = "/tmp";
    std::string pattern = temporary + "/pde-host-bundle.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        *error = "cannot make a private folder in \"" + temporary + "\": " + std::strerror(errno);
        return "";
    }
    return pattern;
}

// Makes the bundle in a private folder for this run alone, saying why in
// pick->note. False with the reason in *error.
static bool MakePrivateBundle(const BundleSource& source, const std::string& model, const std::string& ppdPath,
                              const std::string& note, BundlePick* pick, std::string* error)
{
    std::string folder = MakePrivateFolder(error);
    if (folder.empty())
        return false;
    pick->privateFolder = folder;
    pick->path = folder + "/Printer.plugin";
    pick->cached = false;
    pick->note = note;
    bool made = false;
    if (!MakePrinterBundle(source, model, ppdPath, pick->path, false, &made, error)) {
        RemovePrivateBundle(*pick);
        *pick = BundlePick();
        return false;
    }
    pick->made = true;
    return true;
}

// Finds or makes the bundle of a printer (see the header).
bool PickPrinterBundle(const BundleSource& source, const std::string& model, const std::string& ppdPath,
                       BundlePick* pick, std::string* error)
{
    if (pick == nullptr || error == nullptr)
        return false;
    *pick = BundlePick();
    error->clear();
    std::vector<std::string> candidates =
        source.bundlesDir.empty() ? std::vector<std::string>() : FolderBundles(source.bundlesDir);
    candidates.push_back(source.builtBundle);
    for (const std::string& candidate : candidates)
        if (BundleServesModel(candidate, model)) {
            pick->path = candidate;
            return true;
        }

    if (source.cacheDir.empty()) {
        *error = "no bundle serves \"" + model +
                 "\" and there is no cache folder to make one in (set HOME or "
                 "XDG_CACHE_HOME)";
        return false;
    }
    std::string name = BundleCacheName(source, model, ppdPath, error);
    if (name.empty())
        return false;
    // Code is loaded from the cache only while no one else can change it.
    std::string why;
    if (!MakeOwnFolders(source.cacheDir, &why) || !IsOwnFolderChain(source.cacheDir, &why))
        return MakePrivateBundle(source, model, ppdPath,
                                 "the bundle cache \"" + source.cacheDir + "\" is not used: " + why, pick, error);
    RemoveStaleTemporaries(
        source.cacheDir,
        [](const std::string& base) { return base.size() > 7 && base.compare(base.size() - 7, 7, ".plugin") == 0; },
        kStaleTemporarySeconds);

    pick->path = source.cacheDir + "/" + name + ".plugin";
    pick->cached = true;
    std::error_code failed;
    if (std::filesystem::symlink_status(pick->path, failed).type() != std::filesystem::file_type::not_found) {
        if (IsSoundEntry(pick->path, model, &why))
            return true;
        // The cache's folder is the user's own: what stands under the name goes.
        pick->note = "the cached bundle \"" + pick->path + "\" is made again: " + why;
        std::filesystem::remove_all(pick->path, failed);
        if (failed)
            return MakePrivateBundle(source, model, ppdPath,
                                     pick->note + "; it cannot be removed (" + failed.message() + ")", pick, error);
    }
    bool made = false;
    if (!MakePrinterBundle(source, model, ppdPath, pick->path, true, &made, error))
        return false;
    // Another run may have made it in the meantime: it is checked as any entry.
    if (!IsSoundEntry(pick->path, model, &why))
        return MakePrivateBundle(source, model, ppdPath, "the bundle made in the cache cannot be used: " + why, pick,
                                 error);
    pick->made = made;
    return true;
}

// The pde-bundle command line for a printer (see the header).
std::string MakeBundleAdvice(const std::string& model, const std::string& ppdSource, bool fromQueue)
{
    std::string advice = "make one with: pde-bundle --output Printer.plugin ";
    if (fromQueue)
        return advice + "PRINTER.ppd (the queue's PPD, from " + ppdSource +
               "), or leave out --bundle and the host picks or makes the bundle that serves \"" + model + "\"";
    return advice + ppdSource + ", or give --bundles FOLDER and the host picks or makes the bundle that serves \"" +
           model + "\"";
}
