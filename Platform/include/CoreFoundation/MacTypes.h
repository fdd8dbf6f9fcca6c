/* Basic scalar types shared by every framework of the platform. */
#ifndef PLATFORM_MACTYPES_H
#define PLATFORM_MACTYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef SInt32 OSStatus;
typedef SInt16 OSErr;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef SInt32 Fixed;
typedef long Size;
typedef char* Ptr;
typedef Ptr* Handle;
typedef UInt32 ULONG;
typedef SInt32 HRESULT;
typedef void* LPVOID;
typedef UInt16 UniChar;
typedef UInt8 Style;
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

enum {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    ioErr = -36, /* a file that cannot be opened or read, or that the reading rule refuses */
    fnfErr = -43,
    resNotFound = -192,
    eofErr = -39,
    unimpErr = -4
};

/* Rectangle in 16-bit coordinates: top, left, bottom, right. */
typedef struct Rect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
} Rect;

typedef struct RGBColor {
    UInt16 red;
    UInt16 green;
    UInt16 blue;
} RGBColor;

/* File record (FSSpec): volume, parent directory, length-prefixed name. */
typedef struct FSSpec {
    SInt16 vRefNum;
    SInt32 parID;
    Str63 name;
} FSSpec;

#ifdef __cplusplus
}
#endif

#endif
