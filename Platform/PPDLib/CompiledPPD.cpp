// Opening and closing compiled PPDs: the PPD file named by the printer
// information ticket is read with libcups (or taken from the record the host
// lent for it) and copied into the library's own tables (main keys, choice
// keywords, titles, constraints); no libcups record outlives the opening.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "PPDLib/PPDLibPrivate.h"

#include "CoreFoundation/CFFiles.h"
#include "CoreFoundation/CFPrivate.h"
#include <PPDText/PPDCustomValues.h>
#include <PPDText/PPDRules.h>
#include <PPDText/PPDText.h>

#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cups/ppd.h>
#include <memory>
#include <numeric>
#include <strings.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace
{

std::unordered_set<PPDContext>& LiveContexts()
{
    static std::unordered_set<PPDContext> contexts;
    return contexts;
}

// The count indices from first on, sorted by less.
template <typename Index, typename Less> std::vector<Index> SortedIndices(size_t count, Index first, Less less)
{
    std::vector<Index> indices(count);
    std::iota(indices.begin(), indices.end(), first);
    std::sort(indices.begin(), indices.end(), less);
    return indices;
}

// Copies one libcups record into a context's tables.  Every Add call keeps
// the indices within 16 bits; once one would not fit, `overflowed` is set and
// the compilation as a whole fails.
class PPDCompiler
{
  public:
    // Titles in titleEncoding, from the translations for language (NULL or
    // "": the PPD's own texts).
    PPDCompiler(OpaquePPDContext& context, CFStringEncoding titleEncoding, const char* language)
        : m_context(context), m_titleEncoding(titleEncoding), m_language(language != nullptr ? language : ""),
          m_textSource()
    {
    }

    // Copies everything the library answers from ppd; false when an index
    // or the constraint count overflowed.
    bool Compile(ppd_file_t* ppd)
    {
        m_ppd = ppd;
        GetPPDTextSource(ppd, &m_textSource);
        AddUserInterfaceOptions(ppd);
        AddAttributeKeys(ppd);
        AddPaperSizeKeys(ppd);
        AddCustomPageSize(ppd);
        AddCustomOptions(ppd);
        AddInstallableGroup(ppd); // before the constraints, which keep those naming it
        AddConstraints(ppd);
        StoreTitles();
        SortIndexes();
        return !m_overflowed;
    }

  private:
    // Interns a choice keyword; answers its Oindex, 0 for an empty keyword.
    Oindex InternOption(const char* keyword)
    {
        if (keyword == nullptr || keyword[0] == '\0')
            return 0;
        std::string text = PPDLibCutUTF8(keyword, kPPDLibMaxString);
        auto found = m_optionIndex.find(text);
        if (found != m_optionIndex.end())
            return found->second;
        if (m_context.optionKeywords.size() >= kPPDLibMaxIndex) {
            m_overflowed = true;
            return 0;
        }
        m_context.optionKeywords.push_back(text);
        Oindex index = static_cast<Oindex>(m_context.optionKeywords.size());
        m_optionIndex.emplace(std::move(text), index);
        return index;
    }

    // Notes a title, read from the PPD's text as the pane reads it, or the
    // keyword when the text is empty or cannot be decoded; answers its
    // Tindex, 0 for none.  StoreTitles writes them once all are known.
    Tindex AddTitle(const char* text, const char* keyword)
    {
        return AddTitleText(TextAsUTF8(text), keyword);
    }

    // Notes the title of an option (choice NULL) or of one of its choices in
    // the compiler's language, as AddTitle does.
    Tindex AddTranslatedTitle(const char* text, const char* option, const char* choice)
    {
        CFStringRef string =
            CreateStringFromPPDTranslation(m_ppd, &m_textSource, m_language.c_str(), option, choice, text);
        return AddTitleText(StringAsUTF8(string), choice != nullptr ? choice : option);
    }

    // Notes a title already read (keyword when it is empty); answers its
    // Tindex, 0 for none.
    Tindex AddTitleText(std::string title, const char* keyword)
    {
        if (title.empty() && keyword != nullptr)
            title = keyword;
        if (title.empty())
            return 0;
        auto found = m_titleIndex.find(title);
        if (found != m_titleIndex.end())
            return found->second;
        if (m_titleTexts.size() >= kPPDLibMaxIndex) {
            m_overflowed = true;
            return 0;
        }
        m_titleTexts.push_back(title);
        Tindex index = static_cast<Tindex>(m_titleTexts.size());
        m_titleIndex.emplace(title, index);
        return index;
    }

    // The UTF-8 text of a PPD text as the pane reads it; empty when it
    // cannot be decoded.
    std::string TextAsUTF8(const char* text) const
    {
        return StringAsUTF8(CreateStringFromPPDText(&m_textSource, text));
    }

    // The UTF-8 text of a new string, released here; empty for NULL or a
    // string that cannot be written.
    static std::string StringAsUTF8(CFStringRef string)
    {
        if (string == nullptr)
            return std::string();
        CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
        std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 1), '\0');
        bool ok = CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8) != 0;
        CFRelease(string);
        return ok ? std::string(buffer.data()) : std::string();
    }

    // Writes every title in the script encoding, or all of them in UTF-8
    // when the script lacks a character of one, so that no title is lost.
    void StoreTitles()
    {
        PPDLibTitleConverter converter(m_titleEncoding);
        std::vector<std::string> converted;
        bool lossless = true;
        for (const std::string& title : m_titleTexts) {
            bool fits = true;
            converted.push_back(converter.Convert(title, kPPDLibMaxString, &fits));
            if (!fits) {
                lossless = false;
                break;
            }
        }
        if (lossless) {
            m_context.titleEncoding = m_titleEncoding;
            m_context.translations = std::move(converted);
            return;
        }
        m_context.titleEncoding = kCFStringEncodingUTF8;
        m_context.translations.clear();
        for (const std::string& title : m_titleTexts)
            m_context.translations.push_back(PPDLibCutUTF8(title, kPPDLibMaxString));
    }

    // Answers the main key named keyword, adding it with type when it is new
    // (an existing key keeps its type); NULL when no index is left.
    CompiledMainKey* MainKey(const char* keyword, SInt16 type)
    {
        std::string text = PPDLibCutUTF8(keyword, kPPDLibMaxString);
        auto found = m_mainIndex.find(text);
        if (found != m_mainIndex.end())
            return &m_context.keys[static_cast<size_t>(found->second) - 1];
        if (m_context.keys.size() >= kPPDLibMaxIndex) {
            m_overflowed = true;
            return nullptr;
        }
        m_context.keys.emplace_back();
        CompiledMainKey& key = m_context.keys.back();
        key.keyword = text;
        key.type = type;
        m_mainIndex.emplace(std::move(text), static_cast<Mindex>(m_context.keys.size()));
        return &key;
    }

    // The key of (key, choice) in m_choices.
    UInt32 ChoiceKey(const CompiledMainKey& key, Oindex choice) const
    {
        return static_cast<UInt32>(&key - m_context.keys.data()) << 16 | static_cast<UInt16>(choice);
    }

    // True when key has choice.
    bool HasChoice(const CompiledMainKey& key, Oindex choice) const
    {
        return m_choices.count(ChoiceKey(key, choice)) != 0;
    }

    // Adds choice (with its title) to key unless key already has it.
    void AddChoice(CompiledMainKey& key, Oindex choice, Tindex title)
    {
        if (!m_choices.insert(ChoiceKey(key, choice)).second)
            return;
        key.choices.push_back(choice);
        key.choiceTitles.push_back(title);
    }

    // Adds one user-interface option as a type-1 key with its header and
    // one xUIOption per choice.
    void AddOption(const ppd_option_t& option, Mindex group)
    {
        if (option.keyword[0] == '\0')
            return;
        CompiledMainKey* key = MainKey(option.keyword, kPPDUIKeyType);
        if (key == nullptr || key->type != kPPDUIKeyType || !key->options.empty())
            return;
        Mindex index = static_cast<Mindex>(key - m_context.keys.data() + 1);
        key->title = AddTranslatedTitle(option.text, option.keyword, nullptr);

        xUIHeader& header = key->header;
        header.version = 1;
        header.mainKeyIndex = index;
        header.mainKeyTranslation = key->title;
        header.groupKeyIndex = group;
        header.queryInvocation = 0;
        header.defaultOption = InternOption(option.defchoice);
        header.pickConstraint = static_cast<SInt16>(option.ui);

        double order = static_cast<double>(option.order) * 65536.0;
        if (order > INT32_MAX)
            order = INT32_MAX;
        if (order < INT32_MIN)
            order = INT32_MIN;
        for (int i = 0; i < option.num_choices; ++i) {
            const ppd_choice_t& choice = option.choices[i];
            Oindex choiceIndex = InternOption(choice.choice);
            if (choiceIndex == 0 || HasChoice(*key, choiceIndex))
                continue;
            Tindex title = CustomChoiceTitle(option, choice);
            AddChoice(*key, choiceIndex, title);

            xUIOption record = {};
            record.version = 1;
            record.optionKeyIndex = choiceIndex;
            record.optionTranslation = title;
            record.forbidden = false;
            record.chosen = choiceIndex == header.defaultOption;
            record.invocation.order = static_cast<Fixed>(order);
            record.invocation.orderSection = static_cast<SInt16>(option.section);
            record.invocation.invocationType = 0;
            record.invocation.invocationLoc = 0;
            record.invocation.invocationSize = choice.code != nullptr ? static_cast<UInt32>(strlen(choice.code)) : 0;
            key->options.push_back(record);
        }
        header.numOptions = static_cast<SInt16>(key->options.size());
    }

    // Adds every user-interface option of every group and subgroup, in
    // file order; groupKeyIndex is the top-level group's position from 1.
    void AddUserInterfaceOptions(ppd_file_t* ppd)
    {
        for (int g = 0; g < ppd->num_groups && g < static_cast<int>(kPPDLibMaxIndex); ++g) {
            const ppd_group_t& group = ppd->groups[g];
            Mindex groupIndex = static_cast<Mindex>(g + 1);
            for (int o = 0; o < group.num_options; ++o)
                AddOption(group.options[o], groupIndex);
            for (int s = 0; s < group.num_subgroups; ++s)
                for (int o = 0; o < group.subgroups[s].num_options; ++o)
                    AddOption(group.subgroups[s].options[o], groupIndex);
        }
    }

    // Adds the other main keywords that carry option keywords, each once,
    // as type-2 keys whose choices are the option keywords in file order.
    void AddAttributeKeys(ppd_file_t* ppd)
    {
        for (int i = 0; i < ppd->num_attrs; ++i) {
            const ppd_attr_t* attr = ppd->attrs[i];
            if (attr == nullptr || attr->name[0] == '\0' || attr->spec[0] == '\0')
                continue;
            CompiledMainKey* key = MainKey(attr->name, kPPDMainKeyType);
            if (key == nullptr || key->type != kPPDMainKeyType)
                continue;
            Oindex choice = InternOption(attr->spec);
            if (choice != 0)
                AddChoice(*key, choice, AddTitle(attr->text, nullptr));
        }
    }

    // libcups keeps PaperDimension and ImageableArea in its size list rather
    // than in its attributes: adds them as type-2 keys from there.
    void AddPaperSizeKeys(ppd_file_t* ppd)
    {
        for (int i = 0; i < ppd->num_sizes; ++i) {
            const ppd_size_t& size = ppd->sizes[i];
            if (size.name[0] == '\0' || strcmp(size.name, "Custom") == 0)
                continue;
            Oindex choice = InternOption(size.name);
            if (choice == 0)
                continue;
            if (size.width > 0 && size.length > 0) {
                CompiledMainKey* key = MainKey("PaperDimension", kPPDMainKeyType);
                if (key != nullptr && key->type == kPPDMainKeyType)
                    AddChoice(*key, choice, 0);
            }
            if (size.right > 0 && size.top > 0) {
                CompiledMainKey* key = MainKey("ImageableArea", kPPDMainKeyType);
                if (key != nullptr && key->type == kPPDMainKeyType)
                    AddChoice(*key, choice, 0);
            }
        }
    }

    // Records the custom page size's range when the PPD offers one: libcups
    // reads CustomPageSize True into variable_sizes and a PageSize choice
    // "Custom", and the range into custom_min and custom_max.
    void AddCustomPageSize(ppd_file_t* ppd)
    {
        ppd_option_t* pageSize = ppdFindOption(ppd, "PageSize");
        if (!ppd->variable_sizes || pageSize == nullptr || ppdFindChoice(pageSize, "Custom") == nullptr)
            return;
        m_context.customPageSize = true;
        for (int i = 0; i < 2; ++i) {
            m_context.customMinimum[i] = ppd->custom_min[i];
            m_context.customMaximum[i] = ppd->custom_max[i];
        }
    }

    // The title of a choice; a custom option's choice "Custom" takes its
    // translation from "ll.CustomKEY True", where the PPD gives it.
    Tindex CustomChoiceTitle(const ppd_option_t& option, const ppd_choice_t& choice)
    {
        if (strcmp(choice.choice, "Custom") != 0 || strcmp(option.keyword, "PageSize") == 0 ||
            ppdFindCustomOption(m_ppd, option.keyword) == nullptr)
            return AddTranslatedTitle(choice.text, option.keyword, choice.choice);
        std::string keyword = std::string("Custom") + option.keyword;
        return AddTranslatedTitle(choice.text, keyword.c_str(), "True");
    }

    // Records each user-interface key's custom option (the page size's
    // apart): its values in order, each with its name, type, range and
    // title ("ll.ParamCustomKEY NAME" in the compiler's language).
    void AddCustomOptions(ppd_file_t* ppd)
    {
        for (CompiledMainKey& key : m_context.keys) {
            PPDCustomOption custom;
            if (key.type != kPPDUIKeyType || key.keyword == "PageSize" ||
                !ReadPPDCustomOption(ppd, key.keyword.c_str(), &custom) || custom.params.size() > kPPDLibMaxIndex)
                continue;
            std::string paramKeyword = "ParamCustom" + key.keyword;
            for (const PPDCustomParam& param : custom.params) {
                xCustomParam record = {};
                record.order = static_cast<SInt16>(std::clamp(param.order, -32768, 32767));
                record.type = static_cast<SInt16>(param.type);
                record.minimum = param.minimum;
                record.maximum = param.maximum;
                record.translation = AddTitleText(StringAsUTF8(CreateStringFromPPDTranslation(
                                                      m_ppd, &m_textSource, m_language.c_str(), paramKeyword.c_str(),
                                                      param.name.c_str(), param.text.c_str())),
                                                  param.name.c_str());
                key.customParams.push_back(record);
                key.customNames.push_back(PPDLibCutUTF8(param.name, kPPDLibMaxString));
            }
        }
    }

    // Records the options of the top-level group named exactly
    // "InstallableOptions" (not its subgroups) with their defaults.
    void AddInstallableGroup(ppd_file_t* ppd)
    {
        const ppd_group_t* group = FindPPDInstallableGroup(ppd);
        for (int o = 0; group != NULL && o < group->num_options; ++o)
            m_context.installableOptions.push_back({group->options[o].keyword, group->options[o].defchoice});
    }

    // Fills side with the choices that one side of a UIConstraint stands for:
    // the named choice, or for an empty choice every choice of the key except
    // None, False and Off.  Empty when the key lacks the named choice.
    void ConstraintSide(const CompiledMainKey& key, const char* choice, std::vector<Oindex>* side) const
    {
        side->clear();
        if (choice[0] != '\0') {
            auto found = m_optionIndex.find(choice);
            if (found != m_optionIndex.end() && HasChoice(key, found->second))
                side->push_back(found->second);
            return;
        }
        for (Oindex candidate : key.choices)
            if (!PPDLibIsOffChoice(m_context.optionKeywords[static_cast<size_t>(candidate) - 1]))
                side->push_back(candidate);
    }

    // The index of a main key by keyword, 0 when the PPD has none; the last
    // keyword asked about is remembered, as constraints come grouped by key.
    struct LastMainKey {
        bool known = false;
        std::string keyword;
        Mindex index = 0;
    };
    Mindex FindMainKey(const char* keyword, LastMainKey* last) const
    {
        if (last->known && last->keyword == keyword)
            return last->index;
        auto found = m_mainIndex.find(keyword);
        last->known = true;
        last->keyword = keyword;
        last->index = found != m_mainIndex.end() ? found->second : 0;
        return last->index;
    }

    // Copies, as stated, the UIConstraints that name an installable option
    // (the only ones the installed-options rule reads), and builds the
    // constraint list of whole pairs: empty choices expanded, unknown keys or
    // choices dropped.
    void AddConstraints(ppd_file_t* ppd)
    {
        std::unordered_set<std::string> installable;
        for (const InstallableOption& option : m_context.installableOptions)
            installable.insert(option.keyword);
        std::vector<UIConstraint> entries;
        entries.reserve(static_cast<size_t>(std::max(ppd->num_consts, 0)));
        LastMainKey last1, last2;
        std::vector<Oindex> choices1, choices2;
        for (int i = 0; i < ppd->num_consts; ++i) {
            const ppd_const_t& constraint = ppd->consts[i];
            if (installable.count(constraint.option1) != 0 || installable.count(constraint.option2) != 0)
                m_context.rawConstraints.push_back(
                    {constraint.option1, constraint.choice1, constraint.option2, constraint.choice2});

            Mindex first = FindMainKey(constraint.option1, &last1);
            Mindex second = FindMainKey(constraint.option2, &last2);
            if (first == 0 || second == 0)
                continue;
            const CompiledMainKey& key1 = m_context.keys[static_cast<size_t>(first) - 1];
            const CompiledMainKey& key2 = m_context.keys[static_cast<size_t>(second) - 1];
            ConstraintSide(key1, constraint.choice1, &choices1);
            ConstraintSide(key2, constraint.choice2, &choices2);
            if (entries.size() + choices1.size() * choices2.size() > kPPDLibMaxIndex) {
                m_overflowed = true;
                return;
            }
            for (Oindex choice1 : choices1)
                for (Oindex choice2 : choices2)
                    entries.push_back({first, choice1, second, choice2});
        }

        size_t offset = offsetof(UIConstraintList, constraint);
        size_t bytes = offset + sizeof(UIConstraint) * (entries.empty() ? 1 : entries.size());
        void* block = calloc(1, bytes);
        if (block == nullptr) {
            m_overflowed = true;
            return;
        }
        m_context.constraintBlock = static_cast<UIConstraintList*>(block);
        m_context.constraintBlock->numConstraints = static_cast<SInt16>(entries.size());
        if (!entries.empty())
            memcpy(static_cast<char*>(block) + offset, entries.data(), sizeof(UIConstraint) * entries.size());
    }

    // Sorts the indices that the context's lookups search (its keys and
    // choice keywords by keyword, each key's choices by Oindex), and gives
    // back what its tables hold in reserve.
    void SortIndexes()
    {
        const OpaquePPDContext& context = m_context;
        m_context.keysByKeyword = SortedIndices(context.keys.size(), Mindex(1), [&context](Mindex a, Mindex b) {
            return context.keys[static_cast<size_t>(a) - 1].keyword < context.keys[static_cast<size_t>(b) - 1].keyword;
        });
        m_context.optionsByKeyword =
            SortedIndices(context.optionKeywords.size(), Oindex(1), [&context](Oindex a, Oindex b) {
                return context.optionKeywords[static_cast<size_t>(a) - 1] <
                       context.optionKeywords[static_cast<size_t>(b) - 1];
            });
        for (CompiledMainKey& key : m_context.keys) {
            key.choicesByIndex = SortedIndices(key.choices.size(), UInt16(0),
                                               [&key](UInt16 a, UInt16 b) { return key.choices[a] < key.choices[b]; });
            key.options.shrink_to_fit();
            key.choices.shrink_to_fit();
            key.choiceTitles.shrink_to_fit();
        }
        m_context.keys.shrink_to_fit();
        m_context.optionKeywords.shrink_to_fit();
        m_context.rawConstraints.shrink_to_fit();
    }

    OpaquePPDContext& m_context;
    CFStringEncoding m_titleEncoding;
    std::string m_language; // "ll" or "ll_CC"; "" for the PPD's own texts
    ppd_file_t* m_ppd = nullptr;
    st_PPDTextSource m_textSource;
    std::vector<std::string> m_titleTexts; // UTF-8, by Tindex - 1
    std::unordered_map<std::string, Tindex> m_titleIndex;
    // While compiling: the keys and choice keywords by keyword, and each
    // key's choices (ChoiceKey); SortIndexes leaves the context its own.
    std::unordered_map<std::string, Mindex> m_mainIndex;
    std::unordered_map<std::string, Oindex> m_optionIndex;
    std::unordered_set<UInt32> m_choices;
    bool m_overflowed = false;
};

