/* UUIDs: 16-byte identifiers parsed from and written as text, with interned constants. */
#include "CoreFoundation/CFPrivate.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

/* Type ID of UUIDs, registered on first use. */
CFTypeID CFUUIDGetTypeID(void)
{
    static const CFTypeID id = cfRegisterType("CFUUID");
    return id;
}

struct __CFUUID final : CFObject {
    explicit __CFUUID(const CFUUIDBytes& b) : CFObject(CFUUIDGetTypeID()), bytes(b) {}

    /* UUIDs are equal when their bytes are. */
    bool equals(const CFObject* other) const override
    {
        return memcmp(&bytes, &static_cast<const __CFUUID*>(other)->bytes, sizeof bytes) == 0;
    }

    /* FNV-1a over the bytes. */
    CFHashCode hash() const override
    {
        const UInt8* p = &bytes.byte0;
        UInt64 h = 1469598103934665603ULL;
        for (size_t i = 0; i < sizeof bytes; ++i)
            h = (h ^ p[i]) * 1099511628211ULL;
        return (CFHashCode)h;
    }

    /* The canonical upper-case text. */
    std::string describe() const override;

    CFUUIDBytes bytes;
};

/* Canonical upper-case text of 16 bytes. */
static std::string uuidText(const CFUUIDBytes& b)
{
    const UInt8* p = &b.byte0;
    char text[37];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", p[0], p[1],
             p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
    return text;
}

/* A UUID describes itself by its canonical text. */
std::string __CFUUID::describe() const
{
    return uuidText(bytes);
}

/* Value of a hexadecimal digit, or -1. */
static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (either case); false when malformed. */
bool cfParseUUID(const std::string& text, CFUUIDBytes* bytes)
{
    if (bytes == nullptr)
        return false;
    memset(bytes, 0, sizeof *bytes);
    if (text.size() != 36)
        return false;
    UInt8 out[16];
    size_t n = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        int hi = hexValue(text[i]);
        int lo = i + 1 < 36 ? hexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out[n++] = (UInt8)(hi * 16 + lo);
        i += 2;
    }
    memcpy(bytes, out, sizeof out);
    return true;
}

/* The UUID behind ref, or NULL. */
static __CFUUID* asUUID(CFTypeRef ref)
{
    return cfCast<__CFUUID>(ref, CFUUIDGetTypeID());
}

/* New UUID parsed from text; NULL when the text is not a UUID. */
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr)
{
    (void)alloc;
    const std::string* text = cfStringText(uuidStr);
    if (text == nullptr)
        return nullptr;
    CFUUIDBytes bytes;
    if (!cfParseUUID(*text, &bytes))
        return nullptr;
    return cfNew<__CFUUID>(bytes);
}

/* New UUID holding bytes. */
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes)
{
    (void)alloc;
    return cfNew<__CFUUID>(bytes);
}

/* The interned constant for these bytes: created once, never freed, not counted. */
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef alloc, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3,
                                         UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9,
                                         UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14,
                                         UInt8 byte15)
{
    (void)alloc;
    static std::mutex constantsMutex;
    static std::map<std::string, __CFUUID*>* constants = new std::map<std::string, __CFUUID*>;

    CFUUIDBytes b = {byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                     byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
    std::string key(reinterpret_cast<const char*>(&b), sizeof b);
    std::lock_guard<std::mutex> lock(constantsMutex);
    auto found = constants->find(key);
    if (found != constants->end())
        return found->second;
    __CFUUID* u = new __CFUUID(b);
    cfMakeImmortal(u);
    constants->emplace(key, u);
    return u;
}

/* The sixteen bytes of a UUID; all zero for a non-UUID. */
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid)
{
    CFUUIDBytes zero;
    memset(&zero, 0, sizeof zero);
    __CFUUID* u = asUUID(uuid);
    return u ? u->bytes : zero;
}

/* New upper-case string of a UUID; NULL for a non-UUID. */
CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid)
{
    (void)alloc;
    __CFUUID* u = asUUID(uuid);
    if (u == nullptr)
        return nullptr;
    return cfStringCreateUTF8(uuidText(u->bytes));
}
