// Where the programs find their own files: the built bundle, the example
// printer's PPD and the page's assets. An installed program finds them where
// the package puts them, relative to its own folder; a program of the build
// tree finds them where the build and the checkout hold them.
#ifndef HOST_HOSTPLACES_H
#define HOST_HOSTPLACES_H

#include <string>

// The built bundle: VQPSSPDE01.plugin beside the running program when it is
// there (the package's layout), else the build tree's.
std::string DefaultBundlePath();

// The example printer's PPD: the package's examples folder when it is there,
// else the checkout's.
std::string DefaultPPDPath();

// The folder of the page's assets for pde-host serve: the package's when it
// is there, else the checkout's.
std::string WebAssetsFolder();

#endif
