// The compiled-PPD library fed PPD text: the file is opened from a printer
// information ticket as the pane's compiled path opens it, once with Mac Roman
// and once with Mac Japanese titles, and every table is walked through the
// library's calls. Every index it hands out must lead to an entry.
#include "FuzzSupport.h"

#include "PPDLib/PPDLibPrivate.h"

#include <ApplicationServices/ApplicationServices.h>
#include <PPDLib/PPDLib.h>

#include <cstring>
#include <string>

namespace
{

// A length-prefixed copy of text, cut to 255 bytes.
struct Pascal {
    // The length byte can hold at most 255, which with the text fills a Str255 exactly. "PageSize"
    // is stored as 8 and its eight characters; a text of 300 characters keeps its first 255.
    explicit Pascal(const std::string& text)
    {
        size_t length = text.size() < 255 ? text.size() : 255;
        bytes[0] = static_cast<unsigned char>(length);
        std::memcpy(bytes + 1, text.data(), length);
    }
    Str255 bytes;
};

// A printer information ticket naming the PPD at path.
PMTicketRef TicketFor(const std::string& path)
{
    // The caller owns the returned ticket and has to release it with PMRelease.
    PMTicketRef ticket = nullptr;
    FUZZ_CHECK(PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &ticket) == noErr, "a ticket");
    CFStringRef pathString = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    FUZZ_CHECK(pathString != nullptr, "the scratch path as a string");
    PMTicketSetCFString(ticket, nullptr, kPMPrinterPPDPathKey, pathString, false);
    CFRelease(pathString);
    return ticket;
}

// Walks every main key, choice, title and constraint of an open context.
void WalkContext(PPDContext context)
{
    // Main key and choice indexes count from 1, so index m stands for keys[m - 1] and the highest
    // valid index equals the count.
    Mindex keyCount = static_cast<Mindex>(context->keys.size());
    Oindex optionCount = static_cast<Oindex>(context->optionKeywords.size());
    Str255 text;
    for (Mindex m = 1; m <= keyCount; m++) {
        const std::string& keyword = context->keys[static_cast<size_t>(m) - 1].keyword;
        // Pascal would cut a longer keyword, and the lookup would then ask for a different one.
        if (keyword.size() <= 255) {
            Mindex found = ppdGetMainIndex(context, Pascal(keyword).bytes);
            FUZZ_CHECK(found >= 1 && found <= keyCount, "a main keyword finds its index");
            // Compares keywords rather than found with m, so a lookup may answer with another
            // entry of the same keyword.
            FUZZ_CHECK(context->keys[static_cast<size_t>(found) - 1].keyword == keyword, "the index of that keyword");
        }
        SInt16 type = ppdGetUIKeyType(context, m);
        FUZZ_CHECK(type == kPPDUIKeyType || type == kPPDMainKeyType, "a main key has a type");
        FUZZ_CHECK(ppdGetMainAlias(context, m, text) == noErr, "a main key has a title, maybe empty");
        xUIHeader header;
        SInt16 filled = ppdGetUIHeader(context, m, &header);
        FUZZ_CHECK((filled != 0) == (type == kPPDUIKeyType), "a header exactly for user-interface keys");
        SInt16 count = ppdCountUIOptions(context, m);
        if (filled == 0) {
            FUZZ_CHECK(count == 0, "no choices for other main keys");
            continue;
        }
        FUZZ_CHECK(header.mainKeyIndex == m && header.numOptions == count, "the header describes its key");
        // Zero passes here, whereas the index of a listed choice below must be at least 1.
        FUZZ_CHECK(header.defaultOption >= 0 && header.defaultOption <= optionCount, "a default within the choices");
        // Positions count from 0, unlike the key and choice indexes passed in the same calls.
        for (SInt16 position = 0; position < count; position++) {
            xUIOption option;
            FUZZ_CHECK(ppdGetIndUIOption(context, m, position, &option) == noErr, "every counted choice");
            FUZZ_CHECK(option.optionKeyIndex >= 1 && option.optionKeyIndex <= optionCount, "a choice keyword's index");
            FUZZ_CHECK(ppdGetOptionString(context, option.optionKeyIndex, text) == noErr, "the choice keyword");
            // A text of length 255 may be a longer keyword that was cut, so it is excused from
            // leading back to the same index.
            FUZZ_CHECK(ppdGetOptionIndex(context, text) == option.optionKeyIndex || text[0] == 255,
                       "the keyword finds its index again");
            FUZZ_CHECK(ppdGetOptionAlias(context, m, option.optionKeyIndex, text) == noErr, "the choice's title");
        }
        xUIOption beyond;
        // With three choices, positions 0 to 2 succeeded above and position 3 must be refused. For
        // a key without choices this asks for position 0.
        FUZZ_CHECK(ppdGetIndUIOption(context, m, count, &beyond) == paramErr, "nothing past the last choice");
    }
    UIConstraintListHandle constraints = getUIConstraintListH(context);
    FUZZ_CHECK(constraints != nullptr && *constraints != nullptr, "a constraint list, maybe empty");
    SInt16 constraintCount = (*constraints)->numConstraints;
    FUZZ_CHECK(constraintCount >= 0, "a constraint count");
    for (SInt16 i = 0; i < constraintCount; i++) {
        const UIConstraint& entry = (*constraints)->constraint[i];
        FUZZ_CHECK(entry.mainKeyIndex >= 1 && entry.mainKeyIndex <= keyCount, "the first key of a constraint");
        FUZZ_CHECK(entry.invalMainKeyIndex >= 1 && entry.invalMainKeyIndex <= keyCount, "its second key");
        // The choices of a constraint may be 0, while both of its main keys must be real indexes
        // from 1.
        FUZZ_CHECK(entry.optionKeyIndex >= 0 && entry.optionKeyIndex <= optionCount, "its first choice");
        FUZZ_CHECK(entry.invalOptionKeyIndex >= 0 && entry.invalOptionKeyIndex <= optionCount, "its second choice");
    }
}

} // namespace

