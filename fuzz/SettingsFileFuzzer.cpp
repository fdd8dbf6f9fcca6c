// The print settings file the host reads (--settings), taken the whole way a
// run of pde-host takes it: the built bundle is loaded, the session made from
// an example PPD with the file as its print settings, and the pane runs
// Prologue, Initialize, both syncs and its summary on the CUPS path and on
// the compiled-PPD path, then everything is taken down. Entries for keys the
// PPD does not have must survive the pane's last sync to the ticket, and no
// platform object may outlive the run.
#include "FuzzSupport.h"

#include "BundleLoader.h"
#include "Dialog.h"
#include "PrinterPPD.h"
#include "SessionBuilder.h"

#include <CoreFoundation/CoreFoundation.h>
#include <PPDText/PPDRules.h>

#include <dlfcn.h>
#include <string>
#include <vector>

namespace
{

const char* const kExamplePPD = PANE_SOURCE_DIR "/examples/VelqoLP7200.ppd";

// Keeps the bundle's executable mapped for the whole run, so that the
// coverage counters it registers stay valid however often the plug-in is
// released and loaded again.
void PinBundleExecutable()
{
    static void* pinned = dlopen(PANE_BUNDLE_DIR "/Contents/MacOS/PrintSetting.so", RTLD_NOW | RTLD_NODELETE);
    FUZZ_CHECK(pinned != nullptr, "the built bundle's executable loads");
}

// Copies of the ticket's entries whose keys the PPD has no option for.
std::vector<std::pair<CFStringRef, CFTypeRef>> ForeignEntries(CFDictionaryRef dict, ppd_file_t* ppd)
{
    std::vector<std::pair<CFStringRef, CFTypeRef>> foreign;
    CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    if (count > 0)
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); i++) {
        CFStringRef key = static_cast<CFStringRef>(keys[i]);
        char keyText[256];
        if (CFGetTypeID(key) == CFStringGetTypeID() &&
            CFStringGetCString(key, keyText, sizeof(keyText), kCFStringEncodingUTF8) &&
            ppdFindOption(ppd, keyText) != nullptr)
            continue;
        CFRetain(key);
        CFRetain(values[i]);
        foreign.emplace_back(key, values[i]);
    }
    return foreign;
}

// One run of the host's dialog with the settings file at path, on the system
// version given; checks what the pane must leave alone.
void RunDialogWithSettings(const std::string& path, const char* systemVersion)
{
    SInt32 packedVersion = 0;
    FUZZ_CHECK(PDParseSystemVersion(systemVersion, &packedVersion), "a system version");
    PDResetRecords();
    PDSetSystemVersion(packedVersion);

    LoadedPane pane;
    PrinterPPD printer;
    HostSession session;
    std::string error;
    {
        Dialog dialog(pane, session, printer);
        FUZZ_CHECK(LoadPane(PANE_BUNDLE_DIR, pane, &error), "the built bundle loads");
        FUZZ_CHECK(OpenPrinterPPD(kExamplePPD, printer, &error), "the example PPD opens");
        SessionRequest request;
        request.cupsPath = IsPPDReadThroughCups(packedVersion);
        request.modelName = PPDNickName(printer);
        request.settingsPath = path;
        std::vector<std::pair<CFStringRef, CFTypeRef>> foreign;
        bool built = BuildHostSession(request, printer, session, &error);
        FUZZ_CHECK(built || !error.empty(), "a refused settings file comes with a reason");
        if (built) {
            foreign = ForeignEntries(SessionPPDDictionary(session), printer.ppd);
            FUZZ_CHECK(dialog.CreateWindow(Rect{0, 0, 300, 420}, "en", &error), "the dialog window");
            PrologueRecord prologue = dialog.RunPrologue(packedVersion);
            if (prologue.ran && prologue.status == noErr && dialog.RunInitialize() == noErr) {
                dialog.Sync(1);
                OSStatus status = noErr;
                dialog.Summary(&status);
                FUZZ_CHECK(dialog.Sync(0) == noErr, "the pane syncs to the ticket");
                CFDictionaryRef after = SessionPPDDictionary(session);
                for (const auto& entry : foreign) {
                    CFTypeRef kept = CFDictionaryGetValue(after, entry.first);
                    FUZZ_CHECK(kept != nullptr && CFEqual(kept, entry.second),
                               "an entry for a key the PPD lacks survives the pane");
                }
            }
        }
        for (const auto& entry : foreign) {
            CFRelease(entry.first);
            CFRelease(entry.second);
        }
        dialog.Terminate();
        ReleasePaneObjects(pane);
        dialog.DisposeDialogWindow();
    }
    ReleaseHostSession(session);
    ClosePrinterPPD(printer);
    ReleasePlugIn(pane);
    PDResetRecords();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static ScratchFile settingsFile("settings.plist");
    PinBundleExecutable();
    FUZZ_CHECK(settingsFile.Write(bytes, size), "the scratch settings file is written");

    LiveObjectsBalance balance;
    static const char* const kSystems[] = {"10.4.8", "10.2.9"}; // CUPS path, compiled-PPD path
    for (const char* system : kSystems)
        RunDialogWithSettings(settingsFile.Path(), system);
    FUZZ_CHECK(PDGetOpenCompiledPPDCount() == 0, "no compiled PPD left open");
    return 0;
}
