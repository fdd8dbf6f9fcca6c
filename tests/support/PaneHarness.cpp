// Test harness for the pane: bundle loading, session building and teardown.
#include "PaneHarness.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// The tests build sessions on libcups's PPD interface, which it marks deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace pane_test
{

namespace fs = std::filesystem;

// A fresh directory under the temporary folder; empty on failure.
std::string MakeTempDir(const std::string& tag)
{
    std::string pattern = (fs::temp_directory_path() / ("pane-" + tag + "-XXXXXX")).string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // buffer rather than the string's own constant text.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == NULL)
        return std::string();
    return std::string(buffer.data());
}

// Removes a directory tree.
void RemoveTree(const std::string& path)
{
    // The error_code overload does not report file system errors by throwing, which matters
    // because ~BundleCopy calls this function.
    std::error_code ignored;
    if (!path.empty())
        fs::remove_all(path, ignored);
}

// Copies a tree; false on failure.
bool CopyTree(const std::string& from, const std::string& to)
{
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    return !error;
}

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // An empty file still counts as read: inserting an empty buffer marks text as failed, not in,
    // and the result is "" with true.
    std::ostringstream text;
    text << in.rdbuf();
    *contents = text.str();
    return true;
}

// Writes a whole file; false when it cannot be written.
bool WriteFile(const std::string& path, const std::string& contents)
{
    // A failed open leaves the stream in a failed state, so the insertion does nothing and the
    // function returns false. An existing file is truncated first.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    return bool(out);
}

// A fixture of this test area.
std::string FixturePath(const std::string& name)
{
    return std::string(PANE_FIXTURES_DIR) + "/pane/" + name;
}

// An example printer file of the project.
std::string ExamplePath(const std::string& name)
{
    return std::string(PANE_SOURCE_DIR) + "/examples/" + name;
}

// A new CFString from UTF-8 text.
CFStringRef MakeString(const std::string& text)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

// The UTF-8 text of a CFString; "<null>" for NULL.
std::string ToStdString(CFStringRef string)
{
    if (string == NULL)
        return "<null>";
    // The size is a worst case plus one byte for the NUL. If the maximum cannot be represented,
    // kCFNotFound (-1) plus 1 gives 0, and the buffer falls back to one byte so that data() still
    // points at storage.
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(size > 0 ? size : 1);
    if (!CFStringGetCString(string, buffer.data(), (CFIndex)buffer.size(), kCFStringEncodingUTF8))
        return "<unconvertible>";
    return std::string(buffer.data());
}

// ---- BundleCopy -----------------------------------------------------------

BundleCopy::BundleCopy(const std::string& tag) : root(MakeTempDir(tag))
{
    if (root.empty())
        return;
    // The copy keeps the bundle's own folder name and sits one level below root, so deleting root
    // takes the whole copy with it.
    std::string target = root + "/" + fs::path(PANE_BUNDLE_DIR).filename().string();
    // dir is set only after the complete tree is copied. After a failed copy ok() is false, but
    // root still names the folder, and the destructor removes whatever was written.
    if (CopyTree(PANE_BUNDLE_DIR, target))
        dir = target;
}

BundleCopy::~BundleCopy()
{
    RemoveTree(root);
}

bool BundleCopy::Remove(const std::string& relativePath)
{
    // With the error_code overload a missing file and a failed removal both come back as false,
    // without an exception.
    std::error_code error;
    return fs::remove(dir + "/Contents/" + relativePath, error);
}

bool BundleCopy::Replace(const std::string& relativePath, const std::string& from, const std::string& to)
{
    std::string path = dir + "/Contents/" + relativePath;
    std::string contents;
    if (!ReadFile(path, &contents))
        return false;
    // Only the first match changes: replacing "a" with "o" in "banana" gives "bonana". When the
    // text is absent the function returns before writing, so the file stays as it was.
    size_t at = contents.find(from);
    if (at == std::string::npos)
        return false;
    contents.replace(at, from.size(), to);
    return WriteFile(path, contents);
}

bool BundleCopy::Write(const std::string& relativePath, const std::string& contents)
{
    return WriteFile(dir + "/Contents/" + relativePath, contents);
}

// ---- TestSession -----------------------------------------------------------

