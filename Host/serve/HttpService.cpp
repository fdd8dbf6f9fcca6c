// Loading the HTTP module of pde-host serve (HttpService.h).
#include "HttpService.h"

#include "HostFiles.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace
{

const char kModuleName[] = "pde-host-http.so";

} // namespace

// A service of the module beside the running program (see the header).
std::unique_ptr<HttpService> LoadHttpService(const HttpServiceSetup& setup, std::string* error)
{
    if (error == nullptr)
        return nullptr;
    error->clear();
    std::string folder = RunningProgramFolder();
    if (folder.empty()) {
        *error = "cannot tell where the running program is, to find " + std::string(kModuleName);
        return nullptr;
    }
    std::string path = folder + "/" + kModuleName;
    // Loaded once and kept for the process: the services' code, the
    // library's threads and its statics live in it.
    static void* module = nullptr;
    if (module == nullptr)
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        *error = "cannot load the HTTP server " + path + ": " + (why != nullptr ? why : "dlopen failed");
        return nullptr;
    }
    using CreateFunction = HttpService* (*)(const HttpServiceSetup*);
    auto create = reinterpret_cast<CreateFunction>(dlsym(module, PANE_HTTP_SERVICE_ENTRY));
    if (create == nullptr) {
        *error = path + " has no " PANE_HTTP_SERVICE_ENTRY;
        return nullptr;
    }
    std::unique_ptr<HttpService> service(create(&setup));
    if (service == nullptr)
        *error = path + " made no server";
    return service;
}
