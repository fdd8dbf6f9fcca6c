/* Nib files: the XML description of windows and their controls (see
 * docs/nib-format.md), read once with libxml2 and checked in full when the
 * nib reference is made; each CreateWindowFromNib builds a new window. */
#include "HIToolbox/HIToolboxPrivate.h"

#include "CoreFoundation/CFFiles.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

/* The deepest control nesting accepted. */
static const int kMaxNibDepth = 32;
/* CountSubControls and CountMenuItems report 16-bit counts. */
static const size_t kMaxNibChildren = 0xFFFF;

static CFTypeID nibTypeID()
{
    // A function-local static is initialised once, at the first call, so every nib reference
    // carries the same type ID and the type is registered a single time.
    static const CFTypeID id = cfRegisterType("IBNib");
    return id;
}

/* A parsed nib: its window descriptions. */
struct OpaqueIBNibRef final : CFObject {
    OpaqueIBNibRef() : CFObject(nibTypeID()) {}
    ~OpaqueIBNibRef() override
    {
        // Reached on three paths: after DisposeNibReference has already unregistered the nib,
        // after a failed parse that never registered it, and when a plain CFRelease drops the last
        // reference. Only the third still finds an entry to remove.
        hiUnregister(this);
    }

    // Filled once by hiNibParse before the nib is registered and only read afterwards;
    // CreateWindowFromNib points into it while it builds.
    std::vector<HINibWindow> windows;
};

/* ---- Reading the XML ---------------------------------------------------- */

namespace
{

/* Thrown inside the parser only; caught before hiNibParse returns. */
struct NibError {
    std::string reason;
};

[[noreturn]] void fail(const xmlNode* node, const std::string& what)
{
    char line[32];
    snprintf(line, sizeof line, "line %ld: ", node ? (long)xmlGetLineNo(node) : 0L);
    throw NibError{line + what};
}

/* The element's name as text. */
std::string nameOf(const xmlNode* node)
{
    return reinterpret_cast<const char*>(node->name);
}

/* The attribute's value, or false when it is absent. */
bool attribute(const xmlNode* node, const char* name, std::string* value)
{
    // libxml2 hands back an allocated copy that the caller must free with xmlFree. When the
    // attribute is absent, *value stays untouched, so a default set beforehand survives.
    xmlChar* text = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (text == nullptr)
        return false;
    *value = reinterpret_cast<const char*>(text);
    xmlFree(text);
    return true;
}

/* Refuses an attribute that is not among allowed. */
void checkAttributes(const xmlNode* node, std::initializer_list<const char*> allowed)
{
    // A misspelt attribute stops the whole nib here instead of being dropped silently. A new
    // attribute must therefore be added to the caller's allowed list as well as read there.
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        bool known = false;
        for (const char* name : allowed) {
            if (strcmp(reinterpret_cast<const char*>(attr->name), name) == 0)
                known = true;
        }
        if (!known)
            fail(node, "unknown attribute \"" + std::string(reinterpret_cast<const char*>(attr->name)) + "\"");
    }
}

/* A decimal integer in low..high, the whole text and nothing else. */
long parseInteger(const xmlNode* node, const std::string& text, long low, long high, const char* what)
{
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol reports overflow only through errno and never clears it, so an ERANGE left by an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    long value = strtol(start, &end, 10);
    // strtol skips leading white space by itself; this test on the first character is what refuses
    // " 5". A lone "-" passes it but is caught by end == start, and "5x" by *end. "+5" is accepted
    // as 5.
    bool digitsFirst = text.size() > 0 && (isdigit((unsigned char)text[0]) || text[0] == '-' || text[0] == '+');
    if (!digitsFirst || end == start || *end != '\0' || errno == ERANGE || value < low || value > high) {
        fail(node, std::string("bad ") + what + " \"" + text + "\"");
    }
    return value;
}

/* An optional integer attribute. */
bool integerAttribute(const xmlNode* node, const char* name, long low, long high, long* value)
{
    // Returns false and leaves *value alone when the attribute is absent; a malformed or
    // out-of-range number does not return at all but throws through parseInteger.
    std::string text;
    if (!attribute(node, name, &text))
        return false;
    *value = parseInteger(node, text, low, high, name);
    return true;
}