// Fills spec for the file at path: volume -1, the file name as a
// length-prefixed string of at most 63 bytes.
void FillFileSpec(const char* path, FSSpec* spec)
{
    memset(spec, 0, sizeof(*spec));
    spec->vRefNum = -1;
    spec->parID = 0;
    const char* slash = strrchr(path, '/');
    std::string name = PPDLibCutUTF8(slash != nullptr ? slash + 1 : path, sizeof(spec->name) - 1);
    spec->name[0] = static_cast<unsigned char>(name.size());
    memcpy(spec->name + 1, name.data(), name.size());
}

} // namespace

// True for the choices that an empty choice of a UIConstraint leaves out:
// None, Off and False, compared without case as libcups does.
bool PPDLibIsOffChoice(const std::string& keyword)
{
    return strcasecmp(keyword.c_str(), "None") == 0 || strcasecmp(keyword.c_str(), "Off") == 0 ||
           strcasecmp(keyword.c_str(), "False") == 0;
}

// Adds context to the set of open contexts.
void PPDLibRegisterContext(PPDContext context)
{
    LiveContexts().insert(context);
}

// Removes context from the set of open contexts; true when it was there.
bool PPDLibForgetContext(PPDContext context)
{
    return LiveContexts().erase(context) != 0;
}

// True for a context opened and not yet closed.
bool PPDLibIsLiveContext(PPDContext context)
{
    return context != nullptr && LiveContexts().count(context) != 0;
}

