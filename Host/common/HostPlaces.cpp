// Where the programs find their own files (HostPlaces.h).
#include "HostPlaces.h"

#include "HostFiles.h"

#include <sys/stat.h>

#include <filesystem>

// The build's places (Host/CMakeLists.txt), and the package's below the
// running program's folder.
#ifndef PANE_BUILT_BUNDLE
#define PANE_BUILT_BUNDLE ""
#endif
#ifndef PANE_CHECKOUT_PPD
#define PANE_CHECKOUT_PPD ""
#endif
#ifndef PANE_CHECKOUT_WEB
#define PANE_CHECKOUT_WEB ""
#endif
#ifndef PANE_INSTALLED_BUNDLE
#define PANE_INSTALLED_BUNDLE ""
#endif
#ifndef PANE_INSTALLED_PPD
#define PANE_INSTALLED_PPD ""
#endif
#ifndef PANE_INSTALLED_WEB
#define PANE_INSTALLED_WEB ""
#endif

namespace
{

// installed (relative to the running program's folder) when it exists there,
// else built.
std::string InstalledElseBuilt(const char* installed, const char* built)
{
    std::string folder = RunningProgramFolder();
    if (!folder.empty() && installed[0] != '\0') {
        std::string path = (std::filesystem::path(folder) / installed).lexically_normal().string();
        struct stat info = {};
        if (stat(path.c_str(), &info) == 0)
            return path;
    }
    return built;
}

} // namespace

// The built bundle (see the header).
std::string DefaultBundlePath()
{
    return InstalledElseBuilt(PANE_INSTALLED_BUNDLE, PANE_BUILT_BUNDLE);
}

// The example printer's PPD (see the header).
std::string DefaultPPDPath()
{
    return InstalledElseBuilt(PANE_INSTALLED_PPD, PANE_CHECKOUT_PPD);
}

// The page's assets (see the header).
std::string WebAssetsFolder()
{
    return InstalledElseBuilt(PANE_INSTALLED_WEB, PANE_CHECKOUT_WEB);
}