TestSession::~TestSession()
{
    // Teardown also works after a Build that stopped halfway: members start as NULL and each is
    // checked before its release. The window goes first, since its controls belong to the pane
    // that uses the session.
    DisposeDialogWindow();
    PMTicketRef tickets[] = {printerInfo, pageFormat, paperInfo, printSettings};
    for (PMTicketRef ticket : tickets) {
        if (ticket != NULL)
            PMRelease(ticket);
    }
    if (session != NULL)
        PMRelease(session);
    // The PPD is closed after the session is released, because on the CUPS path the session holds
    // data containing this pointer. On the compiled path Build has already closed it and set it to
    // NULL.
    if (ppd != NULL)
        ppdClose(ppd);
}

// Disposes the dialog window with the parent pane and all the pane put in it.
void TestSession::DisposeDialogWindow()
{
    // parentPane is a control inside window and goes away with it, so it is cleared but not
    // disposed separately. Clearing window makes a second call harmless, as happens when
    // PaneDialog::Teardown is followed by ~TestSession.
    if (window != NULL)
        DisposeWindow(window);
    window = NULL;
    parentPane = NULL;
}

CFMutableDictionaryRef TestSession::SettingsDict() const
{
    CFMutableDictionaryRef dict = NULL;
    // Build adds entries through this dictionary and never stores it back, so it has to be the
    // ticket's own dictionary, not a copy. Callers must not release it.
    if (PMTicketGetPPDDict(printSettings, 0, 0, &dict) != noErr)
        return NULL;
    return dict;
}

// Stores a CFString value under key in a ticket.
static void SetTicketString(PMTicketRef ticket, CFStringRef key, const std::string& value)
{
    CFStringRef string = MakeString(value);
    PMTicketSetCFString(ticket, CFSTR("com.velqo.pane-tests"), key, string, false);
    CFRelease(string);
}

// Puts a ticket into the session under key as a pointer-width number.
static void SetSessionTicket(PMPrintSession session, CFStringRef key, PMTicketRef ticket)
{
    // The number carries the ticket's address and no ownership of it. The ticket must therefore
    // live as long as anyone reads it through the session; TestSession keeps it in a member until
    // its destructor.
    CFNumberRef number = PMCreateNumberFromTicket(ticket);
    PMSessionSetDataInSession(session, key, number);
    CFRelease(number);
}