/* A four-character code of printable ASCII, or "0" for none. */
OSType parseCode(const xmlNode* node, const std::string& text, const char* what)
{
    // Cannot clash with a real code, since those need exactly four characters.
    if (text == "0")
        return 0;
    if (text.size() != 4)
        fail(node, std::string("bad ") + what + " \"" + text + "\"");
    OSType code = 0;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E)
            fail(node, std::string("bad ") + what + " \"" + text + "\"");
        // The first character ends up in the highest byte: "abcd" gives 0x61626364.
        code = (code << 8) | c;
    }
    return code;
}

/* "top left bottom right", four 16-bit integers separated by single spaces. */
Rect parseBounds(const xmlNode* node, const std::string& text)
{
    long parts[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three numbers end at the next space and the fourth takes all that is left.
        // With "1 2 3 4 5" the last piece is "4 5", which parseInteger refuses; two spaces in a
        // row give an empty piece, refused as well.
        size_t end = i < 3 ? text.find(' ', start) : text.size();
        if (end == std::string::npos)
            fail(node, "bad bounds \"" + text + "\"");
        parts[i] = parseInteger(node, text.substr(start, end - start), SHRT_MIN, SHRT_MAX, "bounds");
        start = end + 1;
    }
    // Order is top, left, bottom, right, so "10 20 110 220" is 100 high and 200 wide. Equal edges
    // pass: an empty rectangle is allowed.
    if (parts[2] < parts[0] || parts[3] < parts[1])
        fail(node, "bounds \"" + text + "\" are upside down");
    // The casts lose nothing because parseInteger held each part to SHRT_MIN..SHRT_MAX.
    return Rect{(SInt16)parts[0], (SInt16)parts[1], (SInt16)parts[2], (SInt16)parts[3]};
}

/* "true" or "false". */
bool parseBoolean(const xmlNode* node, const std::string& text, const char* what)
{
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    fail(node, std::string("bad ") + what + " \"" + text + "\"");
}

/* Refuses text other than white space between elements. */
void checkNoText(const xmlNode* node)
{
    if (node->type != XML_TEXT_NODE && node->type != XML_CDATA_SECTION_NODE)
        return;
    // Indentation and line breaks between elements arrive as text nodes, so white space has to
    // pass.
    for (const xmlChar* c = node->content; c && *c; ++c) {
        if (!isspace(*c))
            fail(node, "unexpected text");
    }
}

/* The element children of node, text checked, comments skipped; anything else refused. */
std::vector<const xmlNode*> elementChildren(const xmlNode* node)
{
    std::vector<const xmlNode*> elements;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            elements.push_back(child);
        } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            checkNoText(child);
        } else if (child->type != XML_COMMENT_NODE) {
            // Processing instructions and entity references end up here, among others.
            fail(child, "unexpected content");
        }
    }
    return elements;
}

/* The kinds a nib may describe. */
bool knownKind(OSType kind)
{
    // Adding a kind here is not enough: parseControl also needs its default range and the
    // attributes and child elements it may have.
    return kind == kControlKindUserPane || kind == kControlKindTabs || kind == kControlKindStaticText ||
           kind == kControlKindCheckBox || kind == kControlKindPopupButton || kind == kControlKindPushButton;
}

