/* Bundles: directories with Contents/Info.plist, an executable loaded with
 * dlopen, resources and localized strings; a registry of live bundles. */
#include "CoreFoundation/CFBundlePrivate.h"
#include "CoreFoundation/CFFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

/* Type ID of bundles (plug-ins share it), registered on first use. */
CFTypeID CFBundleGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFBundle");
    return id;
}

/* Bundles alive now, in creation order; the registry holds no reference. */
static std::vector<__CFBundle*>& liveBundles()
{
    static std::vector<__CFBundle*> bundles;
    return bundles;
}

/* An empty bundle; CFBundleCreate fills it in. */
__CFBundle::__CFBundle() : CFObject(CFBundleGetTypeID()), info(nullptr), handle(nullptr), liveInstances(0) {}

/* Leaves the registries, unloads the executable (unless instances live) and releases the info dictionary. */
__CFBundle::~__CFBundle()
{
    std::vector<__CFBundle*>& bundles = liveBundles();
    bundles.erase(std::remove(bundles.begin(), bundles.end(), this), bundles.end());
    cfPlugInUnregisterBundle(this);
    /* Code that live plug-in instances still run stays mapped for the rest of the process. */
    if (handle && liveInstances == 0)
        dlclose(handle);
    if (info)
        CFRelease(info);
}

/* The bundle behind ref, or NULL. */
__CFBundle* cfAsBundle(CFTypeRef ref)
{
    return cfCast<__CFBundle>(ref, CFBundleGetTypeID());
}

/* True when path names an existing file or directory; *isDirectory tells which. */
static bool pathExists(const std::string& path, bool* isDirectory = nullptr)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

/* Reads a file of the bundle whole into *bytes; false when it is missing, or refused or unreadable with a
 * console message that says why and what follows ("; " + consequence). */
static bool readBundleFile(const std::string& path, PDFileKind kind, const char* consequence, std::string* bytes)
{
    std::string reason;
    OSStatus status = cfReadFile(path, kind, bytes, &reason);
    if (status != noErr && status != fnfErr)
        cfConsoleLog("CFBundle: %s; %s", reason.c_str(), consequence);
    return status == noErr;
}

/* The dictionary of the Info.plist at path (a new reference); NULL when it is missing or, with a console
 * message that says why, unreadable, not a property list or not a dictionary. */
static CFDictionaryRef readInfoDictionary(const std::string& path)
{
    std::string bytes, error;
    if (!readBundleFile(path, kPDFileInfoPlist, "the bundle is not opened", &bytes))
        return nullptr;
    CFTypeRef info = cfPropertyListCreateFromBytes(bytes, kCFPropertyListImmutable, &error);
    if (info != nullptr && CFGetTypeID(info) != CFDictionaryGetTypeID()) {
        CFRelease(info);
        info = nullptr;
        error = "the root is not a dictionary";
    }
    if (info == nullptr)
        cfConsoleLog("CFBundle: %s: %s; the bundle is not opened", path.c_str(), error.c_str());
    return (CFDictionaryRef)info;
}

/* Opens the bundle directory at bundleURL; the same path answers the same bundle retained.
 * NULL when the directory is missing or its Info.plist is unreadable or not a dictionary. */
CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL)
{
    (void)alloc;
    const std::string* urlPath = cfURLPath(bundleURL);
    if (urlPath == nullptr)
        return nullptr;
    char resolved[PATH_MAX];
    if (realpath(urlPath->c_str(), resolved) == nullptr)
        return nullptr;
    std::string path = resolved;
    bool isDirectory = false;
    if (!pathExists(path, &isDirectory) || !isDirectory)
        return nullptr;

    for (__CFBundle* b : liveBundles())
        if (b->path == path)
            return (CFBundleRef)CFRetain(b);

    CFDictionaryRef info = readInfoDictionary(path + "/Contents/Info.plist");
    if (info == nullptr)
        return nullptr;
    __CFBundle* bundle = cfNew<__CFBundle>();
    if (bundle == nullptr) {
        CFRelease(info);
        return nullptr;
    }
    bundle->path = path;
    bundle->info = (CFDictionaryRef)info;

    /* The executable: Contents/MacOS/<name>.so when present, else Contents/MacOS/<name>. */
    const std::string* name =
        cfStringText((CFStringRef)CFDictionaryGetValue(bundle->info, CFSTR("CFBundleExecutable")));
    if (name && !name->empty() && name->find('/') == std::string::npos && *name != "." && *name != "..") {
        std::string base = path + "/Contents/MacOS/" + *name;
        bundle->executablePath = pathExists(base + ".so") ? base + ".so" : base;
    }

    liveBundles().push_back(bundle);
    cfPlugInRegisterBundle(bundle);
    return bundle;
}

