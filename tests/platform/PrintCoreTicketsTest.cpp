// Print sessions and tickets: typed getters and their statuses, nested
// tickets, the PPD dictionary, and tickets carried in numbers.
#include <ApplicationServices/ApplicationServices.h>
#include <PlatformDriving/PlatformDriving.h>

#include <cstdint>
#include <gtest/gtest.h>

namespace
{

// Counts live objects at the start and checks that a test leaves none behind.
class TicketTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_liveAtStart = PDGetLiveObjectCount();
    }
    // A test has to release its objects before its body ends, because the count is compared here.
    // An ASSERT that stops a test halfway skips its releases, so this check may then fail as well,
    // as a consequence of the first failure.
    void TearDown() override
    {
        EXPECT_EQ(m_liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }

  private:
    long m_liveAtStart = 0;
};

// Names the typed getter a table row calls, so one loop can drive four functions whose
// out-parameters have different types.
enum class Getter { Boolean, String, Array, Dictionary };

// Calls one typed getter and answers its status; *gotValue tells whether it
// handed out a value (a non-NULL reference or a true flag).
OSStatus CallGetter(Getter getter, PMTicketRef ticket, CFStringRef key, bool* gotValue)
{
    OSStatus status = noErr;
    switch (getter) {
    case Getter::Boolean: {
        // The flag starts out true, so a getter that fails without writing to it would be reported
        // as having given a value. For the same reason a stored false cannot be told from a
        // failure here, and the rows that succeed need a stored true.
        Boolean flag = true;
        status = PMTicketGetBoolean(ticket, 0, 0, key, &flag);
        *gotValue = flag != 0;
        break;
    }
    case Getter::String: {
        CFStringRef value = CFSTR("stale");
        status = PMTicketGetCFString(ticket, 0, 0, key, &value);
        *gotValue = value != nullptr;
        break;
    }
    case Getter::Array: {
        // The string stands in for an array only as a non-NULL pointer. It is compared with
        // nullptr and never used as an array, so its real type does no harm.
        CFArrayRef value = reinterpret_cast<CFArrayRef>(CFSTR("stale"));
        status = PMTicketGetCFArray(ticket, 0, 0, key, &value);
        *gotValue = value != nullptr;
        break;
    }
    case Getter::Dictionary: {
        CFDictionaryRef value = reinterpret_cast<CFDictionaryRef>(CFSTR("stale"));
        status = PMTicketGetCFDictionary(ticket, 0, 0, key, &value);
        *gotValue = value != nullptr;
        break;
    }
    }
    return status;
}

