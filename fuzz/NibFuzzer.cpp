// The nib reader, through a bundle on disk as the pane reaches it: the nib
// reference is made from the bundle's PrintSetting.nib, then every window it
// names is built and disposed of.
#include "FuzzSupport.h"

#include "HIToolbox/HIToolboxPrivate.h"
#include "TemporaryBundle.h"

#include <Carbon/Carbon.h>

#include <string>
#include <vector>

// The parser runs directly on the bytes first, and its window list then says which names to ask
// the platform calls for. The two routes are compared on one input, so neither serves as its own
// judge.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // Being static, the scratch folder and the opened bundle are made once and serve later inputs
    // too. They come before the balance below, so these long-lived objects are not created within
    // its scope.
    static TemporaryBundle bundleFolder("com.example.fuzz.nib");
    static CFBundleRef bundle = bundleFolder.open();
    FUZZ_CHECK(bundle != nullptr, "the scratch bundle opens");
    bundleFolder.write("Contents/Resources/English.lproj/PrintSetting.nib",
                       std::string(reinterpret_cast<const char*>(bytes), size));

    LiveObjectsBalance balance;
    std::vector<HINibWindow> windows;
    std::string reason;
    OSStatus parsed = hiNibParse(reinterpret_cast<const char*>(bytes), size, &windows, &reason);
    FUZZ_CHECK(parsed == noErr || windows.empty(), "a refused nib describes no window");

    IBNibRef nib = nullptr;
    OSStatus opened = CreateNibReferenceWithCFBundle(bundle, CFSTR("PrintSetting"), &nib);
    FUZZ_CHECK((opened == noErr) == (nib != nullptr), "a reference exactly when the status says so");
    if (opened != noErr)
        return 0;
    // The check runs one way: a nib the parser takes may still be refused by the bundle's reader,
    // which returns above.
    FUZZ_CHECK(parsed == noErr, "the bundle's reader accepts only what the parser accepts");

    for (const HINibWindow& spec : windows) {
        // A name that is not valid UTF-8 gives null here, and its window is skipped.
        CFStringRef name =
            CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(spec.name.data()),
                                    static_cast<CFIndex>(spec.name.size()), kCFStringEncodingUTF8, false);
        if (name == nullptr)
            continue;
        WindowRef window = nullptr;
        OSStatus built = CreateWindowFromNib(nib, name, &window);
        CFRelease(name);
        FUZZ_CHECK((built == noErr) == (window != nullptr), "a window exactly when the status says so");
        if (window != nullptr)
            DisposeWindow(window);
    }
    DisposeNibReference(nib);
    return 0;
}