// Answers the number of open contexts.
long PPDLibOpenContextCount(void)
{
    return static_cast<long>(LiveContexts().size());
}

// Frees a context's tables; it must no longer be registered.
void PPDLibDisposeContext(PPDContext context)
{
    if (context == nullptr)
        return;
    free(context->constraintBlock);
    delete context;
}

// Parses the PPD at path with libcups from a descriptor opened under the
// platform's reading rule, so that a pipe or a device is refused before it
// could block or run on.  The record, or NULL (the reason logged).
static ppd_file_t* OpenPPDUnderFileRule(const char* path)
{
    int descriptor = -1;
    std::string reason;
    if (cfOpenFile(path, kPDFilePPD, &descriptor, &reason) != noErr) {
        cfConsoleLog("ppdOpenCompiledPPDFromTicket: %s", reason.c_str());
        return nullptr;
    }
    cups_file_t* file = cupsFileOpenFd(descriptor, "r");
    if (file == nullptr) {
        close(descriptor);
        return nullptr;
    }
    ppd_file_t* ppd = ppdOpen2(file);
    cupsFileClose(file);
    return ppd;
}

// Compiles the PPD at path into a new context, with titles in
// titleEncoding: from the record the host lent for the file as it is now,
// else from a libcups parse of its own.  Answers noErr, or kPPDLibOpenErr
// (nothing built) when the file cannot be read or its tables overflow, or
// memFullErr (nothing built) when memory runs out.
OSStatus PPDLibCompileFile(const char* path, CFStringEncoding titleEncoding, const char* language, PPDContext* context)
{
    if (context == nullptr)
        return paramErr;
    *context = nullptr;
    if (path == nullptr || path[0] == '\0')
        return kPPDLibOpenErr;

    // A record the host lent for the file as it is now is compiled in place
    // of a parse of its own; it stays the host's: compiling only reads what
    // the parse gave (never the marks) and leaves it open.
    PPDFileIdentity identity;
    ppd_file_t* lent = PPDLibIdentifyFile(path, &identity) ? PPDLibFindLentRecord(identity) : nullptr;
    ppd_file_t* ppd = lent != nullptr ? lent : OpenPPDUnderFileRule(path);
    if (ppd == nullptr)
        return kPPDLibOpenErr;

    // Memory that runs out while compiling fails the open, the parse closed.
    std::unique_ptr<OpaquePPDContext> compiled;
    bool compiledWell = false, memoryRanOut = false;
    try {
        compiled.reset(new OpaquePPDContext);
        compiledWell = PPDCompiler(*compiled, titleEncoding, language).Compile(ppd);
    } catch (const std::bad_alloc&) {
        memoryRanOut = true;
    }
    if (lent == nullptr)
        ppdClose(ppd);
    if (!compiledWell) {
        if (compiled != nullptr)
            free(compiled->constraintBlock);
        return memoryRanOut ? static_cast<OSStatus>(memFullErr) : static_cast<OSStatus>(kPPDLibOpenErr);
    }
    FillFileSpec(path, &compiled->spec);
    *context = compiled.release();
    return noErr;
}