/* A live bundle whose CFBundleIdentifier is bundleID (borrowed), or NULL. */
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID)
{
    if (cfStringText(bundleID) == nullptr)
        return nullptr;
    for (__CFBundle* b : liveBundles())
        if (CFEqual(CFBundleGetIdentifier(b), bundleID))
            return b;
    return nullptr;
}

/* The Info.plist dictionary (borrowed), or NULL. */
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    __CFBundle* b = cfAsBundle(bundle);
    return b ? b->info : nullptr;
}

/* Value of an Info.plist key (borrowed), or NULL. */
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
{
    __CFBundle* b = cfAsBundle(bundle);
    if (b == nullptr || key == nullptr)
        return nullptr;
    return CFDictionaryGetValue(b->info, key);
}

/* The CFBundleIdentifier string (borrowed), or NULL. */
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    CFTypeRef id = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleIdentifier"));
    return CFGetTypeID(id) == CFStringGetTypeID() ? (CFStringRef)id : nullptr;
}

/* New directory URL of the bundle. */
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    __CFBundle* b = cfAsBundle(bundle);
    return b ? cfURLCreateWithPath(b->path, true) : nullptr;
}

/* New URL of the executable file; NULL when there is none on disk. */
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle)
{
    __CFBundle* b = cfAsBundle(bundle);
    if (b == nullptr || b->executablePath.empty() || !pathExists(b->executablePath))
        return nullptr;
    return cfURLCreateWithPath(b->executablePath, false);
}

/* New URL of Contents/Resources. */
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle)
{
    __CFBundle* b = cfAsBundle(bundle);
    return b ? cfURLCreateWithPath(b->path + "/Contents/Resources", true) : nullptr;
}

/* True when text is one path component that stays where it is put (no "/", not "." or ".."). */
static bool isSafeComponent(const std::string& text)
{
    return !text.empty() && text.find('/') == std::string::npos && text != "." && text != ".." &&
           text.find('\0') == std::string::npos;
}

/* True when subdir is empty or relative components none of which is "." or "..". */
static bool isSafeSubdirectory(const std::string& subdir)
{
    if (subdir.empty())
        return true;
    if (subdir[0] == '/')
        return false;
    size_t i = 0;
    while (i <= subdir.size()) {
        size_t j = subdir.find('/', i);
        if (j == std::string::npos)
            j = subdir.size();
        std::string part = subdir.substr(i, j - i);
        if (!part.empty() && !isSafeComponent(part))
            return false;
        i = j + 1;
    }
    return true;
}

/* New URL of a resource in Resources/<subDir>/, the user's localization or English.lproj/<subDir>/; NULL when
 * absent or when a name would leave the bundle's resources. */
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName)
{
    __CFBundle* b = cfAsBundle(bundle);
    const std::string* name = cfStringText(resourceName);
    if (b == nullptr || name == nullptr || !isSafeComponent(*name))
        return nullptr;
    std::string fileName = *name;
    if (resourceType) {
        const std::string* type = cfStringText(resourceType);
        if (type == nullptr)
            return nullptr;
        if (!type->empty()) {
            std::string extension = (*type)[0] == '.' ? type->substr(1) : *type;
            if (!isSafeComponent(extension))
                return nullptr;
            fileName += "." + extension;
        }
    }
    std::string subdir;
    if (subDirName) {
        const std::string* text = cfStringText(subDirName);
        if (text == nullptr || !isSafeSubdirectory(*text))
            return nullptr;
        subdir = *text;
    }
    std::string resources = b->path + "/Contents/Resources/";
    std::vector<std::string> places = {resources};
    for (const std::string& folder : cfBundleLocalizations(b->path))
        places.push_back(resources + folder + ".lproj/");
    for (const std::string& place : places) {
        std::string candidate = place + (subdir.empty() ? "" : subdir + "/") + fileName;
        bool isDirectory = false;
        if (pathExists(candidate, &isDirectory))
            return cfURLCreateWithPath(candidate, isDirectory);
    }
    return nullptr;
}