/* Reads one <control> element with what it holds. */
HINibControl parseControl(const xmlNode* node, int depth)
{
    // parseWindow starts at depth 1, so 32 nested levels pass and the 33rd is refused. This also
    // bounds the recursion in checkUniqueIDs and buildControl, which walk the same tree.
    if (depth > kMaxNibDepth)
        fail(node, "controls nested too deeply");
    checkAttributes(node, {"kind", "signature", "id", "bounds", "value", "minimum", "maximum", "visible", "enabled",
                           "title", "text", "menuID"});
    HINibControl control;
    std::string text;
    if (!attribute(node, "kind", &text))
        fail(node, "control without kind");
    control.kind = parseCode(node, text, "kind");
    if (!knownKind(control.kind))
        fail(node, "unknown control kind \"" + text + "\"");
    if (attribute(node, "signature", &text))
        control.controlID.signature = parseCode(node, text, "signature");
    // Shared by all the integer attributes below; it is meaningful only right after
    // integerAttribute returned true.
    long number = 0;
    if (integerAttribute(node, "id", INT32_MIN, INT32_MAX, &number))
        control.controlID.id = (SInt32)number;
    if (!attribute(node, "bounds", &text))
        fail(node, "control without bounds");
    control.bounds = parseBounds(node, text);
    if (attribute(node, "visible", &text))
        control.visible = parseBoolean(node, text, "visible");
    if (attribute(node, "enabled", &text))
        control.enabled = parseBoolean(node, text, "enabled");
    attribute(node, "title", &control.title);
    // It is the presence of the attribute that counts: even text="" is refused on another kind.
    if (attribute(node, "text", &control.text) && control.kind != kControlKindStaticText) {
        fail(node, "text on a control that is no static text");
    }
    if (integerAttribute(node, "menuID", SHRT_MIN, SHRT_MAX, &number)) {
        if (control.kind != kControlKindPopupButton)
            fail(node, "menuID on a control that is no popup button");
        control.menuID = (MenuID)number;
    }

    for (const xmlNode* child : elementChildren(node)) {
        std::string name = nameOf(child);
        if (name == "control") {
            // Checked before descending, so that hiEmbed is not later asked to put a control into
            // a kind that holds none.
            if (!hiKindIsEmbedder(control.kind))
                fail(child, "control inside a control that holds none");
            control.children.push_back(parseControl(child, depth + 1));
        } else if (name == "item") {
            if (control.kind != kControlKindPopupButton)
                fail(child, "item outside a popup button");
            checkAttributes(child, {"text", "enabled"});
            std::string itemText, enabled;
            if (!attribute(child, "text", &itemText))
                fail(child, "item without text");
            bool isEnabled = attribute(child, "enabled", &enabled) ? parseBoolean(child, enabled, "enabled") : true;
            // elementChildren also refuses stray text, so this call rejects both child elements
            // and text inside the item.
            if (!elementChildren(child).empty())
                fail(child, "item with content");
            control.items.emplace_back(itemText, isEnabled);
        } else if (name == "tab") {
            if (control.kind != kControlKindTabs)
                fail(child, "tab outside a tab control");
            checkAttributes(child, {"title"});
            std::string title;
            // A missing title leaves the string empty; the tab still counts, and buildControl
            // gives it a NULL name.
            attribute(child, "title", &title);
            if (!elementChildren(child).empty())
                fail(child, "tab with content");
            control.tabs.push_back(title);
        } else {
            fail(child, "unknown element <" + name + ">");
        }
    }

    if (control.children.size() > kMaxNibChildren)
        fail(node, "more than 65535 controls inside one control");
    // AppendMenuItemTextWithCFString refuses a further item once a menu holds 0xFFFF; checking
    // here reports that as a format error with a line number instead of a failure while a window
    // is being built.
    if (control.items.size() > kMaxNibChildren)
        fail(node, "more than 65535 items in one popup button");

    /* The range by kind, then what the nib states. */
    if (control.kind == kControlKindCheckBox) {
        // The defaults depend on the number of items and tabs, so this must follow the loop over
        // the children. A popup with three items gets 0..3 and value 1, an empty one 0..0 and
        // value 0; two tabs give 1..2 and value 1. Kinds not named here keep 0..0 and value 0.
        control.maximum = 1;
    } else if (control.kind == kControlKindPopupButton) {
        control.maximum = (SInt32)control.items.size();
        control.value = control.items.empty() ? 0 : 1;
    } else if (control.kind == kControlKindTabs) {
        control.minimum = control.tabs.empty() ? 0 : 1;
        control.maximum = (SInt32)control.tabs.size();
        control.value = control.minimum;
    }
    if (integerAttribute(node, "minimum", INT32_MIN, INT32_MAX, &number))
        control.minimum = (SInt32)number;
    if (integerAttribute(node, "maximum", INT32_MIN, INT32_MAX, &number))
        control.maximum = (SInt32)number;
    if (integerAttribute(node, "value", INT32_MIN, INT32_MAX, &number))
        control.value = (SInt32)number;
    // The checks see defaults and stated attributes combined. A push button with minimum="5" and
    // maximum="10" but no value keeps value 0 and is refused. Since every accepted value lies in
    // its range, buildControl can store it without clamping.
    if (control.minimum > control.maximum)
        fail(node, "minimum above maximum");
    if (control.value < control.minimum || control.value > control.maximum)
        fail(node, "value outside its range");
    // A stated maximum may only repeat the number of tab elements; three tabs with maximum="2" are
    // refused, although the range itself would be valid.
    if (control.kind == kControlKindTabs && control.maximum != (SInt32)control.tabs.size()) {
        fail(node, "tab control whose maximum is not its number of tabs");
    }
    return control;
}