// Builds the session from the PPD file that the description names, as a print dialog does.
bool TestSession::Build(const SessionSpec& spec, std::string* error)
{
    ppd = ppdOpenFile(spec.ppdPath.c_str());
    if (ppd == NULL) {
        int line = 0;
        *error = "cannot open " + spec.ppdPath + ": " + ppdErrorString(ppdLastError(&line)) + " on line " +
                 std::to_string(line);
        return false;
    }
    // Defaults are marked first because ppdMarkDefaults resets the marks; calling it after the
    // loop would lose the installed options.
    ppdMarkDefaults(ppd);
    for (const auto& option : spec.installed)
        ppdMarkOption(ppd, option.first.c_str(), option.second.c_str());

    // The nickname is used only when the spec gives no model name and the PPD has a nickname. With
    // neither, the model is an empty string.
    std::string model = spec.modelName.empty() && ppd->nickname != NULL ? ppd->nickname : spec.modelName;
    std::string paper = spec.paperName;
    if (paper.empty()) {
        // This reads the marks made above, so a PageSize among the installed options takes
        // precedence over the PPD's default.
        ppd_choice_t* marked = ppdFindMarkedChoice(ppd, "PageSize");
        paper = marked != NULL ? marked->choice : "Letter";
    }
    ppd_size_t* size = ppdPageSize(ppd, paper.c_str());
    // For a paper the PPD does not know, the size falls back to US Letter: 8.5 x 11 inches at 72
    // points per inch is 612 x 792.
    double width = size != NULL ? size->width : 612.0;
    double length = size != NULL ? size->length : 792.0;
    // The override needs both dimensions: a width of 500 with a length of 0 is ignored. It changes
    // the rectangle only, and the paper name stays the same.
    if (spec.paperWidth > 0 && spec.paperLength > 0) {
        width = spec.paperWidth;
        length = spec.paperLength;
    }

    // The chain stops at the first failure, leaving the later tickets NULL; ~TestSession releases
    // those already made.
    if (PMCreateSession(&session) != noErr ||
        PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &printerInfo) != noErr ||
        PMTicketCreate(kCFAllocatorDefault, kPMPageFormatTicketType, &pageFormat) != noErr ||
        PMTicketCreate(kCFAllocatorDefault, kPMPaperInfoTicketType, &paperInfo) != noErr ||
        PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &printSettings) != noErr) {
        *error = "cannot create the session or its tickets";
        return false;
    }

    // Printer information: model, PostScript flag, and for the compiled-PPD
    // library the PPD file with the installed options.
    SetTicketString(printerInfo, kPMMakeAndModelNameKey, model);
    PMTicketSetBoolean(printerInfo, CFSTR("com.velqo.pane-tests"), kPMIsPostScriptDriverKey, spec.postScript, false);
    SetTicketString(printerInfo, kPMPrinterPPDPathKey, spec.ppdPath);
    CFMutableDictionaryRef installed = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
    // The dictionary's callbacks retain keys and values, so the local references are released at
    // once. If an option is listed twice, the later value replaces the earlier one.
    for (const auto& option : spec.installed) {
        CFStringRef key = MakeString(option.first);
        CFStringRef value = MakeString(option.second);
        CFDictionarySetValue(installed, key, value);
        CFRelease(key);
        CFRelease(value);
    }
    PMTicketSetCFDictionary(printerInfo, CFSTR("com.velqo.pane-tests"), kPMInstalledOptionsKey, installed, false);
    CFRelease(installed);

    // Page format: the paper's PPD name and its unadjusted page rectangle.
    SetTicketString(paperInfo, kPMPPDNameKey, paper);
    // The order is top, left, bottom, right, so length comes before width: Letter gives 0, 0, 792,
    // 612.
    double edges[4] = {0.0, 0.0, length, width};
    CFNumberRef numbers[4];
    for (int i = 0; i < 4; i++)
        numbers[i] = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &edges[i]);
    // The array retains the four numbers through its callbacks, which is why they can be released
    // below after the array itself.
    CFArrayRef rect = CFArrayCreate(kCFAllocatorDefault, (const void**)numbers, 4, &kCFTypeArrayCallBacks);
    PMTicketSetCFArray(paperInfo, CFSTR("com.velqo.pane-tests"), kPMUnadjustedPageRectKey, rect, false);
    CFRelease(rect);
    for (CFNumberRef number : numbers)
        CFRelease(number);
    // The paper ticket is nested only after its name and rectangle are set, so the page format
    // receives it complete.
    PMTicketSetTicket(pageFormat, kPMPaperInfoTicket, paperInfo, 0);

    // Entries go straight into the print settings ticket's own dictionary; a repeated keyword
    // keeps its last value.
    CFMutableDictionaryRef settings = SettingsDict();
    for (const auto& entry : spec.settings) {
        CFStringRef key = MakeString(entry.first);
        CFStringRef value = MakeString(entry.second);
        CFDictionarySetValue(settings, key, value);
        CFRelease(key);
        CFRelease(value);
    }

    SetSessionTicket(session, kPDE_PMPrinterInfoTicketRef, printerInfo);
    SetSessionTicket(session, kPDE_PMPageFormatTicketRef, pageFormat);
    SetSessionTicket(session, kPDE_PMPrintSettingsTicketRef, printSettings);
    if (spec.cupsPath) {
        // The data holds the bytes of the pointer itself, not the contents of the PPD, so the file
        // must stay open while the session can be used.
        CFDataRef reference = CFDataCreate(kCFAllocatorDefault, (const UInt8*)&ppd, sizeof(ppd));
        PMSessionSetDataInSession(session, kPMPPDReferenceKey, reference);
        CFRelease(reference);
    } else {
        // On this path the pane is given the PPD's path in the printer information instead of an
        // open file. The model, paper name and size were copied out earlier, so closing is
        // possible here, and the NULL keeps the destructor from closing it twice.
        ppdClose(ppd);
        ppd = NULL;
    }

    // The dialog window and the parent user pane the pane draws into.
    Rect windowBounds = {0, 0, 600, 900};
    // Rect fields run top, left, bottom, right, so the window is 600 high and 900 wide. The user
    // pane needs the window to exist first.
    if (CreateNewWindow(kDocumentWindowClass, kWindowCompositingAttribute, &windowBounds, &window) != noErr ||
        CreateUserPaneControl(window, &spec.paneBounds, 0, &parentPane) != noErr) {
        *error = "cannot create the dialog window";
        return false;
    }
    return true;
}

