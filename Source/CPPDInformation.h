// The option model: the printer's PPD cut down to the main keys the bundle
// supports, read either from a CUPS ppd_file_t or from a compiled PPD, with
// the constraint tests both paths need.
#ifndef CPPDINFORMATION_H
#define CPPDINFORMATION_H

#include <Carbon/Carbon.h>
#include <PPDLib/PPDLib.h>
#include <cups/ppd.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ChoiceIndex/CupsChoiceIndex.h"
#include <PPDText/PPDCustomValues.h>
#include <PPDText/PPDText.h>

// Current choice of a key on the compiled path and the partner it conflicts with.
typedef struct selection {
    Mindex mIndex;
    Oindex oIndex;
    Mindex invalMIndex;
    Oindex invalOIndex;
    Boolean flagConstraint;
} st_selection;

// One choice of a key.
typedef struct ui_option {
    CFStringRef option_key;    // choice keyword, UTF-8
    CFStringRef option_string; // title, in the model's encoding
    Boolean isConflict;        // ruled out by the installed options
    Oindex oIndex;             // the compiled PPD's index of option_key (compiled path)
} st_UIOption, *pst_UIOption;

// One supported main key.
typedef struct ui_header {
    CFStringRef ui_key;
    CFStringRef ui_string;
    CFStringRef default_option;
    int numOption;
    pst_UIOption option;
    st_selection selection;
    int order;
    int pickConstraint;
    Mindex mIndex; // the compiled PPD's index of ui_key (compiled path)
    // Every choice is ruled out by the installed options: the key takes no
    // part in the constraints (left unmarked, no selection) and its row is
    // shown disabled.
    Boolean noFreeChoice;
    // The key's custom option (its values in order, each with its type,
    // range and title), NULL when it has none; PageSize's custom size is
    // kept apart.  Owned.
    PPDCustomOption* custom;
    // The keyword the choice "Custom" stands for ("Custom.VALUE" or
    // "{NAME=VALUE ...}"), NULL while no value was given.  Owned.
    CFStringRef customKeyword;
} st_UIHeader, *pst_UIHeader;

class CPPDInformation
{
  public:
    CPPDInformation();
    ~CPPDInformation();
    CPPDInformation(const CPPDInformation&) = delete;
    CPPDInformation& operator=(const CPPDInformation&) = delete;

    // Builders: exactly one of them, once.
    OSStatus InitMember_CUPS(ppd_file_t* ppd, CFArrayRef keyInfoArray, PMTicketRef paperInfo);
    OSStatus InitMember_NonCUPS(CFArrayRef keyInfoArray, PMTicketRef printerInfo, PMTicketRef paperInfo);

    // Queries.
    UInt16 GetMatchPPDKeyNum();
    CFStringRef GetKeyAtIndex(int index);
    pst_UIHeader GetUIHeader(CFStringRef key);
    // The records of every model index in order (NULL for a key without one).
    const std::vector<pst_UIHeader>& GetUIHeaders();
    CFStringEncoding GetPPDEncodings();
    CFStringRef CreatePPDTextString(const char* text, const char* keyword);
    SInt32 FindPPDKeyPairsMatch(CFStringRef ui_key, CFStringRef option_key);
    // The PPD paper name the page format carried when the model was built
    // (borrowed), or NULL when it named none.
    CFStringRef GetPageFormatPaper();
    // The page format's paper taken as the PPD's custom page size, as the
    // PageSize keyword "Custom.WIDTHxLENGTH" in points (borrowed), or NULL
    // when it was none.
    CFStringRef GetPageFormatCustomSize();
    // The index of PageSize's choice "Custom" when ui_key is PageSize and
    // option_key a custom size "Custom.WIDTHxLENGTH" (points, or with a unit
    // in, ft, cm, mm, m or pt) that the PPD's custom page size range holds;
    // -1 otherwise.  The size in points goes to *width and *length (0 on -1).
    SInt32 FindCustomPageSizeChoice(CFStringRef ui_key, CFStringRef option_key, double* width, double* length);
    // Makes width x length points the size that PageSize's choice "Custom"
    // stands for.
    void SetCustomPageSize(double width, double length);
    // The index of ui_key's choice "Custom" when option_key gives values
    // the key's custom option takes ("Custom.VALUE" or "{NAME=VALUE ...}",
    // each value of its type and in its range); -1 otherwise, with the
    // reason in *error when given (never a value).
    SInt32 FindCustomValueChoice(CFStringRef ui_key, CFStringRef option_key, std::string* error = NULL);
    // Makes keyword the values that header's choice "Custom" stands for.
    void SetCustomValues(pst_UIHeader header, CFStringRef keyword);
    // The keyword to mark or write for the choice option_key of header: for
    // PageSize's "Custom" the size it stands for, "Custom.WIDTHxLENGTH", when
    // the model holds one, for another key's "Custom" the values given it;
    // else option_key (both borrowed).
    CFStringRef GetChoiceKeywordWithSize(pst_UIHeader header, CFStringRef option_key);