/* Refuses a control ID other than (0, 0) used twice within one window. */
void checkUniqueIDs(const xmlNode* node, const std::vector<HINibControl>& controls,
                    std::set<std::pair<OSType, SInt32>>* seen)
{
    for (const HINibControl& control : controls) {
        // Only the pair (0, 0) means no ID; signature 0 with id 5 is a real ID and must be unique
        // too.
        if (control.controlID.signature != 0 || control.controlID.id != 0) {
            // The set is shared by the whole recursion, so a clash is found between any two
            // controls of the window, whatever their nesting. The same ID in two different windows
            // is fine because parseWindow starts a new set for each.
            if (!seen->insert({control.controlID.signature, control.controlID.id}).second) {
                char id[64];
                snprintf(id, sizeof id, "(0x%08X, %d)", (unsigned)control.controlID.signature,
                         (int)control.controlID.id);
                // HINibControl keeps no line number, so the error names the line of the window
                // element, not that of the control.
                fail(node, std::string("control ID ") + id + " used twice");
            }
        }
        checkUniqueIDs(node, control.children, seen);
    }
}

/* Reads one <window> element. */
HINibWindow parseWindow(const xmlNode* node)
{
    checkAttributes(node, {"name", "class", "bounds", "title"});
    HINibWindow window;
    std::string text;
    if (!attribute(node, "name", &window.name) || window.name.empty())
        fail(node, "window without name");
    if (!attribute(node, "bounds", &text))
        fail(node, "window without bounds");
    window.bounds = parseBounds(node, text);
    attribute(node, "title", &window.title);
    // Without a class attribute the window keeps the document class set by HINibWindow's
    // initialiser.
    if (attribute(node, "class", &text)) {
        if (text == "document")
            window.windowClass = kDocumentWindowClass;
        else if (text == "sheet")
            window.windowClass = kSheetWindowClass;
        else if (text == "movableModal")
            window.windowClass = kMovableModalWindowClass;
        else
            fail(node, "unknown window class \"" + text + "\"");
    }
    for (const xmlNode* child : elementChildren(node)) {
        if (nameOf(child) != "control")
            fail(child, "unknown element <" + nameOf(child) + "> in a window");
        window.controls.push_back(parseControl(child, 1));
    }
    if (window.controls.size() > kMaxNibChildren)
        fail(node, "more than 65535 controls in one window");
    std::set<std::pair<OSType, SInt32>> seen;
    // Runs after all controls are read, because it works on the finished descriptions rather than
    // on the XML.
    checkUniqueIDs(node, window.controls, &seen);
    return window;
}

/* Reads the <nib> document element. */
std::vector<HINibWindow> parseNib(const xmlDoc* doc)
{
    // Any DOCTYPE, even an empty one, gives the document an internal subset. Refusing it before
    // the tree is read keeps out entities that a document declares for itself.
    if (doc->intSubset != nullptr)
        throw NibError{"document type declarations are not allowed"};
    const xmlNode* root = xmlDocGetRootElement(doc);
    // The NULL test must come first, as nameOf dereferences its argument.
    if (root == nullptr || nameOf(root) != "nib")
        fail(root, "the document is not a nib");
    checkAttributes(root, {"version"});
    std::string version;
    if (!attribute(root, "version", &version) || version != "1")
        fail(root, "unsupported nib version");
    std::vector<HINibWindow> windows;
    std::set<std::string> names;
    for (const xmlNode* child : elementChildren(root)) {
        if (nameOf(child) != "window")
            fail(child, "unknown element <" + nameOf(child) + "> in a nib");
        HINibWindow window = parseWindow(child);
        // The name is copied into the set before the window is moved from below. Unique names are
        // what lets CreateWindowFromNib look a window up by name alone.
        if (!names.insert(window.name).second)
            fail(child, "window \"" + window.name + "\" described twice");
        windows.push_back(std::move(window));
    }
    return windows;
}

} // namespace