// ---- LoadedBundle ----------------------------------------------------------

LoadedBundle::LoadedBundle(const std::string& bundleDir)
{
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, (const UInt8*)bundleDir.c_str(),
                                                           (CFIndex)bundleDir.size(), true);
    plugIn = url != NULL ? CFPlugInCreate(kCFAllocatorDefault, url) : NULL;
    if (url != NULL)
        CFRelease(url);
    // An early return leaves factoryID NULL, so ok() is false and the destructor skips what was
    // never created.
    if (plugIn == NULL) {
        error = "cannot open the bundle " + bundleDir;
        return;
    }
    typeID = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR(kPMPDEType));

    // The factory registered in the bundle's Info.plist for the PDE type.
    CFTypeRef types = CFBundleGetValueForInfoDictionaryKey(CFPlugInGetBundle(plugIn), CFSTR("CFPlugInTypes"));
    CFTypeRef factories = types != NULL && CFGetTypeID(types) == CFDictionaryGetTypeID()
                              ? CFDictionaryGetValue((CFDictionaryRef)types, CFSTR(kPMPDEType))
                              : NULL;
    // The property list is checked at each level before its casts, since BundleCopy lets tests
    // edit it. A missing key, a wrong container type or an empty array leaves factoryID NULL; of
    // several factories only the first is used.
    if (factories != NULL && CFGetTypeID(factories) == CFArrayGetTypeID() && CFArrayGetCount((CFArrayRef)factories) > 0)
        factoryID =
            CFUUIDCreateFromString(kCFAllocatorDefault, (CFStringRef)CFArrayGetValueAtIndex((CFArrayRef)factories, 0));
    if (factoryID == NULL)
        error = "the bundle registers no factory for the PDE type";
}

// Instances made from this bundle must be released before this runs, because their code belongs to
// the plug-in released here.
LoadedBundle::~LoadedBundle()
{
    if (factoryID != NULL)
        CFRelease(factoryID);
    if (typeID != NULL)
        CFRelease(typeID);
    if (plugIn != NULL)
        CFRelease(plugIn);
}

LoadedBundle::FactoryFunction LoadedBundle::Factory() const
{
    // This looks the function up by its exported name and so bypasses the factory UUID in
    // Info.plist, unlike CreateInstance. It needs an open plugIn, and gives NULL when the
    // executable does not load or lacks the symbol.
    CFBundleRef bundle = CFPlugInGetBundle(plugIn);
    if (!CFBundleLoadExecutable(bundle))
        return NULL;
    return (FactoryFunction)CFBundleGetFunctionPointerForName(bundle, CFSTR("PrintSettingPluginFactory"));
}

IUnknownVTbl** LoadedBundle::CreateInstance() const
{
    return (IUnknownVTbl**)CFPlugInInstanceCreate(kCFAllocatorDefault, factoryID, typeID);
}

PlugInIntf* QueryPDEInterface(IUnknownVTbl** instance, HRESULT* result)
{
    CFUUIDRef interfaceID = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR(kPMPDEInterface));
    PlugInIntf* interface = NULL;
    *result = (*instance)->QueryInterface(instance, CFUUIDGetUUIDBytes(interfaceID), (LPVOID*)&interface);
    CFRelease(interfaceID);
    return interface;
}

// ---- PaneDialog ------------------------------------------------------------