    // Constraint evaluation.
    SInt16 SetSelectionToPPDContext(CFStringRef ui_key, CFStringRef option_key);
    // The same for several keys: records every choice, then evaluates once.
    SInt16 SetSelectionsToPPDContext(const CFStringRef* ui_keys, const CFStringRef* option_keys, int count);
    Boolean IsPPDChoiceConflicted(ppd_file_t* ppd, const char* optionStr, const char* choiceStr);
    Boolean IsPPDChoiceConflicted(CFStringRef ui_key, CFStringRef option_key);
    // The CUPS test for several choices of one option, as calls in order would answer.
    void AreChoicesConflicted(ppd_file_t* ppd, const char* optionStr, const std::vector<std::string>& choices,
                              std::vector<bool>* results);
    Boolean IsPPDConflicted();
    Boolean GetConflictedItem(CFStringRef* key, CFStringRef* option, CFStringRef* invalKey, CFStringRef* invalOption);

    // Marks choices (key and choice keywords, UTF-8, in row order) into a
    // CUPS PPD as a ppdMarkOption per pair would, evaluating once.
    static void MarkChoicesIntoPPD(ppd_file_t* ppd, const std::vector<std::pair<std::string, std::string>>& rows);
    // Takes every mark of the options keys (keywords, UTF-8) out of a CUPS
    // PPD and evaluates its constraints again.
    static void UnmarkOptionsInPPD(ppd_file_t* ppd, const std::vector<std::string>& keys);

    // The compiled PPD's index of main keyword key (compiled path), or 0.
    Mindex GetCompiledKeyIndex(CFStringRef key);

    // Product check; reads no member.
    static Boolean CheckProducts(PMTicketRef printerInfo, CFArrayRef printerInfoArray, CFStringRef* strMatchedModel);

  protected:
    OSStatus GetUIListFromPPD(ppd_file_t* ppd, CFArrayRef keyArray, CFMutableDictionaryRef* cfMutDict,
                              CFMutableArrayRef* retArray);
    void GetCFStringEncodingFromPPD(ppd_file_t* ppd, CFStringEncoding* encoding);
    Boolean IsPPDChoiceConflictedWithInstallableOption(ppd_file_t* ppd, const char* optionStr, const char* choiceStr);
    static std::unordered_set<std::string> ChoicesRuledOutByInstalledOptions(ppd_file_t* ppd);

    OSStatus GetPPDItem(PPDContext ppdContext, CFArrayRef infoDictKey, CFMutableDictionaryRef ppdInfoDict,
                        CFMutableArrayRef keyInfoArray);
    short InitPPDOption(PPDContext ppdContext, Mindex mIndex, pst_UIOption option);

    Boolean ChkUIConstraint(Mindex mainKey, Oindex optionKey, Mindex* invalMainKey, Oindex* invalOptionKey);
    void RecordSelection(CFStringRef ui_key, CFStringRef option_key);
    SInt16 EvaluateSelections();
    void IndexConstraintList();
    SInt16 SetPageSizeSelection(PMTicketRef paperInfoTicket, ppd_file_t* ppd);
    void ReadCustomPageSizeRange(ppd_file_t* ppd);
    bool IsInCustomPageSizeRange(double width, double length);
    bool TakePageAsCustomSize(PMTicketRef pageInfoTicket);
    bool IsCompiledChoiceOfKey(Mindex mIndex, Oindex oIndex);

