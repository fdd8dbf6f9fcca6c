/* The printing system's library of compiled PPDs.
 *
 * ppdOpenCompiledPPDFromTicket reads the PPD file named by the printer
 * information ticket (kPMPrinterPPDPathKey) with libcups and compiles it into
 * the library's tables: main keys numbered by Mindex from 1 (0: missing),
 * choice keywords interned once each by Oindex from 1 (0: unknown), one
 * xUIHeader and xUIOption per user-interface option, and the UIConstraint
 * list with empty-choice constraints expanded into whole pairs.  Strings cross
 * the library as length-prefixed strings of at most 255 bytes: keywords in
 * UTF-8, titles in the system's script encoding (Mac Japanese for region 14,
 * Mac Roman otherwise). */
#ifndef PLATFORM_PPDLIB_H
#define PLATFORM_PPDLIB_H

#include <CoreFoundation/CoreFoundation.h>
#include <PrintCore/PrintCore.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaquePPDContext* PPDContext;
typedef SInt16 Mindex;
typedef SInt16 Oindex;
typedef SInt16 Tindex;
typedef SInt16 Pindex;

enum {
    kPPDUIKeyType = 1,  /* a user-interface option (PickOne, PickMany, Boolean) */
    kPPDMainKeyType = 2 /* another main keyword that carries option keywords */
};

enum {
    kPPDLibNoPPDErr = -9707, /* the ticket names no PPD */
    kPPDLibOpenErr = -9708   /* the PPD cannot be read or compiled */
};

#pragma pack(push, 1)
typedef struct xUIHeader {
    UInt32 version;
    Mindex mainKeyIndex;
    Tindex mainKeyTranslation;
    Mindex groupKeyIndex;
    Pindex queryInvocation;
    Oindex defaultOption;
    SInt16 pickConstraint;
    SInt16 numOptions;
} xUIHeader;

typedef struct InvocationLocator {
    Fixed order;
    SInt16 orderSection;
    SInt16 invocationType;
    UInt32 invocationLoc;
    UInt32 invocationSize;
} InvocationLocator;

typedef struct xUIOption {
    UInt32 version;
    Oindex optionKeyIndex;
    Tindex optionTranslation;
    Boolean forbidden;
    Boolean chosen;
    InvocationLocator invocation;
} xUIOption;

typedef struct UIConstraint {
    Mindex mainKeyIndex;
    Oindex optionKeyIndex;
    Mindex invalMainKeyIndex;
    Oindex invalOptionKeyIndex;
} UIConstraint;

typedef struct UIConstraintList {
    SInt16 numConstraints;
    UIConstraint constraint[1];
} UIConstraintList;
#pragma pack(pop)

typedef UIConstraintList** UIConstraintListHandle;

/* The kinds of a custom option's value, numbered as the PPD's words are in
 * libcups. */
enum {
    kPPDCustomCurve = 0,
    kPPDCustomInt = 1,
    kPPDCustomInvCurve = 2,
    kPPDCustomPasscode = 3,
    kPPDCustomPassword = 4,
    kPPDCustomPoints = 5,
    kPPDCustomReal = 6,
    kPPDCustomString = 7
};

/* One value of a main key's custom option (*ParamCustomKEY NAME/Text: ORDER
 * TYPE MIN MAX): numbers' range in their unit (points for kPPDCustomPoints),
 * text's as its shortest and longest length. */
typedef struct xCustomParam {
    SInt16 order;
    SInt16 type; /* kPPDCustomCurve ... kPPDCustomString */
    double minimum;
    double maximum;
    Tindex translation; /* its title, 0: none */
} xCustomParam;

OSStatus ppdOpenCompiledPPDFromTicket(PMTicketRef printerInfo, PPDContext* context, FSSpec* spec);
OSStatus setInstallableOptions(PPDContext context, PMTicketRef printerInfo);
Mindex ppdGetMainIndex(PPDContext context, ConstStr255Param key);
Oindex ppdGetOptionIndex(PPDContext context, ConstStr255Param optionKey);
SInt16 ppdGetUIKeyType(PPDContext context, Mindex mainKey);
SInt16 ppdCountUIOptions(PPDContext context, Mindex mainKey);
/* Non-zero when header was filled. */
SInt16 ppdGetUIHeader(PPDContext context, Mindex mainKey, xUIHeader* header);
OSStatus ppdGetIndUIOption(PPDContext context, Mindex mainKey, SInt16 position, xUIOption* option);
OSStatus ppdGetOptionString(PPDContext context, Oindex optionKey, StringPtr outString);
OSStatus ppdGetMainAlias(PPDContext context, Mindex mainKey, StringPtr outString);
OSStatus ppdGetOptionAlias(PPDContext context, Mindex mainKey, Oindex optionKey, StringPtr outString);
/* The encoding of every title the two alias calls write: the system's script
 * encoding when it holds all of the PPD's titles, else UTF-8;
 * kCFStringEncodingInvalidId for a context that is not open. */
CFStringEncoding ppdGetTitleEncoding(PPDContext context);
/* The PPD's custom page size range in points, width then length, as libcups
 * reads it (ParamCustomPageSize, MaxMediaWidth, MaxMediaHeight): non-zero with
 * minimum and maximum filled when the PPD offers a custom page size
 * (CustomPageSize True and a PageSize choice "Custom"); 0 with both cleared
 * when it offers none, and for a context that is not open. */
SInt16 ppdGetCustomPageSizeRange(PPDContext context, double minimum[2], double maximum[2]);
/* The number of values of mainKey's custom option (*CustomKEY True with its
 * *ParamCustomKEY lines; the custom page size is not one), 0 when it has
 * none or for a context that is not open. */
SInt16 ppdCountCustomParams(PPDContext context, Mindex mainKey);
/* The value at position (from 0, in the PPD's order) of mainKey's custom
 * option: its record, its name (UTF-8) and its title (in the title
 * encoding, its name when it has none); paramErr for a position out of
 * range or a context that is not open, everything cleared. */
OSStatus ppdGetIndCustomParam(PPDContext context, Mindex mainKey, SInt16 position, xCustomParam* param, StringPtr name,
                              StringPtr title);
UIConstraintListHandle getUIConstraintListH(PPDContext context);
OSStatus ppdCloseCompiledPPDFromTicket(PPDContext context, FSSpec* spec);

#ifdef __cplusplus
}
#endif

#endif