// Writes the input to the scratch file, then opens it through one ticket for each region in turn.
// An opened context is walked, given its installable options, walked again and closed. A PPD that
// fails to open is accepted as long as the status is kPPDLibOpenErr and no context came back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // Static, so one file serves every input of the process and is removed when the process exits.
    static ScratchFile ppdFile("compiled.ppd");
    FUZZ_CHECK(ppdFile.Write(bytes, size), "the scratch PPD is written");

    // Made before the ticket and destroyed on return, after the ticket and contexts are released,
    // so an object still alive by then stops the run.
    LiveObjectsBalance balance;
    PMTicketRef printerInfo = TicketFor(ppdFile.Path());
    static const long kRegions[] = {0, 14}; // Mac Roman titles, Mac Japanese titles
    for (long region : kRegions) {
        PDSetRegionCode(region);
        PPDContext context = nullptr;
        FSSpec spec;
        OSStatus status = ppdOpenCompiledPPDFromTicket(printerInfo, &context, &spec);
        FUZZ_CHECK((status == noErr) == (context != nullptr), "a context exactly when the status says so");
        if (context == nullptr) {
            FUZZ_CHECK(status == kPPDLibOpenErr, "a PPD that cannot be compiled is reported as such");
            continue;
        }
        WalkContext(context);
        // The second walk checks that the indexes, choices and constraints still agree once the
        // installable options have been applied to the open context.
        setInstallableOptions(context, printerInfo);
        WalkContext(context);
        FUZZ_CHECK(ppdCloseCompiledPPDFromTicket(context, &spec) == noErr, "the context closes");
    }
    // The region is set apart from any context and would otherwise stay at 14 after this input.
    PDSetRegionCode(0);
    PMRelease(printerInfo);
    FUZZ_CHECK(PDGetOpenCompiledPPDCount() == 0, "no compiled PPD left open");
    return 0;
}