/* Reads nib XML; errNibFormat (with *reason) when it is not a valid nib. */
OSStatus hiNibParse(const char* bytes, size_t length, std::vector<HINibWindow>* windows, std::string* reason)
{
    windows->clear();
    // xmlReadMemory takes an int length, so anything above INT_MAX is turned away before the cast;
    // it gets the same reason text as an empty input.
    if (bytes == nullptr || length == 0 || length > (size_t)INT_MAX) {
        if (reason)
            *reason = "empty nib";
        return errNibFormat;
    }
    /* No network, no DTD, no entity substitution. */
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc* doc = xmlReadMemory(bytes, (int)length, "nib.xml", nullptr, options);
    if (doc == nullptr) {
        const xmlError* error = xmlGetLastError();
        if (reason)
            *reason = error && error->message ? error->message : "not XML";
        return errNibFormat;
    }
    OSStatus status = noErr;
    // No exception may leave this block, or doc would not be freed. NibError means a bad nib;
    // anything else, such as a failed allocation in the containers, becomes memFullErr and leaves
    // *reason as it was.
    try {
        *windows = parseNib(doc);
    } catch (const NibError& error) {
        if (reason)
            *reason = error.reason;
        status = errNibFormat;
    } catch (...) {
        status = memFullErr;
    }
    xmlFreeDoc(doc);
    if (status != noErr)
        windows->clear();
    return status;
}

/* Opens "<inNibName>.nib" of the bundle and checks it in full.
 * errUnknownNibWindow when the bundle has no such nib, errNibFormat when
 * it is malformed, paramErr for missing arguments. */
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef inBundle, CFStringRef inNibName, IBNibRef* outNibRef)
{
    if (outNibRef == nullptr)
        return paramErr;
    *outNibRef = nullptr;
    if (inBundle == nullptr || inNibName == nullptr)
        return paramErr;

    CFURLRef url = CFBundleCopyResourceURL(inBundle, inNibName, CFSTR("nib"), nullptr);
    if (url == nullptr)
        return errUnknownNibWindow;
    // The path is copied into a string of our own before the URL is released, so nothing below
    // depends on the URL's lifetime.
    const std::string* pathText = cfURLPath(url);
    std::string path = pathText ? *pathText : std::string();
    CFRelease(url);

    std::string contents, reason;
    if (path.empty())
        return errNibFormat;
    if (cfReadFile(path, kPDFileNib, &contents, &reason) != noErr) {
        // A file that cannot be read is reported to the caller as errNibFormat; the cause goes
        // only to the console log.
        cfConsoleLog("CreateNibReferenceWithCFBundle: %s", reason.c_str());
        return errNibFormat;
    }
    OpaqueIBNibRef* nib = cfNew<OpaqueIBNibRef>();
    if (nib == nullptr)
        return memFullErr;
    // Parses straight into the new object. The reason is not asked for, so the caller learns the
    // status but not the faulty line.
    OSStatus status = hiNibParse(contents.data(), contents.size(), &nib->windows, nullptr);
    if (status != noErr) {
        CFRelease(nib);
        return status;
    }
    // Registered only once it is fully parsed: a nib that failed was never live and just needs the
    // CFRelease above. The creation reference passes to the caller, who gives it up through
    // DisposeNibReference.
    hiRegister(nib, HIKind::Nib);
    *outNibRef = nib;
    return noErr;
}

/* Frees the nib reference (the windows made from it live on). */
void DisposeNibReference(IBNibRef inNibRef)
{
    // Covers NULL and a reference already disposed, so a repeated call does not release twice.
    if (!hiIsLive(inNibRef, HIKind::Nib))
        return;
    // Comes before the release so that the nib stops being usable at once, even if someone else
    // still holds a reference to it.
    hiUnregister(inNibRef);
    CFRelease(inNibRef);
}

/* A new CFString of UTF-8 text; NULL when allocation fails. */
static CFStringRef makeString(const std::string& text)
{
    return cfStringCreateUTF8(text);
}

