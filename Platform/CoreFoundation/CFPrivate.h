/* CoreFoundation internals shared by the platform's frameworks.
 *
 * Every counted platform object derives from CFObject.  To add an object type
 * in another framework:
 *
 *     static CFTypeID windowTypeID() {             // once per process
 *         static const CFTypeID id = cfRegisterType("HIWindow");
 *         return id;
 *     }
 *     struct OpaqueWindowPtr final : CFObject {
 *         OpaqueWindowPtr() : CFObject(windowTypeID()) {}
 *         ~OpaqueWindowPtr() override { ... release what it owns ... }
 *     };
 *     WindowRef w = cfNew<OpaqueWindowPtr>();      // NULL when allocation fails
 *     ...
 *     CFRelease(w);                                // deletes at count 0
 *
 * An object starts with a retain count of 1 and adds one to the process-wide
 * live object count until it is destroyed.  cfMakeImmortal() turns an object
 * into a constant: retain and release do nothing and it is no longer counted.
 * Override equals()/hash()/describe() when value semantics are wanted;
 * cfCast<T>(ref, typeID) checks the type before a downcast. */
#ifndef PLATFORM_CFPRIVATE_H
#define PLATFORM_CFPRIVATE_H

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

/* Base of every counted platform object. */
struct CFObject {
    explicit CFObject(CFTypeID typeID);
    virtual ~CFObject();
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;

    /* True when other (of the same type ID) has the same value; identity by default. */
    virtual bool equals(const CFObject* other) const;
    /* Hash consistent with equals(); the address by default. */
    virtual CFHashCode hash() const;
    /* Text used by %@ in formats: a string's text, a number's value, else a short tag. */
    virtual std::string describe() const;

    CFTypeID typeID;
    CFIndex retainCount;
    bool immortal;
};

/* Registers a new object type and answers its ID (never 0); name is kept,
 * not copied (a string literal). */
CFTypeID cfRegisterType(const char* name);
/* Name given at registration, or NULL for an unknown ID. */
const char* cfTypeName(CFTypeID typeID);

/* Makes obj a constant: never freed, retain/release ignored, not counted. */
void cfMakeImmortal(CFObject* obj);
/* Objects created and not yet destroyed, constants excluded. */
long cfLiveObjectCount();

/* The object behind ref when it has typeID, else NULL. */
template <class T> inline T* cfCast(CFTypeRef ref, CFTypeID typeID)
{
    if (ref == nullptr)
        return nullptr;
    CFObject* obj = static_cast<CFObject*>(const_cast<void*>(ref));
    return obj->typeID == typeID ? static_cast<T*>(obj) : nullptr;
}

/* The object behind ref, whatever its type (NULL stays NULL). */
inline CFObject* cfObject(CFTypeRef ref)
{
    return static_cast<CFObject*>(const_cast<void*>(ref));
}

/* True when the test hook says the next object creation must fail. */
bool cfAllocationShouldFail();
/* Test hook: after n more successful creations every creation fails; n < 0 turns it off. */
void cfFailAllocationsAfter(long n);

/* Creates an object with new; NULL when allocation fails or the test hook triggers. */
template <class T, class... Args> inline T* cfNew(Args&&... args)
{
    if (cfAllocationShouldFail())
        return nullptr;
    try {
        return new T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}

/* ---- Console (CFConsole.cpp) --------------------------------------------- */

/* Writes a printf-style message, one line, to the console (standard error)
 * and keeps it for the driving surface. */
void cfConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* Forgets the kept console messages. */
void cfResetConsoleMessages();

/* ---- Strings ------------------------------------------------------------ */

struct __CFString final : CFObject {
    explicit __CFString(std::string utf8Text, bool isMutable = false);
    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    std::string describe() const override;

    std::string text; /* valid UTF-8 */
    bool isMutable;
    /* An immutable string's hash once computed (0: not yet); dictionaries
     * hash their keys on every lookup. */
    mutable std::atomic<CFHashCode> cachedHash{0};
};

/* UTF-8 text of a string, or NULL when ref is not a string. */
const std::string* cfStringText(CFStringRef ref);
/* New string holding valid UTF-8 text (not checked); NULL when allocation fails. */
CFStringRef cfStringCreateUTF8(const std::string& utf8);
/* New string from arbitrary bytes in UTF-8; NULL when invalid or allocation fails. */
CFStringRef cfStringCreateFromUTF8Bytes(const char* bytes, size_t length);
/* Description of any object as used by %@; "(null)" for NULL. */
std::string cfDescribe(CFTypeRef ref);

/* ---- Encodings (CFStringEncodings.cpp: the only user of iconv) ---------- */

/* True when bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF). */
bool cfIsValidUTF8(const char* bytes, size_t length);
/* Decodes bytes in encoding into UTF-8; false when invalid or unsupported.
 * external: UTF-16 without an explicit byte order honours a BOM (default big-endian). */
bool cfDecodeToUTF8(const UInt8* bytes, size_t length, CFStringEncoding encoding, bool external, std::string* utf8);
/* Encodes UTF-8 text into encoding; false when a character cannot be shown or unsupported. */
bool cfEncodeFromUTF8(const std::string& utf8, CFStringEncoding encoding, std::string* bytes);
/* True when the encoding can be converted. */
bool cfEncodingAvailable(CFStringEncoding encoding);
/* Number of UTF-16 units of valid UTF-8 text. */
CFIndex cfUTF16Length(const std::string& utf8);
/* UTF-16 units of valid UTF-8 text. */
std::vector<UniChar> cfToUTF16(const std::string& utf8);
/* UTF-8 from host-order UTF-16 units; false on a lone surrogate. */
bool cfFromUTF16(const UniChar* chars, size_t count, std::string* utf8);
/* Unicode code points of valid UTF-8 text. */
std::vector<char32_t> cfToCodePoints(const std::string& utf8);
/* Appends code point cp (valid, non-surrogate) to utf8 as UTF-8. */
void cfAppendUTF8(std::string* utf8, char32_t cp);
/* Simple lower-case mapping of a code point. */
char32_t cfFoldCase(char32_t cp);

/* ---- Collections -------------------------------------------------------- */

/* Copy of a dictionary or array with every container made mutable (deep for nested containers). */
CFTypeRef cfCreateMutableDeepCopy(CFTypeRef ref);

/* ---- Property lists ----------------------------------------------------- */

/* Parses the bytes of a property list (a file's, read with cfReadFile); NULL
 * (with *error set when given) when they are not a property list. */
CFTypeRef cfPropertyListCreateFromBytes(const std::string& bytes, CFOptionFlags mutability, std::string* error);

/* ---- URLs --------------------------------------------------------------- */

/* POSIX path of a file URL, or NULL when ref is not a URL. */
const std::string* cfURLPath(CFURLRef ref);
/* New file URL for path; NULL when allocation fails. */
CFURLRef cfURLCreateWithPath(const std::string& path, bool isDirectory);

/* ---- UUIDs -------------------------------------------------------------- */

/* Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (either case); false when malformed. */
bool cfParseUUID(const std::string& text, CFUUIDBytes* bytes);

#endif
