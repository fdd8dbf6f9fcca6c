/* CoreServices: Gestalt, the Script Manager's variables and Icon Services. */
#ifndef PLATFORM_CORESERVICES_H
#define PLATFORM_CORESERVICES_H

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Gestalt ------------------------------------------------------------ */

enum {
    gestaltSystemVersion = 0x73797376, /* 'sysv': packed version, 10.4.8 is 0x1048 */
    gestaltUndefSelectorErr = -5551
};

/* noErr and the answer for known selectors; gestaltUndefSelectorErr otherwise
 * (response left untouched); paramErr for a NULL response. */
OSErr Gestalt(OSType selector, SInt32* response);

/* ---- Script Manager ----------------------------------------------------- */

enum {
    smRegionCode = 40, /* the system's region code */
    verUS = 0,
    verJapan = 14
};

/* The variable's value; 0 for a selector the platform does not keep. */
long GetScriptManagerVariable(short selector);

/* ---- Icon Services ------------------------------------------------------ */

typedef struct OpaqueIconRef* IconRef;

enum {
    kOnSystemDisk = -32768,
    kSystemIconsCreator = 0x6D616373, /* 'macs' */
    kAlertCautionIcon = 0x63617574,   /* 'caut' */
    kAlertNoteIcon = 0x6E6F7465,      /* 'note' */
    kAlertStopIcon = 0x73746F70,      /* 'stop' */
    noSuchIconErr = -2582
};

/* Hands out a counted reference to a system icon; noSuchIconErr for an
 * unknown creator/type, paramErr for a NULL out-parameter. */
OSErr GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef* theIconRef);
OSErr AcquireIconRef(IconRef theIconRef);
OSErr ReleaseIconRef(IconRef theIconRef);
/* The reference count of an icon (system's own reference excluded). */
OSErr GetIconRefOwners(IconRef theIconRef, UInt16* owners);

#ifdef __cplusplus
}
#endif

#endif
