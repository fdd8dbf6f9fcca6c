/* Standard alerts, the system beep, and the records of both kept for the
 * driving surface (with the prints, cancels and the event log). */
#include "HIToolbox/HIToolboxPrivate.h"

static CFTypeID dialogTypeID()
{
    static const CFTypeID id = cfRegisterType("Dialog");
    return id;
}

/* A standard alert: its type, texts and button parameters. */
struct OpaqueDialogPtr final : CFObject {
    OpaqueDialogPtr() : CFObject(dialogTypeID()), type(kAlertPlainAlert), title(nullptr), message(nullptr), params{} {}
    ~OpaqueDialogPtr() override
    {
        hiUnregister(this);
        CFStringRef owned[] = {title, message, params.defaultText, params.cancelText, params.otherText};
        for (CFStringRef text : owned) {
            if (text)
                CFRelease(text);
        }
    }

    AlertType type;
    CFStringRef title;
    CFStringRef message;
    AlertStdCFStringAlertParamRec params; /* its button texts copied */
};

/* The process-wide records. */
HIRecords& hiRecords()
{
    static HIRecords records;
    return records;
}

/* An uncounted copy of text for the records (NULL stays NULL). */
static CFStringRef recordCopy(CFStringRef text)
{
    if (text == nullptr)
        return nullptr;
    const std::string* utf8 = cfStringText(text);
    CFStringRef copy = cfStringCreateUTF8(utf8 ? *utf8 : std::string());
    if (copy)
        cfMakeImmortal(cfObject(copy));
    return copy;
}

/* Frees a record copy made by recordCopy. */
static void freeRecordCopy(CFStringRef text)
{
    delete cfObject(text);
}

/* Forgets beeps, alerts, prints and cancels (not the event log). */
void hiResetRecords()
{
    HIRecords& records = hiRecords();
    for (HIAlertRecord& alert : records.alerts) {
        freeRecordCopy(alert.title);
        freeRecordCopy(alert.message);
    }
    records.alerts.clear();
    records.beeps = 0;
    records.prints = 0;
    records.cancels = 0;
}

/* Fills param with the version-1 defaults: one default OK button, no cancel,
 * other or help button, not movable.  paramErr for another version. */
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamPtr param, UInt32 version)
{
    if (param == nullptr || version != kStdCFStringAlertVersionOne)
        return paramErr;
    *param = {};
    param->version = kStdCFStringAlertVersionOne;
    param->movable = false;
    param->helpButton = false;
    param->defaultText = CFSTR("OK");
    param->cancelText = nullptr;
    param->otherText = nullptr;
    param->defaultButton = kAlertStdAlertOKButton;
    param->cancelButton = 0;
    param->position = kWindowDefaultPosition;
    param->flags = 0;
    return noErr;
}

/* Keeps a copy of text in *slot (so later changes to a mutable string do not
 * reach the alert); paramErr for a non-string, memFullErr for a failed copy. */
static OSStatus keepText(CFStringRef text, CFStringRef* slot)
{
    *slot = nullptr;
    if (text == nullptr)
        return noErr;
    if (CFGetTypeID(text) != CFStringGetTypeID())
        return paramErr;
    *slot = CFStringCreateCopy(nullptr, text);
    return *slot ? noErr : memFullErr;
}

/* Makes an alert of alertType with its main text and explanation (both
 * copied); param NULL means the defaults.  paramErr for an unknown type,
 * a missing main text or a text that is not a string. */
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert)
{
    if (outAlert == nullptr)
        return paramErr;
    *outAlert = nullptr;
    if (alertType < kAlertStopAlert || alertType > kAlertPlainAlert || error == nullptr)
        return paramErr;

    AlertStdCFStringAlertParamRec params;
    if (param) {
        params = *param;
    } else {
        GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    }
    OpaqueDialogPtr* dialog = cfNew<OpaqueDialogPtr>();
    if (dialog == nullptr)
        return memFullErr;
    dialog->type = alertType;
    CFStringRef texts[] = {error, explanation, params.defaultText, params.cancelText, params.otherText};
    CFStringRef* slots[] = {&dialog->title, &dialog->message, &dialog->params.defaultText, &dialog->params.cancelText,
                            &dialog->params.otherText};
    dialog->params = params;
    dialog->params.defaultText = dialog->params.cancelText = dialog->params.otherText = nullptr;
    for (size_t i = 0; i < 5; ++i) {
        OSStatus status = keepText(texts[i], slots[i]);
        if (status != noErr) {
            CFRelease(dialog);
            return status;
        }
    }
    hiRegister(dialog, HIKind::Dialog);
    *outAlert = dialog;
    return noErr;
}

/* Sizing is the host's: nothing to do for a live alert. */
OSStatus AutoSizeDialog(DialogRef inDialog)
{
    return hiIsLive(inDialog, HIKind::Dialog) ? noErr : paramErr;
}

/* Records the alert with the driving surface, answers the default button
 * as pressed, and disposes of the alert. */
OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP filterProc, DialogItemIndex* outItemHit)
{
    (void)filterProc;
    if (outItemHit)
        *outItemHit = 0;
    if (!hiIsLive(inAlert, HIKind::Dialog))
        return paramErr;
    HIAlertRecord record = {inAlert->type, recordCopy(inAlert->title), recordCopy(inAlert->message)};
    try {
        hiRecords().alerts.push_back(record);
    } catch (...) {
        freeRecordCopy(record.title);
        freeRecordCopy(record.message);
        return memFullErr;
    }
    if (outItemHit) {
        *outItemHit =
            inAlert->params.defaultButton ? inAlert->params.defaultButton : (DialogItemIndex)kAlertStdAlertOKButton;
    }
    hiUnregister(inAlert);
    CFRelease(inAlert);
    return noErr;
}

/* Sounds the system beep: counted for the driving surface. */
void SysBeep(short duration)
{
    (void)duration;
    ++hiRecords().beeps;
}
