// Picking, and where none serves making, the bundle of a printer.
#include "PrinterBundles.h"

#include "BundleMaker.h"
#include "CFConversions.h"
#include "HostFiles.h"
#include "ScopedCF.h"

#include <cups/cups.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/pde-host/bundles";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/pde-host/bundles";
    return "";
}

// The name of the cache's bundle for a PPD: the SHA-256 of the PPD's bytes,
// the model, the user's language (whose texts its rows are sized for) and
// the built bundle's executables (their names, sizes and times), so that a
// new build, another PPD or another language makes a new bundle. "" with
// the reason in *error when the PPD cannot be read.
static std::string CacheName(const BundleSource& source, const std::string& model, const std::string& ppdPath,
                             std::string* error)
{
    std::string key;
    if (!ReadWholeFile(ppdPath, kPDFilePPD, &key, error))
        return "";
    key += '\0' + model + '\0' + source.language + '\0';
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(source.builtBundle + "/Contents/MacOS", failed)) {
        struct stat info;
        if (stat(entry.path().c_str(), &info) == 0)
            key += entry.path().filename().string() + ":" + std::to_string(info.st_size) + ":" +
                   std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\n";
    }
    unsigned char hash[32];
    char text[65];
    ssize_t length = cupsHashData("sha2-256", key.data(), key.size(), hash, sizeof hash);
    if (length <= 0 || cupsHashString(hash, static_cast<size_t>(length), text, sizeof text) == nullptr) {
        *error = "cannot hash the PPD \"" + ppdPath + "\"";
        return "";
    }
    return text;
}

// Makes the folders of path that are missing (mode 0700); false with the
// reason in *error.
static bool MakeFolders(const std::string& path, std::string* error)
{
    std::error_code failed;
    std::filesystem::create_directories(path, failed);
    if (failed) {
        *error = "cannot make the folder \"" + path + "\": " + failed.message();
        return false;
    }
    return true;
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
    std::string name = CacheName(source, model, ppdPath, error);
    if (name.empty())
        return false;
    pick->path = source.cacheDir + "/" + name + ".plugin";
    pick->cached = true;
    if (BundleServesModel(pick->path, model))
        return true;
    if (!MakeFolders(source.cacheDir, error))
        return false;

    BundleRequest request;
    request.ppdPaths = {ppdPath};
    request.templatePath = source.builtBundle;
    request.language = source.language;
    request.outputPath = pick->path;
    BundlePlan plan;
    std::string why;
    // Another run may have made the same bundle in the meantime: it is whole.
    bool made = MakeBundle(request, &plan, &why);
    if (!made && !BundleServesModel(pick->path, model)) {
        *error = "making a bundle for \"" + model + "\" failed: " + why;
        return false;
    }
    if (!BundleServesModel(pick->path, model)) {
        *error = "the bundle made for the PPD serves " + BundleProductList(pick->path) + ", not \"" + model +
                 "\" (give the PPD's NickName with --model)";
        return false;
    }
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