// Opens the PPD named by the printer information ticket's kPMPrinterPPDPathKey.
// Answers noErr with a new context and its file spec; paramErr for a NULL or
// non-ticket printerInfo or NULL context; kPPDLibNoPPDErr when the ticket
// names no PPD; kPPDLibOpenErr when the file cannot be read or compiled.
OSStatus ppdOpenCompiledPPDFromTicket(PMTicketRef printerInfo, PPDContext* context, FSSpec* spec)
{
    if (context != nullptr)
        *context = nullptr;
    if (spec != nullptr)
        memset(spec, 0, sizeof(*spec));
    if (printerInfo == nullptr || context == nullptr)
        return paramErr;

    CFStringRef path = nullptr;
    OSStatus status = PMTicketGetCFString(printerInfo, 0, 0, kPMPrinterPPDPathKey, &path);
    if (status == kPMInvalidTicket)
        return paramErr;
    if (status != noErr || path == nullptr)
        return kPPDLibNoPPDErr;
    char pathBytes[PATH_MAX];
    if (!CFStringGetCString(path, pathBytes, sizeof(pathBytes), kCFStringEncodingUTF8) || pathBytes[0] == '\0')
        return kPPDLibOpenErr;

    CFStringEncoding titleEncoding =
        GetScriptManagerVariable(smRegionCode) == verJapan ? kCFStringEncodingMacJapanese : kCFStringEncodingMacRoman;
    // Titles in the user's language when the ticket names one; a name the
    // text rule does not take as a language gives the PPD's own texts.
    CFStringRef language = nullptr;
    char languageBytes[kPPDLanguageNameSize] = "";
    if (PMTicketGetCFString(printerInfo, 0, 0, kPMPrinterLanguageKey, &language) != noErr || language == nullptr ||
        !CFStringGetCString(language, languageBytes, sizeof(languageBytes), kCFStringEncodingUTF8))
        languageBytes[0] = '\0';
    PPDContext opened = nullptr;
    status = PPDLibCompileFile(pathBytes, titleEncoding, languageBytes, &opened);
    if (status != noErr)
        return status;
    PPDLibRegisterContext(opened);
    *context = opened;
    if (spec != nullptr)
        *spec = opened->spec;
    return noErr;
}

// Closes a context opened by ppdOpenCompiledPPDFromTicket and frees all it
// holds; paramErr for a NULL, closed or unknown context.
OSStatus ppdCloseCompiledPPDFromTicket(PPDContext context, FSSpec* spec)
{
    (void)spec;
    if (!PPDLibForgetContext(context))
        return paramErr;
    PPDLibDisposeContext(context);
    return noErr;
}