    void RecordRuledOutChoices(PMTicketRef printerInfo);
    void MarkKeysWithoutFreeChoice();
    void FindRuledOutPartner(Mindex mainKey, Oindex optionKey, CFDictionaryRef installed, Mindex* partnerKey,
                             Oindex* partnerChoice);
    bool IsModelKey(Mindex mainKey);
    bool GetInstalledChoice(CFDictionaryRef installed, Mindex mainKey, Oindex* choice);

    void ReadCupsCustomOption(ppd_file_t* ppd, pst_UIHeader header);
    void ReadCompiledCustomOption(PPDContext ppdContext, pst_UIHeader header);
    std::string TextAsUTF8(CFStringRef text);

    Mindex GetMindex(PPDContext ppdContext, CFStringRef ui_key);
    Oindex GetOindex(PPDContext ppdContext, CFStringRef option_key);
    StringPtr AddPointer(CFStringRef inString, StringPtr caOutput);
    CFStringRef CreateTitleFromPascal(ConstStr255Param title, CFStringRef keyword);

  private:
    // A choice of one of the model's keys that the installed options rule
    // out (compiled path), with the installed option and choice that do;
    // 0 for a partner that could not be told.
    struct RuledOutChoice {
        Mindex mIndex;
        Oindex oIndex;
        Mindex partnerMIndex;
        Oindex partnerOIndex;
    };

    PPDContext m_ppdContext;
    FSSpec m_FSSpec;
    CFStringEncoding m_encoding;
    st_PPDTextSource m_textSource;
    CFMutableArrayRef m_keyInfoArray;
    st_UIHeader m_pageSize;
    CFMutableDictionaryRef m_PPDInfoDict;
    std::vector<RuledOutChoice> m_ruledOut;
    // The same by (key << 16 | choice), the first of each.
    std::unordered_map<UInt32, RuledOutChoice> m_ruledOutIndex;
    // The compiled PPD's indices of the model's keys.
    std::unordered_set<Mindex> m_modelMainKeys;

    // The positions of the compiled constraint list's entries, ordered by
    // their first key and choice and, among equals, in list order (two bytes
    // an entry), and the distinct first pairs (key << 16 | choice) in that
    // order with where each one's positions start: a pair is searched by
    // halves among the pairs.  Built once when the PPD is opened.
    std::vector<SInt16> m_constraintOrder;
    std::vector<UInt32> m_constraintPairs;
    std::vector<UInt16> m_constraintStarts; // one more than the pairs: the end
    // The entries of the compiled constraint list whose first key and
    // choice are one pair: entries[*at] for at in [begin, end), list order.
    struct ConstraintRange {
        const UIConstraint* entries;
        const SInt16* begin;
        const SInt16* end;
    };
    ConstraintRange ConstraintsFrom(Mindex mainKey, Oindex optionKey);
    // The keys' current choices as (key << 16 | choice), sorted, while
    // evaluating (kept between evaluations for its storage).
    std::vector<UInt32> m_currentSelections;
    // The records by model index, gathered on first use (the model does not
    // change once built).
    std::vector<pst_UIHeader> m_headersByIndex;
    // For each, whether its own key string finds it in the dictionary.
    std::vector<bool> m_headerFoundByOwnKey;
    // Records option_key as the current choice of the record selected.
    void RecordSelectionOf(pst_UIHeader selected, CFStringRef option_key);

    CFStringRef m_pageFormatPaper; // owned

    // The PPD's custom page size range in points (width, length), read when
    // the page size is set; offered false when the PPD has no custom size.
    struct CustomPageSizeRange {
        bool offered;
        double minimum[2];
        double maximum[2];
    };
    CustomPageSizeRange m_customRange;
    CFStringRef m_pageFormatCustomSize; // owned: "Custom.WxH" of the page format's paper, or NULL
    CFStringRef m_customPageSize;       // owned: "Custom.WxH" that PageSize's "Custom" stands for, or NULL

    // The CUPS PPD's constraints by option, for the menu test; made for the
    // PPD it is first asked about, again when asked about another one.
    std::unique_ptr<CupsChoiceIndex> m_choiceIndex;
    const CupsChoiceIndex& ChoiceIndexFor(ppd_file_t* ppd);

    // Makes the empty key dictionary and key array a builder fills.
    bool CreateKeyContainers();
};

#endif