TEST_F(TicketTest, GettersAnswerByKeyAndValueType)
{
    PMTicketRef ticket = nullptr;
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrinterInfoTicketType, &ticket));
    CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks);
    CFDictionaryRef dictionary = CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0,
                                                    &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // The value must be true, since CallGetter reports a false flag as no value. The four keys
    // hold one value of each type, which lets the table ask for a key with the wrong getter.
    ASSERT_EQ(noErr, PMTicketSetBoolean(ticket, nullptr, CFSTR("flag"), true, false));
    ASSERT_EQ(noErr, PMTicketSetCFString(ticket, nullptr, CFSTR("name"), CFSTR("Velqo LP-7200"), false));
    ASSERT_EQ(noErr, PMTicketSetCFArray(ticket, nullptr, CFSTR("rect"), array, false));
    ASSERT_EQ(noErr, PMTicketSetCFDictionary(ticket, nullptr, CFSTR("options"), dictionary, false));
    // The ticket holds its own references by now, so the test gives up the ones it got from the
    // Create calls and the table still finds both values.
    CFRelease(array);
    CFRelease(dictionary);
    // A live Core Foundation object of another type, so the getter has to look at the object's
    // type to refuse it; a NULL check would let it through.
    PMTicketRef notATicket =
        static_cast<PMTicketRef>(const_cast<void*>(static_cast<const void*>(CFSTR("not a ticket"))));

    // A missing key and a key of another type have different statuses: "absent" gives
    // kPMKeyNotFound, while "flag" read as a string gives kPMInvalidValue. A bad ticket gives
    // kPMInvalidTicket even though the key and getter would match on the real one. Keys are
    // compared with letter case, so "Name" does not find "name".
    static const struct {
        const char* label;
        Getter getter;
        const char* key;
        int ticketKind; // 0: the ticket, 1: NULL, 2: a string passed as a ticket
        OSStatus expected;
    } cases[] = {
        {"boolean", Getter::Boolean, "flag", 0, noErr},
        {"string", Getter::String, "name", 0, noErr},
        {"array", Getter::Array, "rect", 0, noErr},
        {"dictionary", Getter::Dictionary, "options", 0, noErr},
        {"boolean of a string", Getter::Boolean, "name", 0, kPMInvalidValue},
        {"string of a boolean", Getter::String, "flag", 0, kPMInvalidValue},
        {"array of a dictionary", Getter::Array, "options", 0, kPMInvalidValue},
        {"dictionary of an array", Getter::Dictionary, "rect", 0, kPMInvalidValue},
        {"missing boolean", Getter::Boolean, "absent", 0, kPMKeyNotFound},
        {"missing string", Getter::String, "absent", 0, kPMKeyNotFound},
        {"missing array", Getter::Array, "absent", 0, kPMKeyNotFound},
        {"missing dictionary", Getter::Dictionary, "absent", 0, kPMKeyNotFound},
        {"key in other letter case", Getter::String, "Name", 0, kPMKeyNotFound},
        {"boolean of NULL", Getter::Boolean, "flag", 1, kPMInvalidTicket},
        {"string of NULL", Getter::String, "name", 1, kPMInvalidTicket},
        {"array of NULL", Getter::Array, "rect", 1, kPMInvalidTicket},
        {"dictionary of NULL", Getter::Dictionary, "options", 1, kPMInvalidTicket},
        {"string of a non-ticket", Getter::String, "name", 2, kPMInvalidTicket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The key is built at run time from the row's text because CFSTR takes only a literal.
        CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, c.key, kCFStringEncodingUTF8);
        PMTicketRef target = c.ticketKind == 0 ? ticket : c.ticketKind == 1 ? nullptr : notATicket;
        bool gotValue = false;
        OSStatus status = CallGetter(c.getter, target, key, &gotValue);
        EXPECT_EQ(c.expected, status) << "got " << status << ", expected " << c.expected;
        EXPECT_EQ(c.expected == noErr, gotValue) << "the out-parameter must be cleared on failure";
        CFRelease(key);
    }

    // The table checks only that some value came back; this checks that it is the one stored. The
    // string belongs to the ticket and is not released here.
    CFStringRef name = nullptr;
    ASSERT_EQ(noErr, PMTicketGetCFString(ticket, 0, 0, CFSTR("name"), &name));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(name, CFSTR("Velqo LP-7200"), 0));
    EXPECT_EQ(kPMInvalidValue, PMTicketSetCFString(ticket, nullptr, CFSTR("name"), nullptr, false));
    // The cast gets a string past the compiler, so the refusal must come from a check of the
    // value's type at run time.
    EXPECT_EQ(kPMInvalidValue,
              PMTicketSetCFArray(ticket, nullptr, CFSTR("name"), reinterpret_cast<CFArrayRef>(CFSTR("text")), false));
    EXPECT_EQ(kPMInvalidKey, PMTicketSetBoolean(ticket, nullptr, nullptr, true, false));

    CFTypeRef any = nullptr;
    EXPECT_EQ(noErr, PMTicketCopyValue(ticket, CFSTR("flag"), &any));
    EXPECT_EQ(CFBooleanGetTypeID(), CFGetTypeID(any));
    EXPECT_EQ(noErr, PMTicketRemoveKey(ticket, CFSTR("flag")));
    // The variable still holds the boolean from the copy above, so finding it NULL afterwards
    // shows that the failed call cleared it. Removing the same key again reports it as not found
    // and is not quietly accepted.
    EXPECT_EQ(kPMKeyNotFound, PMTicketCopyValue(ticket, CFSTR("flag"), &any));
    EXPECT_EQ(nullptr, any);
    EXPECT_EQ(kPMKeyNotFound, PMTicketRemoveKey(ticket, CFSTR("flag")));
    PMRelease(ticket);
}