/* The named strings table of the bundle's localization folder, read and parsed on first use. */
static const StringsTable& stringsTable(__CFBundle* b, const std::string& folder, const std::string& tableName)
{
    const std::string name = folder + "/" + tableName;
    auto found = b->tables.find(name);
    if (found != b->tables.end())
        return found->second;
    StringsTable& table = b->tables[name];
    if (!isSafeComponent(tableName))
        return table;
    const std::string path = b->path + "/Contents/Resources/" + folder + ".lproj/" + tableName + ".strings";
    if (folder != "English" && !pathExists(path))
        return table;
    std::string content;
    if (!readBundleFile(path, kPDFileStringsTable, "its strings are not used", &content))
        return table;
    if (!cfParseStringsTable(content, &table))
        cfConsoleLog("CFBundle: %s: %s; its strings are not used", path.c_str(), table.error.c_str());
    return table;
}

/* New reference to the localized text for key; the fallback (value if non-empty, else key) when the
 * table has no entry or cannot be read. */
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName)
{
    const std::string* valueText = cfStringText(value);
    CFStringRef fallback = (valueText && !valueText->empty()) ? value : key;
    __CFBundle* b = cfAsBundle(bundle);
    const std::string* keyText = cfStringText(key);
    if (b == nullptr || keyText == nullptr)
        return fallback ? (CFStringRef)CFRetain(fallback) : nullptr;

    std::string table = "Localizable";
    if (tableName) {
        const std::string* t = cfStringText(tableName);
        if (t && !t->empty())
            table = *t;
    }
    /* The user's localization first; a key it lacks is read from English. */
    for (const std::string& folder : cfBundleLocalizations(b->path)) {
        const StringsTable& strings = stringsTable(b, folder, table);
        if (!strings.readable)
            continue;
        auto entry = strings.entries.find(*keyText);
        if (entry != strings.entries.end()) {
            CFStringRef localized = cfStringCreateUTF8(entry->second);
            if (localized)
                return localized;
        }
    }
    return (CFStringRef)CFRetain(fallback);
}

/* Loads the executable with dlopen(RTLD_NOW | RTLD_LOCAL); false with a load error when it fails. */
Boolean CFBundleLoadExecutable(CFBundleRef bundle)
{
    __CFBundle* b = cfAsBundle(bundle);
    if (b == nullptr)
        return false;
    if (b->handle)
        return true;
    b->loadError.clear();
    if (b->executablePath.empty()) {
        b->loadError = "missing CFBundleExecutable";
        return false;
    }
    if (!pathExists(b->executablePath)) {
        b->loadError = "executable not found: " + b->executablePath;
        return false;
    }
    /* dlopen would wait on a FIFO for ever: the file passes the reading rule first. */
    int descriptor = -1;
    if (cfOpenFile(b->executablePath, kPDFileExecutable, &descriptor, &b->loadError) != noErr)
        return false;
    close(descriptor);
    dlerror();
    b->handle = dlopen(b->executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (b->handle == nullptr) {
        const char* why = dlerror();
        b->loadError = why ? why : "dlopen failed";
        return false;
    }
    return true;
}

/* True while the executable is loaded. */
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle)
{
    __CFBundle* b = cfAsBundle(bundle);
    return b && b->handle != nullptr;
}

/* Unloads the executable, unless plug-in instances made by its code are still alive. */
void CFBundleUnloadExecutable(CFBundleRef bundle)
{
    __CFBundle* b = cfAsBundle(bundle);
    if (b == nullptr || b->handle == nullptr || b->liveInstances > 0)
        return;
    dlclose(b->handle);
    b->handle = nullptr;
}

/* Address of an exported function, loading the executable first; NULL with a load error when absent. */
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName)
{
    __CFBundle* b = cfAsBundle(bundle);
    const std::string* name = cfStringText(functionName);
    if (b == nullptr || name == nullptr || name->empty())
        return nullptr;
    if (!CFBundleLoadExecutable(bundle))
        return nullptr;
    dlerror();
    void* symbol = dlsym(b->handle, name->c_str());
    if (symbol == nullptr) {
        const char* why = dlerror();
        b->loadError = why ? why : "symbol not found: " + *name;
    }
    return symbol;
}

/* New string with the last loading failure of this bundle, or NULL when there was none. */
CFStringRef CFBundleCopyLoadError(CFBundleRef bundle)
{
    __CFBundle* b = cfAsBundle(bundle);
    if (b == nullptr || b->loadError.empty())
        return nullptr;
    std::string text = b->loadError;
    if (!cfIsValidUTF8(text.data(), text.size())) {
        std::string repaired;
        if (!cfDecodeToUTF8(reinterpret_cast<const UInt8*>(text.data()), text.size(), kCFStringEncodingISOLatin1, false,
                            &repaired))
            return nullptr;
        text = repaired;
    }
    return cfStringCreateUTF8(text);
}
