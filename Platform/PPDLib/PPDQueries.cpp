// Queries of an open compiled PPD: index lookups, key types, headers,
// choices, keywords, titles, the custom page size range and the constraint
// list.  Each call checks its
// context against the set of open ones and its indices against the tables.
#include "PPDLib/PPDLibPrivate.h"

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

} // namespace

// Answers the Mindex of a main keyword (exact, case-sensitive), 0 when the
// PPD lacks it or the context is not open.
Mindex ppdGetMainIndex(PPDContext context, ConstStr255Param key)
{
    if (!PPDLibIsLiveContext(context) || key == nullptr)
        return 0;
    auto found = context->mainIndex.find(PascalText(key));
    return found != context->mainIndex.end() ? found->second : 0;
}

// Answers the Oindex of a choice keyword (exact, case-sensitive), 0 when no
// key of the PPD has it or the context is not open.
Oindex ppdGetOptionIndex(PPDContext context, ConstStr255Param optionKey)
{
    if (!PPDLibIsLiveContext(context) || optionKey == nullptr)
        return 0;
    auto found = context->optionIndex.find(PascalText(optionKey));
    return found != context->optionIndex.end() ? found->second : 0;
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
    auto position = key->positionOfChoice.find(optionKey);
    if (position == key->positionOfChoice.end())
        return paramErr;
    if (const std::string* title = FindTitle(context, key->choiceTitles[position->second]))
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

// Answers the handle of the context's constraint list (owned by the context,
// stable until it is closed), NULL for a bad context.
UIConstraintListHandle getUIConstraintListH(PPDContext context)
{
    if (!PPDLibIsLiveContext(context))
        return nullptr;
    return &context->constraintBlock;
}