TEST_F(TicketTest, SetterRetainsAndReplacesValues)
{
    PMTicketRef ticket = nullptr;
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPageFormatTicketType, &ticket));
    // Both strings are created at run time and not written as CFSTR, because the retain count of a
    // constant string says nothing about who holds it.
    CFStringRef first = CFStringCreateWithCString(kCFAllocatorDefault, "A4", kCFStringEncodingUTF8);
    CFStringRef second = CFStringCreateWithCString(kCFAllocatorDefault, "Letter", kCFStringEncodingUTF8);
    ASSERT_EQ(noErr, PMTicketSetCFString(ticket, nullptr, kPMPaperNameKey, first, false));
    // One reference is the test's and one is the ticket's. Setting the same key again takes the
    // first string back to 1 and brings the second to 2.
    EXPECT_EQ(2, CFGetRetainCount(first));
    ASSERT_EQ(noErr, PMTicketSetCFString(ticket, nullptr, kPMPaperNameKey, second, false));
    EXPECT_EQ(1, CFGetRetainCount(first)) << "the replaced value must be released";
    EXPECT_EQ(2, CFGetRetainCount(second));

    CFStringRef type = nullptr;
    ASSERT_EQ(noErr, PMTicketGetType(ticket, &type));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(type, kPMPageFormatTicketType, 0));
    PMRelease(ticket);
    // The test's own reference keeps the string valid after the ticket is gone, which is what
    // makes reading its count here allowed.
    EXPECT_EQ(1, CFGetRetainCount(second)) << "the ticket must release its values";
    CFRelease(first);
    CFRelease(second);
}

TEST_F(TicketTest, PageFormatCarriesItsPaperInfoTicket)
{
    PMTicketRef pageFormat = nullptr;
    PMTicketRef paperInfo = nullptr;
    PMTicketRef otherPaper = nullptr;
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPageFormatTicketType, &pageFormat));
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPaperInfoTicketType, &paperInfo));
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPaperInfoTicketType, &otherPaper));
    ASSERT_EQ(noErr, PMTicketSetCFString(paperInfo, nullptr, kPMPPDNameKey, CFSTR("A4"), false));

    // Position 1 is refused while position 0 is empty; the same ticket is accepted at position 0
    // just after.
    EXPECT_EQ(kPMInvalidParameter, PMTicketSetTicket(pageFormat, kPMPaperInfoTicket, paperInfo, 1))
        << "no gap may be left before the new position";
    ASSERT_EQ(noErr, PMTicketSetTicket(pageFormat, kPMPaperInfoTicket, paperInfo, 0));
    // Position 1 is now the next free one, so the position is not what is wrong: a ticket may not
    // be nested in itself, and the status is kPMInvalidTicket instead of kPMInvalidParameter.
    EXPECT_EQ(kPMInvalidTicket, PMTicketSetTicket(pageFormat, kPMPaperInfoTicket, pageFormat, 1));
    PMRelease(paperInfo); // the page format keeps it alive

    PMTicketRef found = nullptr;
    ASSERT_EQ(noErr, PMTicketGetTicket(pageFormat, kPMPaperInfoTicket, 0, &found));
    // The very same ticket comes back, not a copy. It is borrowed from the page format, so the
    // test does not release it.
    ASSERT_EQ(paperInfo, found);
    CFStringRef paperName = nullptr;
    ASSERT_EQ(noErr, PMTicketGetCFString(found, 0, 0, kPMPPDNameKey, &paperName));
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(paperName, CFSTR("A4"), 0));
    EXPECT_EQ(kPMKeyNotFound, PMTicketGetCFString(found, 0, 0, kPMPaperNameKey, &paperName));

    // A non-NULL start value makes the NULL check after the failed lookup meaningful.
    found = pageFormat;
    EXPECT_EQ(kPMKeyNotFound, PMTicketGetTicket(pageFormat, kPMPaperInfoTicket, 1, &found));
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(kPMKeyNotFound, PMTicketGetTicket(pageFormat, CFSTR("com.velqo.none"), 0, &found));
    EXPECT_EQ(kPMInvalidTicket, PMTicketGetTicket(nullptr, kPMPaperInfoTicket, 0, &found));

    // The page format held the last reference to the first paper ticket, so replacing it ends that
    // ticket's life and paperInfo must not be used from here on. If the reference were kept, the
    // live object count in TearDown would show it.
    ASSERT_EQ(noErr, PMTicketSetTicket(pageFormat, kPMPaperInfoTicket, otherPaper, 0));
    ASSERT_EQ(noErr, PMTicketGetTicket(pageFormat, kPMPaperInfoTicket, 0, &found));
    EXPECT_EQ(otherPaper, found) << "position 0 is replaced";
    PMRelease(otherPaper);
    PMRelease(pageFormat);
}

