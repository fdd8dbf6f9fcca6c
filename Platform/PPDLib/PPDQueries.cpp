// Queries of an open compiled PPD: index lookups, key types, headers,
// choices, keywords, titles, the custom page size range, custom options'
// values and the constraint list.  Each call checks its
// context against the set of open ones and its indices against the tables.
#include "PPDLib/PPDLibPrivate.h"

#include <algorithm>
#include <cstring>

namespace
{

// The main key with index mainKey in a live context, or NULL.
const CompiledMainKey* FindMainKey(PPDContext context, Mindex mainKey)
{
    if (!PPDLibIsLiveContext(context) || mainKey < 1 || static_cast<size_t>(mainKey) > context->keys.size())
        return nullptr;
    return &context->keys[static_cast<size_t>(mainKey) - 1];
}

// The user-interface key with index mainKey in a live context, or NULL.
const CompiledMainKey* FindUIKey(PPDContext context, Mindex mainKey)
{
    const CompiledMainKey* key = FindMainKey(context, mainKey);
    return key != nullptr && key->type == kPPDUIKeyType ? key : nullptr;
}

// The title with index title of context, or NULL for 0 or out of range.
const std::string* FindTitle(PPDContext context, Tindex title)
{
    if (title < 1 || static_cast<size_t>(title) > context->translations.size())
        return nullptr;
    return &context->translations[static_cast<size_t>(title) - 1];
}

// The text of a length-prefixed string (NULL gives an empty text).
std::string PascalText(ConstStr255Param text)
{
    if (text == nullptr)
        return std::string();
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The index in sorted (indices ordered by textOf(index)) whose text is text,
// 0 when none is.
template <typename Index, typename TextOf>
Index FindSortedText(const std::vector<Index>& sorted, const std::string& text, TextOf textOf)
{
    auto found = std::lower_bound(sorted.begin(), sorted.end(), text,
                                  [&textOf](Index index, const std::string& wanted) { return textOf(index) < wanted; });
    return found != sorted.end() && textOf(*found) == text ? *found : 0;
}

} // namespace

// Answers the Mindex of a main keyword, 0 when the PPD lacks it.
Mindex PPDLibFindMainIndex(const OpaquePPDContext& context, const std::string& keyword)
{
    return FindSortedText(context.keysByKeyword, keyword, [&context](Mindex index) -> const std::string& {
        return context.keys[static_cast<size_t>(index) - 1].keyword;
    });
}

// Answers the Oindex of a choice keyword, 0 when no key has it.
Oindex PPDLibFindOptionIndex(const OpaquePPDContext& context, const std::string& keyword)
{
    return FindSortedText(context.optionsByKeyword, keyword, [&context](Oindex index) -> const std::string& {
        return context.optionKeywords[static_cast<size_t>(index) - 1];
    });
}

// Sets *position to choice's position among key's choices; false when key
// lacks it.
bool PPDLibFindChoicePosition(const CompiledMainKey& key, Oindex choice, size_t* position)
{
    *position = 0;
    auto found = std::lower_bound(key.choicesByIndex.begin(), key.choicesByIndex.end(), choice,
                                  [&key](UInt16 at, Oindex wanted) { return key.choices[at] < wanted; });
    if (found == key.choicesByIndex.end() || key.choices[*found] != choice)
        return false;
    *position = *found;
    return true;
}

// Answers the Mindex of a main keyword (exact, case-sensitive), 0 when the
// PPD lacks it or the context is not open.
Mindex ppdGetMainIndex(PPDContext context, ConstStr255Param key)
{
    if (!PPDLibIsLiveContext(context) || key == nullptr)
        return 0;
    return PPDLibFindMainIndex(*context, PascalText(key));
}

// Answers the Oindex of a choice keyword (exact, case-sensitive), 0 when no
// key of the PPD has it or the context is not open.
Oindex ppdGetOptionIndex(PPDContext context, ConstStr255Param optionKey)
{
    if (!PPDLibIsLiveContext(context) || optionKey == nullptr)
        return 0;
    return PPDLibFindOptionIndex(*context, PascalText(optionKey));
}

// Answers the key's type (kPPDUIKeyType or kPPDMainKeyType), 0 for a bad
// context or index.
SInt16 ppdGetUIKeyType(PPDContext context, Mindex mainKey)
{
    const CompiledMainKey* key = FindMainKey(context, mainKey);
    return key != nullptr ? key->type : 0;
}

// Answers the number of choices of a user-interface key, 0 for any other key,
// a bad index or a bad context.
SInt16 ppdCountUIOptions(PPDContext context, Mindex mainKey)
{
    const CompiledMainKey* key = FindUIKey(context, mainKey);
    return key != nullptr ? static_cast<SInt16>(key->options.size()) : 0;
}

// Copies the header of a user-interface key; answers 1 when filled, 0 (header
// zeroed) for a bad context, index or a key of another type.
SInt16 ppdGetUIHeader(PPDContext context, Mindex mainKey, xUIHeader* header)
{
    if (header == nullptr)
        return 0;
    memset(header, 0, sizeof(*header));
    const CompiledMainKey* key = FindUIKey(context, mainKey);
    if (key == nullptr)
        return 0;
    *header = key->header;
    return 1;
}

// Copies choice `position` (from 0) of a user-interface key; paramErr (option
// zeroed) for a bad context, key or position.
OSStatus ppdGetIndUIOption(PPDContext context, Mindex mainKey, SInt16 position, xUIOption* option)
{
    if (option == nullptr)
        return paramErr;
    memset(option, 0, sizeof(*option));
    const CompiledMainKey* key = FindUIKey(context, mainKey);
    if (key == nullptr || position < 0 || static_cast<size_t>(position) >= key->options.size())
        return paramErr;
    *option = key->options[static_cast<size_t>(position)];
    return noErr;
}

// Writes the choice keyword with index optionKey (UTF-8) into a 256-byte
// buffer; paramErr (empty string) for a bad context or index.
OSStatus ppdGetOptionString(PPDContext context, Oindex optionKey, StringPtr outString)
{
    if (outString == nullptr)
        return paramErr;
    outString[0] = 0;
    if (!PPDLibIsLiveContext(context) || optionKey < 1 ||
        static_cast<size_t>(optionKey) > context->optionKeywords.size())
        return paramErr;
    PPDLibWritePascal(context->optionKeywords[static_cast<size_t>(optionKey) - 1], outString);
    return noErr;
}

// Writes the title of a main key (script encoding) into a 256-byte buffer;
// empty when the key has none; paramErr (empty string) for a bad context or index.
OSStatus ppdGetMainAlias(PPDContext context, Mindex mainKey, StringPtr outString)
{
    if (outString == nullptr)
        return paramErr;
    outString[0] = 0;
    const CompiledMainKey* key = FindMainKey(context, mainKey);
    if (key == nullptr)
        return paramErr;
    if (const std::string* title = FindTitle(context, key->title))
        PPDLibWritePascal(*title, outString);
    return noErr;
}

// Writes the title of choice optionKey of a main key (script encoding) into
// a 256-byte buffer; empty when it has none; paramErr (empty string) for a
// bad context, a bad key or a choice the key does not have.
OSStatus ppdGetOptionAlias(PPDContext context, Mindex mainKey, Oindex optionKey, StringPtr outString)
{
    if (outString == nullptr)
        return paramErr;
    outString[0] = 0;
    const CompiledMainKey* key = FindMainKey(context, mainKey);
    if (key == nullptr)
        return paramErr;
    size_t position = 0;
    if (!PPDLibFindChoicePosition(*key, optionKey, &position))
        return paramErr;
    if (const std::string* title = FindTitle(context, key->choiceTitles[position]))
        PPDLibWritePascal(*title, outString);
    return noErr;
}

// Answers the encoding of the context's titles, kCFStringEncodingInvalidId
// for a bad context.
CFStringEncoding ppdGetTitleEncoding(PPDContext context)
{
    if (!PPDLibIsLiveContext(context))
        return kCFStringEncodingInvalidId;
    return context->titleEncoding;
}

// Answers whether the context's PPD offers a custom page size, with its range
// in minimum and maximum (width, length; cleared when it offers none or the
// context is not open).
SInt16 ppdGetCustomPageSizeRange(PPDContext context, double minimum[2], double maximum[2])
{
    for (double* pair : {minimum, maximum}) {
        if (pair != nullptr)
            pair[0] = pair[1] = 0;
    }
    if (!PPDLibIsLiveContext(context) || minimum == nullptr || maximum == nullptr || !context->customPageSize)
        return 0;
    for (int i = 0; i < 2; ++i) {
        minimum[i] = context->customMinimum[i];
        maximum[i] = context->customMaximum[i];
    }
    return 1;
}

// Answers how many values mainKey's custom option has, 0 for none or a bad
// context or key.
SInt16 ppdCountCustomParams(PPDContext context, Mindex mainKey)
{
    const CompiledMainKey* key = FindUIKey(context, mainKey);
    return key != nullptr ? static_cast<SInt16>(key->customParams.size()) : 0;
}

// Copies the value at position of mainKey's custom option with its name and
// title; paramErr, everything cleared, for a bad context, key or position.
OSStatus ppdGetIndCustomParam(PPDContext context, Mindex mainKey, SInt16 position, xCustomParam* param, StringPtr name,
                              StringPtr title)
{
    if (param != nullptr)
        *param = xCustomParam();
    for (StringPtr out : {name, title})
        if (out != nullptr)
            out[0] = 0;
    const CompiledMainKey* key = FindUIKey(context, mainKey);
    if (key == nullptr || param == nullptr || position < 0 || static_cast<size_t>(position) >= key->customParams.size())
        return paramErr;
    *param = key->customParams[static_cast<size_t>(position)];
    if (name != nullptr)
        PPDLibWritePascal(key->customNames[static_cast<size_t>(position)], name);
    const std::string* text = FindTitle(context, param->translation);
    if (title != nullptr)
        PPDLibWritePascal(text != nullptr ? *text : key->customNames[static_cast<size_t>(position)], title);
    return noErr;
}

// Answers the handle of the context's constraint list (owned by the context,
// stable until it is closed), NULL for a bad context.
UIConstraintListHandle getUIConstraintListH(PPDContext context)
{
    if (!PPDLibIsLiveContext(context))
        return nullptr;
    return &context->constraintBlock;
}
