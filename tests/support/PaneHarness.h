// Test harness for the pane: loads a bundle from disk, makes its plug-in
// instance and PDE interface, builds a print session from a PPD file the way
// a print dialog does, and tears everything down in the host's order.
#ifndef PANEHARNESS_H
#define PANEHARNESS_H

#include <Carbon/Carbon.h>
#include <PlatformDriving/PlatformDriving.h>
#include <cups/ppd.h>

#include <string>
#include <utility>
#include <vector>

#include "PrintSetting.h"

namespace pane_test
{

typedef std::vector<std::pair<std::string, std::string>> KeywordPairs;

// The signature of the tab control and its user panes, 'tabs'.
const OSType kTabsSignature = 0x74616273;

// A fresh directory under the system's temporary folder; empty on failure.
std::string MakeTempDir(const std::string& tag);
// Removes a directory tree made by MakeTempDir.
void RemoveTree(const std::string& path);
// Copies a bundle directory (or any tree); false on failure.
bool CopyTree(const std::string& from, const std::string& to);
// Reads and writes whole files; false on failure.
bool ReadFile(const std::string& path, std::string* contents);
bool WriteFile(const std::string& path, const std::string& contents);
// A fixture file of tests/fixtures/pane, or an example printer of examples/.
std::string FixturePath(const std::string& name);
std::string ExamplePath(const std::string& name);
// A new CFString from UTF-8 text (owned by the caller) and the reverse.
CFStringRef MakeString(const std::string& text);
std::string ToStdString(CFStringRef string);

// A copy of the built bundle in a fresh temporary folder, removed with the
// object; its files can be edited to make broken bundles.
class BundleCopy
{
  public:
    explicit BundleCopy(const std::string& tag);
    ~BundleCopy();
    BundleCopy(const BundleCopy&) = delete;
    BundleCopy& operator=(const BundleCopy&) = delete;

    bool ok() const
    {
        return !dir.empty();
    }
    // Removes a file of the copy (path relative to Contents/); false when absent.
    bool Remove(const std::string& relativePath);
    // Replaces the first occurrence of `from` in a file of the copy; false when missing.
    bool Replace(const std::string& relativePath, const std::string& from, const std::string& to);
    // Writes a file of the copy (path relative to Contents/); false when it cannot.
    bool Write(const std::string& relativePath, const std::string& contents);

    std::string root;
    std::string dir;
};

// What the print session is made of.
struct SessionSpec {
    explicit SessionSpec(const std::string& path = std::string()) : ppdPath(path) {}

    std::string ppdPath;
    bool cupsPath = true;  // false: the compiled path (system 10.2.9)
    std::string modelName; // empty: the PPD's NickName
    bool postScript = true;
    KeywordPairs installed; // installed options, marked and named in the printer info ticket
    std::string paperName;  // empty: the PPD's default PageSize
    double paperWidth = 0;  // the page's size in points; 0: the paper's PPD size
    double paperLength = 0;
    KeywordPairs settings; // the print settings ticket's PPD dictionary
    Rect paneBounds = {0, 0, 300, 420};
};

// The print session with its tickets, the CUPS PPD (CUPS path) and the
// dialog window with the parent user pane.
class TestSession
{
  public:
    TestSession() = default;
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    // Builds everything from spec; false with a reason in *error.
    bool Build(const SessionSpec& spec, std::string* error);
    // The print settings ticket's own PPD dictionary (borrowed).
    CFMutableDictionaryRef SettingsDict() const;
    void DisposeDialogWindow();

    PMPrintSession session = NULL;
    PMTicketRef printerInfo = NULL;
    PMTicketRef pageFormat = NULL;
    PMTicketRef paperInfo = NULL;
    PMTicketRef printSettings = NULL;
    ppd_file_t* ppd = NULL;
    WindowRef window = NULL;
    ControlRef parentPane = NULL;
};

// A bundle directory opened as a plug-in, with its factory UUID.
class LoadedBundle
{
  public:
    explicit LoadedBundle(const std::string& bundleDir);
    ~LoadedBundle();
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;

    bool ok() const
    {
        return plugIn != NULL && factoryID != NULL;
    }
    // The exported factory, looked up by name in the loaded executable.
    typedef void* (*FactoryFunction)(CFAllocatorRef, CFUUIDRef);
    FactoryFunction Factory() const;
    // A new instance through the platform's plug-in calls; NULL on failure.
    IUnknownVTbl** CreateInstance() const;

    std::string error;
    CFPlugInRef plugIn = NULL;
    CFUUIDRef factoryID = NULL;
    CFUUIDRef typeID = NULL;
};

// The PDE interface asked of an instance; NULL and the HRESULT in *result on failure.
PlugInIntf* QueryPDEInterface(IUnknownVTbl** instance, HRESULT* result);

// One pane in one dialog: bundle, instance, PDE interface and session.
class PaneDialog
{
  public:
    explicit PaneDialog(const SessionSpec& spec, const std::string& bundleDir = PANE_BUNDLE_DIR);
    ~PaneDialog();
    PaneDialog(const PaneDialog&) = delete;
    PaneDialog& operator=(const PaneDialog&) = delete;

    bool ready() const
    {
        return error.empty();
    }
    OSStatus Prologue();
    OSStatus Initialize();
    // Prologue, Initialize and Open; the first failing status.
    OSStatus Start();
    OSStatus Sync(Boolean direction);
    // Terminate and everything after it, in the host's order; idempotent.
    void Teardown();

    pst_PrintSetting context() const
    {
        return (pst_PrintSetting)pdeContext;
    }
    PlugInIntfVTable* table() const
    {
        return interface->vtable;
    }
    // Row j of the pane (NULL past the last row).
    pst_PopupCtl Row(CFIndex j) const;
    CFIndex RowCount() const;
    // The nib control (0, id) or ('tabs', id) in the dialog window; NULL when missing.
    ControlRef ControlWithID(OSType signature, SInt32 id) const;

    std::string error;
    TestSession session;
    LoadedBundle* bundle = NULL;
    IUnknownVTbl** instance = NULL;
    PlugInIntf* interface = NULL;
    PMPDEContext pdeContext = NULL;
    OSType creator = 0;
    CFStringRef kind = NULL;
    CFStringRef title = NULL;
    UInt32 maxH = 0;
    UInt32 maxV = 0;
    bool terminated = false;
};

// Reads back a control's state; a zeroed state when it cannot be read.
PDControlState StateOf(ControlRef control);
// Whether a control is drawn in bold italic (the conflict style).
bool IsBoldItalic(ControlRef control);

} // namespace pane_test

#endif