TEST_F(TicketTest, PPDDictionaryChangesAreTheTicketsOwn)
{
    PMTicketRef settings = nullptr;
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &settings));
    CFMutableDictionaryRef dict = nullptr;
    // The first request makes the dictionary, with no setter called before it. It belongs to the
    // ticket, so the test never releases it.
    ASSERT_EQ(noErr, PMTicketGetPPDDict(settings, 0, 0, &dict));
    ASSERT_NE(nullptr, dict);
    EXPECT_EQ(0, CFDictionaryGetCount(dict)) << "created empty";

    CFStringRef choice = CFStringCreateWithCString(kCFAllocatorDefault, "Manual", kCFStringEncodingUTF8);
    // The change is made straight on the dictionary, without telling the ticket. It counts as the
    // ticket's own because the next request hands out the same object, as the pointer comparison
    // below shows.
    CFDictionarySetValue(dict, CFSTR("InputSlot"), choice);
    EXPECT_EQ(2, CFGetRetainCount(choice)) << "values are retained (CF type callbacks)";
    CFRelease(choice);

    CFMutableDictionaryRef again = nullptr;
    ASSERT_EQ(noErr, PMTicketGetPPDDict(settings, 0, 0, &again));
    EXPECT_EQ(dict, again);
    CFStringRef stored = static_cast<CFStringRef>(CFDictionaryGetValue(again, CFSTR("InputSlot")));
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(stored, CFSTR("Manual"), 0));

    CFMutableDictionaryRef none = dict;
    EXPECT_EQ(kPMInvalidTicket, PMTicketGetPPDDict(nullptr, 0, 0, &none));
    EXPECT_EQ(nullptr, none);
    // This also ends the dictionary and the string in it, so dict, again and stored are invalid
    // afterwards.
    PMRelease(settings);
}

TEST_F(TicketTest, NumbersCarryTicketsAtPointerWidth)
{
    PMTicketRef ticket = nullptr;
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &ticket));
    CFNumberRef number = PMCreateNumberFromTicket(ticket);
    ASSERT_NE(nullptr, number);
    // The number has to be as wide as a pointer, 64 or 32 bits by platform, because it carries the
    // ticket's address and a narrower one would lose part of it.
    const CFNumberType pointerType = sizeof(void*) == 8 ? kCFNumberSInt64Type : kCFNumberSInt32Type;
    EXPECT_EQ(pointerType, CFNumberGetType(number));
    PMTicketRef back = nullptr;
    EXPECT_TRUE(PMGetTicketFromNumber(number, &back));
    EXPECT_EQ(ticket, back);
    CFRelease(number);

    // Numbers that do not hold a live ticket at pointer width are refused.
    intptr_t address = reinterpret_cast<intptr_t>(ticket);
    // With 64-bit pointers this keeps only the lower half of the address, in a number of the
    // narrower type.
    SInt32 lowBits = static_cast<SInt32>(address);
    // This number has the right width and a real address, but a string lives there, so what the
    // address points to must be checked too.
    intptr_t stringAddress = reinterpret_cast<intptr_t>(CFSTR("not a ticket"));
    // A double can hold an address below 2^53 exactly, so the number's type has to be the ground
    // for refusal, not a changed value.
    double asDouble = static_cast<double>(address);
    CFNumberRef refused[] = {
        CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &lowBits),
        CFNumberCreate(kCFAllocatorDefault, pointerType, &stringAddress),
        CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &asDouble),
    };
    for (size_t i = 0; i < sizeof(refused) / sizeof(refused[0]); ++i) {
        SCOPED_TRACE(i);
        // Set again on each pass, since the refusal before it has cleared the variable and a NULL
        // left over would prove nothing.
        back = ticket;
        EXPECT_FALSE(PMGetTicketFromNumber(refused[i], &back));
        EXPECT_EQ(nullptr, back);
        CFRelease(refused[i]);
    }
    back = ticket;
    EXPECT_FALSE(PMGetTicketFromNumber(nullptr, &back));
    EXPECT_EQ(nullptr, back);
    // A string passed as a number is refused by its type, although its text reads as one.
    EXPECT_FALSE(PMGetTicketFromNumber(reinterpret_cast<CFNumberRef>(CFSTR("1")), &back));
    EXPECT_EQ(nullptr, PMCreateNumberFromTicket(nullptr));
    PMRelease(ticket);
}

