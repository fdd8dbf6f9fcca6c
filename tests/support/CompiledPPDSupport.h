// Helpers for tests that open compiled PPDs: fixture paths, a printer
// information ticket naming a PPD, an open context that closes itself,
// conversions between length-prefixed strings and std::string, and a text of
// everything an open compiled PPD answers.
#ifndef TESTS_SUPPORT_COMPILEDPPDSUPPORT_H
#define TESTS_SUPPORT_COMPILEDPPDSUPPORT_H

#include <ApplicationServices/ApplicationServices.h>
#include <PPDLib/PPDLib.h>

#include <cstring>
#include <sstream>
#include <string>

// Path of a fixture in tests/fixtures/<area>/.
inline std::string FixturePath(const char* area, const char* name)
{
    return std::string(PANE_FIXTURES_DIR) + "/" + area + "/" + name;
}

// Path of a compiled-PPD library fixture, in tests/fixtures/ppdlib/.
inline std::string PPDLibFixture(const char* name)
{
    return FixturePath("ppdlib", name);
}

// A length-prefixed copy of text (at most 255 bytes) in a Str255.
struct PascalString {
    explicit PascalString(const std::string& text)
    {
        size_t length = text.size() < 255 ? text.size() : 255;
        bytes[0] = static_cast<unsigned char>(length);
        memcpy(bytes + 1, text.data(), length);
    }
    operator ConstStr255Param() const
    {
        return bytes;
    }
    Str255 bytes;
};

// The text of a length-prefixed string.
inline std::string FromPascal(ConstStr255Param text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// A new printer information ticket whose PPD path is ppdPath (none when
// empty) and whose installed options are installed (none when NULL).
inline PMTicketRef CreatePrinterInfoTicket(const std::string& ppdPath, CFDictionaryRef installed = nullptr)
{
    PMTicketRef ticket = nullptr;
    if (PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &ticket) != noErr)
        return nullptr;
    if (!ppdPath.empty()) {
        CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, ppdPath.c_str(), kCFStringEncodingUTF8);
        PMTicketSetCFString(ticket, nullptr, kPMPrinterPPDPathKey, path, false);
        CFRelease(path);
    }
    if (installed != nullptr)
        PMTicketSetCFDictionary(ticket, nullptr, kPMInstalledOptionsKey, installed, false);
    return ticket;
}

// Everything the library answers about an open compiled PPD through its
// public calls, a line per choice keyword, key, choice and constraint: two
// openings answer the same exactly when their texts are equal.
inline std::string DescribeCompiledPPD(PPDContext context)
{
    std::ostringstream out;
    Str255 text;
    out << "titles in " << ppdGetTitleEncoding(context) << "\n";
    Oindex optionCount = 0;
    while (ppdGetOptionString(context, static_cast<Oindex>(optionCount + 1), text) == noErr) {
        ++optionCount;
        out << "keyword " << optionCount << " " << FromPascal(text) << "\n";
    }
    for (Mindex m = 1; ppdGetUIKeyType(context, m) != 0; ++m) {
        out << "key " << m << " type " << ppdGetUIKeyType(context, m);
        if (ppdGetMainAlias(context, m, text) == noErr)
            out << " title \"" << FromPascal(text) << "\"";
        xUIHeader header;
        if (ppdGetUIHeader(context, m, &header) != 0)
            out << " header " << header.version << " " << header.mainKeyIndex << " " << header.mainKeyTranslation << " "
                << header.groupKeyIndex << " " << header.queryInvocation << " " << header.defaultOption << " "
                << header.pickConstraint << " " << header.numOptions;
        out << "\n";
        for (SInt16 i = 0; i < ppdCountUIOptions(context, m); ++i) {
            xUIOption option;
            if (ppdGetIndUIOption(context, m, i, &option) == noErr)
                out << "  choice " << option.version << " " << option.optionKeyIndex << " " << option.optionTranslation
                    << " forbidden " << int(option.forbidden) << " chosen " << int(option.chosen) << " order "
                    << option.invocation.order << " " << option.invocation.orderSection << " "
                    << option.invocation.invocationSize << "\n";
        }
        for (Oindex o = 1; o <= optionCount; ++o)
            if (ppdGetOptionAlias(context, m, o, text) == noErr)
                out << "  alias " << o << " \"" << FromPascal(text) << "\"\n";
    }
    UIConstraintListHandle list = getUIConstraintListH(context);
    if (list != nullptr)
        for (SInt16 i = 0; i < (*list)->numConstraints; ++i) {
            const UIConstraint& entry = (*list)->constraint[i];
            out << "constraint " << entry.mainKeyIndex << " " << entry.optionKeyIndex << " " << entry.invalMainKeyIndex
                << " " << entry.invalOptionKeyIndex << "\n";
        }
    return out.str();
}

// A compiled PPD opened from a printer information ticket for ppdPath and
// closed when the object goes.
class OpenCompiledPPD
{
  public:
    // Opens ppdPath from a printer information ticket, naming language
    // (kPMPrinterLanguageKey) when it is not NULL.
    explicit OpenCompiledPPD(const std::string& ppdPath, const char* language = nullptr)
    {
        PMTicketRef ticket = CreatePrinterInfoTicket(ppdPath);
        if (ticket != nullptr && language != nullptr) {
            CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, language, kCFStringEncodingUTF8);
            PMTicketSetCFString(ticket, nullptr, kPMPrinterLanguageKey, name, false);
            CFRelease(name);
        }
        status = ppdOpenCompiledPPDFromTicket(ticket, &context, &spec);
        if (ticket != nullptr)
            PMRelease(ticket);
    }
    ~OpenCompiledPPD()
    {
        if (context != nullptr)
            ppdCloseCompiledPPDFromTicket(context, &spec);
    }
    OpenCompiledPPD(const OpenCompiledPPD&) = delete;
    OpenCompiledPPD& operator=(const OpenCompiledPPD&) = delete;

    // The Mindex of a main keyword.
    Mindex Main(const std::string& key) const
    {
        return ppdGetMainIndex(context, PascalString(key));
    }
    // The Oindex of a choice keyword.
    Oindex Option(const std::string& choice) const
    {
        return ppdGetOptionIndex(context, PascalString(choice));
    }
    // The keyword of an Oindex.
    std::string OptionString(Oindex index) const
    {
        Str255 text;
        ppdGetOptionString(context, index, text);
        return FromPascal(text);
    }

    OSStatus status = noErr;
    PPDContext context = nullptr;
    FSSpec spec = {};
};

#endif
