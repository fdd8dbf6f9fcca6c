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
    bool made = false;   // the host made it into the cache now
    bool cached = false; // it is in the cache: made now or by an earlier run
};

// The folder the host keeps the bundles it makes in:
// $XDG_CACHE_HOME/pde-host/bundles, else ~/.cache/pde-host/bundles; "" when
// neither variable names an absolute folder.
std::string BundleCacheFolder();

// True when the bundle at bundlePath lists model, exactly, under
// PMProductsSupported in its Info.plist (the pane's own product check).
bool BundleServesModel(const std::string& bundlePath, const std::string& model);

// The products the bundle at bundlePath lists, quoted and comma-separated,
// or "no printer".
std::string BundleProductList(const std::string& bundlePath);

// Finds the bundle that serves model, whose PPD is ppdPath: the first of
// the folder's bundles, then the built bundle, then the cache's bundle for
// that PPD; when none does, makes one there from the built bundle. False
// with the reason in *error (no cache folder, the PPD refused, the made
// bundle not serving model).
bool PickPrinterBundle(const BundleSource& source, const std::string& model, const std::string& ppdPath,
                       BundlePick* pick, std::string* error);

// The words a refusal adds for a bundle that does not serve model: the
// pde-bundle command line that makes one for the PPD at ppdSource (a file,
// or with fromQueue the address a queue hands its PPD out at), and the
// option that lets the host pick or make it.
std::string MakeBundleAdvice(const std::string& model, const std::string& ppdSource, bool fromQueue);

#endif