PaneDialog::PaneDialog(const SessionSpec& spec, const std::string& bundleDir)
{
    // The hexadecimal digits spell the version: 0x1048 is 10.4.8 and 0x1029 is 10.2.9. It is set
    // before the bundle is opened, so it is in place for the pane's first call.
    PDSetSystemVersion(spec.cupsPath ? 0x1048 : 0x1029);
    // Each failure below fills error, which makes ready() false, and leaves the later members NULL
    // for Teardown to skip.
    if (!session.Build(spec, &error))
        return;
    bundle = new LoadedBundle(bundleDir);
    if (!bundle->ok()) {
        error = bundle->error;
        return;
    }
    instance = bundle->CreateInstance();
    if (instance == NULL) {
        error = "the factory made no instance";
        return;
    }
    HRESULT result = 0;
    interface = QueryPDEInterface(instance, &result);
    if (interface == NULL)
        error = "no PDE interface: " + std::to_string(result);
}

PaneDialog::~PaneDialog()
{
    Teardown();
}

// This must be the first call on the pane, since it supplies the pdeContext that the other calls
// pass back. It needs ready() to be true, because table() dereferences interface.
OSStatus PaneDialog::Prologue()
{
    return table()->Prologue(&pdeContext, &creator, &kind, &title, &maxH, &maxV);
}

OSStatus PaneDialog::Initialize()
{
    PMPDEFlags flags = 0;
    return table()->Initialize(pdeContext, &flags, NULL, session.parentPane, session.session);
}

OSStatus PaneDialog::Start()
{
    // Each step runs only if the one before succeeded. When Prologue has supplied a context but a
    // later step fails, Teardown still calls Terminate for it.
    OSStatus status = Prologue();
    if (status == noErr)
        status = Initialize();
    if (status == noErr)
        status = table()->Open(pdeContext);
    return status;
}

OSStatus PaneDialog::Sync(Boolean direction)
{
    return table()->Sync(pdeContext, session.session, direction);
}

// Terminate, then the dialog window, the interface, the instance, the
// session and the bundle, as the host ends a dialog.
void PaneDialog::Teardown()
{
    // Terminate runs at most once from here, and only if a context exists. A caller that has ended
    // the pane itself can set terminated to skip it.
    if (interface != NULL && pdeContext != NULL && !terminated)
        table()->Terminate(pdeContext, noErr);
    terminated = true;
    // From here on context() is NULL, so Row returns NULL and RowCount returns 0.
    pdeContext = NULL;
    session.DisposeDialogWindow();
    // Release gets the address of interface and can clear it. No line here does, and a repeated
    // Teardown, such as the destructor's, skips this step only when the pointer is NULL.
    if (interface != NULL)
        interface->vtable->plugInHeader.Release((PMPlugInHeaderInterface**)&interface);
    if (instance != NULL)
        (*instance)->Release(instance);
    instance = NULL;
    // The bundle goes last because the Release calls above run code from it.
    delete bundle;
    bundle = NULL;
}

pst_PopupCtl PaneDialog::Row(CFIndex j) const
{
    // Valid rows are 0 to RowCount() - 1; the checks also cover a dialog without a context or
    // whose row array does not exist yet.
    if (context() == NULL || context()->popupCtlArray == NULL || j < 0 || j >= RowCount())
        return NULL;
    return (pst_PopupCtl)CFArrayGetValueAtIndex(context()->popupCtlArray, j);
}

CFIndex PaneDialog::RowCount() const
{
    if (context() == NULL || context()->popupCtlArray == NULL)
        return 0;
    return CFArrayGetCount(context()->popupCtlArray);
}

ControlRef PaneDialog::ControlWithID(OSType signature, SInt32 id) const
{
    ControlID controlID = {signature, id};
    ControlRef control = NULL;
    if (GetControlByID(session.window, &controlID, &control) != noErr)
        return NULL;
    return control;
}

PDControlState StateOf(ControlRef control)
{
    PDControlState state;
    memset(&state, 0, sizeof(state));
    // The state is zeroed again on failure, in case the call filled part of it before returning an
    // error.
    if (PDGetControlState(control, &state) != noErr)
        memset(&state, 0, sizeof(state));
    return state;
}

bool IsBoldItalic(ControlRef control)
{
    PDControlState state = StateOf(control);
    // The style value counts only when the flags say the face is in use, and it must match
    // exactly: bold (1) plus italic (2) is 3, so adding underline (4) gives 7 and false. An
    // unreadable control has zero flags and also gives false.
    return (state.style.flags & kControlUseFaceMask) != 0 && state.style.style == (bold | italic);
}

} // namespace pane_test