TEST_F(TicketTest, SessionKeepsItsDataUnderKeys)
{
    PMPrintSession session = nullptr;
    ASSERT_EQ(noErr, PMCreateSession(&session));
    PMTicketRef settings = nullptr;
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &settings));
    // The ticket travels as a number: its address is wrapped, stored under a session key, fetched
    // again and turned back into the same ticket. The session keeps its own reference to the
    // number, so the test can release it right after storing it.
    CFNumberRef number = PMCreateNumberFromTicket(settings);
    ASSERT_EQ(noErr, PMSessionSetDataInSession(session, kPDE_PMPrintSettingsTicketRef, number));
    CFRelease(number);

    CFTypeRef data = nullptr;
    ASSERT_EQ(noErr, PMSessionGetDataFromSession(session, kPDE_PMPrintSettingsTicketRef, &data));
    PMTicketRef back = nullptr;
    ASSERT_TRUE(PMGetTicketFromNumber(static_cast<CFNumberRef>(data), &back));
    EXPECT_EQ(settings, back);

    data = CFSTR("stale");
    EXPECT_EQ(kPMKeyNotFound, PMSessionGetDataFromSession(session, kPDE_PMPageFormatTicketRef, &data));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(kPMInvalidParameter, PMSessionGetDataFromSession(nullptr, kPDE_PMPageFormatTicketRef, &data));
    // A live ticket passed as a session gets the same status as NULL, so the session's type is
    // checked as well.
    EXPECT_EQ(kPMInvalidParameter,
              PMSessionGetDataFromSession(reinterpret_cast<PMPrintSession>(settings), kPMPPDReferenceKey, &data));
    // NULL is not a way to remove a key; it is refused as a bad parameter.
    EXPECT_EQ(kPMInvalidParameter, PMSessionSetDataInSession(session, kPMPPDReferenceKey, nullptr));

    // Replacing a value releases the earlier one.
    CFStringRef first = CFStringCreateWithCString(kCFAllocatorDefault, "first", kCFStringEncodingUTF8);
    ASSERT_EQ(noErr, PMSessionSetDataInSession(session, CFSTR("note"), first));
    ASSERT_EQ(noErr, PMSessionSetDataInSession(session, CFSTR("note"), CFSTR("second")));
    // Only the test's reference is left, so the session has dropped the one it took when the
    // string was stored.
    EXPECT_EQ(1, CFGetRetainCount(first));
    CFRelease(first);

    // One release call serves sessions and tickets alike. The settings ticket still needs its own
    // release after the session is gone, because storing the number did not hand over the test's
    // reference.
    EXPECT_EQ(noErr, PMRelease(session));
    EXPECT_EQ(noErr, PMRelease(settings));
    EXPECT_EQ(paramErr, PMRelease(nullptr));
}

} // namespace
