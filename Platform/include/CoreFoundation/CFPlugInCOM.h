/* The IUnknown convention of plug-in objects. */
#ifndef PLATFORM_CFPLUGINCOM_H
#define PLATFORM_CFPLUGINCOM_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An interface id travels by value as its sixteen bytes, so compare contents, for instance by
   making a CFUUIDRef from them and using CFEqual. */
typedef CFUUIDBytes REFIID;

#define S_OK ((HRESULT)0x00000000)
/* HRESULT is a signed 32-bit type, so codes with the top bit set are negative: 0x80000004 becomes
   -2147483644, and a test for less than zero catches failures. */
#define E_NOINTERFACE ((HRESULT)0x80000004)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)

/* Slot order is a binary contract between plug-in and host, so fields must not move. The last
   member has no semicolon; the place of use supplies it. */
#define IUNKNOWN_C_GUTS                                                                                                \
    void* _reserved;                                                                                                   \
    HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv);                                             \
    ULONG (*AddRef)(void* thisPointer);                                                                                \
    ULONG (*Release)(void* thisPointer)

typedef struct IUnknownVTbl {
    IUNKNOWN_C_GUTS;
} IUnknownVTbl;

/* 00000000-0000-0000-C000-000000000046 */
#define IUnknownUUID                                                                                                   \
    CFUUIDGetConstantUUIDWithBytes(kCFAllocatorSystemDefault, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,    \
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

#ifdef __cplusplus
}
#endif

#endif
