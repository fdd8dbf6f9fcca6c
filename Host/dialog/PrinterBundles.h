// The bundle that serves a printer: one of a folder of bundles whose
// PMProductsSupported names the printer's make and model, the built bundle,
// or one the host makes for the printer's PPD with the bundle maker and keeps
// in its cache folder, found there again the next time.
#ifndef HOST_PRINTERBUNDLES_H
#define HOST_PRINTERBUNDLES_H

#include <string>

// Where the bundles come from.
struct BundleSource {
    std::string bundlesDir;  // --bundles: a folder of bundles, tried in name order; "" for none
    std::string builtBundle; // the built bundle: tried after the folder, and the copy a made bundle starts from
    std::string cacheDir;    // the folder made bundles are kept in (BundleCacheFolder)
    std::string language;    // the user's language, whose texts a made bundle's rows are sized for
};

// The bundle picked for a printer.
struct BundlePick {
    std::string path;
    bool made = false;         // the host made it now
    bool cached = false;       // it is in the cache: made now or by an earlier run
    std::string privateFolder; // made for this run alone in this folder, to remove once it is unloaded
    std::string note;          // why the cache was not used, or what was wrong with its bundle; "" for none
};

// The folder the host keeps the bundles it makes in:
// $XDG_CACHE_HOME/pde-host/bundles, else ~/.cache/pde-host/bundles; "" when
// neither variable names an absolute folder.
std::string BundleCacheFolder();

// The name of the cache's bundle for the PPD at ppdPath: the SHA-256 of the
// PPD's bytes, the model, the user's language (whose texts its rows are
// sized for) and every file of the built bundle (its path, size and time),
// so that a new build, another PPD or another language makes a new bundle.
// "" with the reason in *error when the PPD cannot be read.
std::string BundleCacheName(const BundleSource& source, const std::string& model, const std::string& ppdPath,
                            std::string* error);

// Removes a bundle made for one run alone (pick.privateFolder), once it is
// unloaded; nothing for any other.
void RemovePrivateBundle(const BundlePick& pick);

// True when the bundle at bundlePath lists model, exactly, under
// PMProductsSupported in its Info.plist (the pane's own product check).
bool BundleServesModel(const std::string& bundlePath, const std::string& model);

// The products the bundle at bundlePath lists, quoted and comma-separated,
// or "no printer".
std::string BundleProductList(const std::string& bundlePath);

// Finds the bundle that serves model, whose PPD is ppdPath: the first of
// the folder's bundles, then the built bundle, then the cache's bundle for
// that PPD; when none does, makes one there from the built bundle. Code is
// loaded from the cache only while the cache's folders are the user's own
// (IsOwnFolderChain) and the entry is the user's and whole (its manifest);
// a damaged or foreign entry is made again, and a cache that others can
// change is not used: the bundle is made in a private folder for this run
// (pick->privateFolder), and pick->note says why. False with the reason in
// *error (no cache folder, the PPD refused, the made bundle not serving
// model).
bool PickPrinterBundle(const BundleSource& source, const std::string& model, const std::string& ppdPath,
                       BundlePick* pick, std::string* error);

// The words a refusal adds for a bundle that does not serve model: the
// pde-bundle command line that makes one for the PPD at ppdSource (a file,
// or with fromQueue the address a queue hands its PPD out at), and the
// option that lets the host pick or make it.
std::string MakeBundleAdvice(const std::string& model, const std::string& ppdSource, bool fromQueue);

#endif