/* Builds control (and what it holds) into container; memFullErr when allocation fails. */
static OSStatus buildControl(const HINibControl& spec, OpaqueControlRef* container)
{
    // Until hiEmbed succeeds the control belongs to this function, hence the dispose on failure.
    // Afterwards the container owns it, and the later error returns leave the half-built control
    // in place for CreateWindowFromNib to tear down with the window.
    OpaqueControlRef* control = hiControlCreate(spec.kind, spec.bounds);
    if (control == nullptr)
        return memFullErr;
    OSStatus status = hiEmbed(control, container);
    if (status != noErr) {
        hiControlDispose(control);
        return status;
    }
    control->controlID = spec.controlID;
    control->minimum = spec.minimum;
    control->maximum = spec.maximum;
    // Stored directly, as parseControl already checked it against minimum and maximum.
    control->value = spec.value;
    control->visible = spec.visible;
    control->enabled = spec.enabled;
    if (!spec.title.empty() && (control->title = makeString(spec.title)) == nullptr)
        return memFullErr;
    // Unlike the title, static text gets a string even when the nib gives none, so its text is an
    // empty string rather than NULL.
    if (spec.kind == kControlKindStaticText && (control->text = makeString(spec.text)) == nullptr)
        return memFullErr;
    if (control->menu) {
        control->menu->menuID = spec.menuID;
        for (const auto& item : spec.items) {
            CFStringRef text = makeString(item.first);
            if (text == nullptr)
                return memFullErr;
            MenuItemIndex index = 0;
            status = AppendMenuItemTextWithCFString(control->menu, text, 0, 0, &index);
            // The menu item holds its own copy, so our reference goes whether or not the append
            // succeeded.
            CFRelease(text);
            if (status != noErr)
                return status;
            // Items are always appended enabled, so a disabled one is switched off afterwards
            // through the number just returned, which counts from 1.
            if (!item.second)
                DisableMenuItem(control->menu, index);
        }
    }
    for (const std::string& tab : spec.tabs) {
        CFStringRef name = tab.empty() ? nullptr : makeString(tab);
        if (!tab.empty() && name == nullptr)
            return memFullErr;
        try {
            // A NULL is pushed for an untitled tab too, which keeps position i in tabNames matched
            // to tab i + 1. Once the push succeeds the control owns the string; if it throws, the
            // string is still ours to release.
            control->tabNames.push_back(name);
        } catch (...) {
            if (name)
                CFRelease(name);
            return memFullErr;
        }
    }
    // Children are built in document order, and hiEmbed adds each as the last child, so the
    // hierarchy keeps the order of the nib.
    for (const HINibControl& child : spec.children) {
        status = buildControl(child, control);
        if (status != noErr)
            return status;
    }
    return noErr;
}

/* Builds a new window named inName with its controls, menus and items.
 * errUnknownNibWindow when the nib describes no such window. */
OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow)
{
    if (outWindow == nullptr)
        return paramErr;
    *outWindow = nullptr;
    if (!hiIsLive(inNibRef, HIKind::Nib) || inName == nullptr)
        return paramErr;
    const std::string* name = cfStringText(inName);
    if (name == nullptr)
        return paramErr;

    const HINibWindow* spec = nullptr;
    // Runs to the end without a break; names are unique within a nib, so at most one window
    // matches. The comparison is exact, including case.
    for (const HINibWindow& window : inNibRef->windows) {
        if (window.name == *name)
            spec = &window;
    }
    if (spec == nullptr)
        return errUnknownNibWindow;

    WindowRef window = nullptr;
    OSStatus status = CreateNewWindow(spec->windowClass, kWindowNoAttributes, &spec->bounds, &window);
    if (status != noErr)
        return status;
    if (!spec->title.empty()) {
        CFStringRef title = makeString(spec->title);
        // A failure here is not returned at once: the status keeps the loop below from building
        // anything and leads to the common clean-up.
        status = title ? SetWindowTitleWithCFString(window, title) : memFullErr;
        if (title)
            CFRelease(title);
    }
    for (size_t i = 0; status == noErr && i < spec->controls.size(); ++i) {
        status = buildControl(spec->controls[i], window->root);
    }
    if (status != noErr) {
        // Takes down the window with every control embedded so far, including one that failed
        // halfway. *outWindow is set only after this point, so the caller sees NULL on any error.
        DisposeWindow(window);
        return status;
    }
    *outWindow = window;
    return noErr;
}
