// Arrays, dictionaries, numbers, booleans and data: callbacks seen through
// retain counts, value equality, conversions and the live-object count.
#include <CoreFoundation/CoreFoundation.h>
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{

// Returns a string the caller owns with a retain count of 1, so each test has to release it. The
// tests use it instead of CFSTR when they read retain counts or need a fresh object that is equal
// to a literal but not the same pointer.
CFStringRef MakeString(const char* text)
{
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

TEST(CFArrays, TypeCallBacksRetainAndReleaseValues)
{
    // Taken before anything is created, so the matching check at the end only holds if each object
    // made in between has been destroyed. The literals used below are never released, so the check
    // also relies on CFSTR constants staying out of the count.
    long before = PDGetLiveObjectCount();
    CFStringRef value = MakeString("Letter");
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(array, value);
    CFArrayAppendValue(array, value);
    // One reference from the creator plus one per slot: the array retains the same object again
    // for each append, so 1 + 2 = 3.
    EXPECT_EQ(CFGetRetainCount(value), 3);

    CFArrayRef copy = CFArrayCreateCopy(nullptr, array);
    // The copy holds its own reference for both slots, 3 + 2 = 5, which is what lets it outlive
    // changes to the source array.
    EXPECT_EQ(CFGetRetainCount(value), 5);
    EXPECT_TRUE(CFEqual(copy, array));

    CFArrayRemoveValueAtIndex(array, 0);
    EXPECT_EQ(CFGetRetainCount(value), 4);
    CFArraySetValueAtIndex(array, 0, CFSTR("A4"));
    // Replacing a slot releases the old value. The three references left are the creator's and the
    // copy's two; the source array holds none.
    EXPECT_EQ(CFGetRetainCount(value), 3);
    EXPECT_FALSE(CFEqual(copy, array));
    EXPECT_TRUE(CFArrayContainsValue(copy, CFRangeMake(0, 2), CFSTR("Letter")));  // by value
    // The copy has two elements, so a range of length 3 runs past the end. The answer is false
    // although a match sits at index 0: the whole range is rejected, not clipped.
    EXPECT_FALSE(CFArrayContainsValue(copy, CFRangeMake(0, 3), CFSTR("Letter"))); // bad range

    CFRelease(copy);
    EXPECT_EQ(CFGetRetainCount(value), 1);
    CFRelease(array);
    CFRelease(value);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

TEST(CFArrays, NullCallBacksKeepPlainPointers)
{
    CFStringRef value = MakeString("x");
    int notAnObject = 42; // never dereferenced as an object
    const void* values[] = {value, &notAnObject};
    CFArrayRef array = CFArrayCreate(nullptr, values, 2, nullptr);
    // With null callbacks the array stores bare pointers and takes no reference, so the caller
    // must keep the values alive for as long as the array uses them.
    EXPECT_EQ(CFGetRetainCount(value), 1);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), &notAnObject);
    // Without an equal callback the search compares addresses. This is why a pointer to an int can
    // be looked up without being treated as an object.
    EXPECT_TRUE(CFArrayContainsValue(array, CFRangeMake(0, 2), &notAnObject));
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(value), 1);
    CFRelease(value);
}

TEST(CFArrays, IndexesOutOfRangeAreIgnored)
{
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // The array is empty, so index 1 lies past the end and nothing is inserted. An index equal to
    // the count is allowed and appends, as the insert of "c" at 2 shows once two elements are in.
    CFArrayInsertValueAtIndex(array, 1, CFSTR("late")); // beyond the end
    CFArrayInsertValueAtIndex(array, 0, CFSTR("b"));
    CFArrayInsertValueAtIndex(array, 0, CFSTR("a"));
    CFArrayInsertValueAtIndex(array, 2, CFSTR("c"));
    CFArraySetValueAtIndex(array, 5, CFSTR("far"));
    CFArrayRemoveValueAtIndex(array, -1);
    // For removal the last valid index is count - 1, so 3 is out of range here with three
    // elements, although an insert at 3 would be accepted.
    CFArrayRemoveValueAtIndex(array, 3);
    ASSERT_EQ(CFArrayGetCount(array), 3);
    const char* expected[] = {"a", "b", "c"};
    for (CFIndex i = 0; i < 3; ++i) {
        char buffer[8];
        CFStringGetCString((CFStringRef)CFArrayGetValueAtIndex(array, i), buffer, sizeof buffer, kCFStringEncodingUTF8);
        EXPECT_STREQ(buffer, expected[i]);
    }
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 3), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);

    // An immutable array refuses changes.
    CFArrayRef fixed = CFArrayCreateCopy(nullptr, array);
    // The cast only satisfies the compiler. The array itself knows that it was created immutable
    // and leaves its contents alone.
    CFArrayAppendValue((CFMutableArrayRef)fixed, CFSTR("d"));
    EXPECT_EQ(CFArrayGetCount(fixed), 3);
    CFArrayRemoveAllValues(array);
    EXPECT_EQ(CFArrayGetCount(array), 0);
    CFRelease(fixed);
    CFRelease(array);
}

TEST(CFDictionaries, TypeCallBacksRetainKeysAndValuesAndReplaceReleasesOld)
{
    long before = PDGetLiveObjectCount();
    CFStringRef key = MakeString("PageSize");
    CFStringRef first = MakeString("Letter");
    CFStringRef second = MakeString("A4");
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dict, key, first);
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(first), 2);

    // The literal is a different object from key but equal in value, so the type callbacks find
    // the existing entry. The old value is released and the new one retained, while the count
    // stays at 1.
    CFDictionarySetValue(dict, CFSTR("PageSize"), second); // equal key, replaces
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(second), 2);
    // Compares pointers, not text: the dictionary hands back the very object that was stored,
    // without an extra reference for the caller to release.
    EXPECT_EQ(CFDictionaryGetValue(dict, key), second);

    CFDictionaryAddValue(dict, key, first); // present: no change
    EXPECT_EQ(CFDictionaryGetValue(dict, key), second);
    EXPECT_EQ(CFGetRetainCount(first), 1);

    CFDictionaryRemoveValue(dict, key);
    EXPECT_EQ(CFGetRetainCount(key), 1);
    EXPECT_EQ(CFGetRetainCount(second), 1);
    EXPECT_FALSE(CFDictionaryContainsKey(dict, key));

    CFRelease(dict);
    CFRelease(key);
    CFRelease(first);
    CFRelease(second);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

TEST(CFDictionaries, CopiedStringKeysSurviveMutationOfTheKey)
{
    // The key has to be mutable, because the test edits it after insertion to show that the stored
    // key does not follow.
    CFMutableStringRef key = CFStringCreateMutableCopy(nullptr, 0, CFSTR("Duplex"));
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(dict, key, CFSTR("None"));
    EXPECT_EQ(CFGetRetainCount(key), 1); // a copy was stored, not the key
    CFStringAppend(key, CFSTR("Mode"));
    // The stored copy still reads "Duplex" while key now reads "DuplexMode", so the literal finds
    // the entry and key does not. Comparing the value by pointer works because both CFSTR("None")
    // uses yield the same constant object.
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Duplex")), CFSTR("None"));
    EXPECT_EQ(CFDictionaryGetValue(dict, key), nullptr);

    const void* storedKey = nullptr;
    // Passing null for the values asks for the keys alone. One slot is enough as the dictionary
    // has one entry, and the key returned is borrowed, so it is not released.
    CFDictionaryGetKeysAndValues(dict, &storedKey, nullptr);
    EXPECT_NE(storedKey, (const void*)key);
    CFRelease(dict);
    CFRelease(key);
}

TEST(CFDictionaries, NullCallBacksUsePointerIdentity)
{
    // Two named arrays are distinct objects with distinct addresses. Pointers to two equal string
    // literals would not do, since the compiler may merge those.
    static const char keyA[] = "k";
    static const char keyB[] = "k"; // same text, another address
    int payload = 7;
    CFStringRef object = MakeString("v");
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFDictionarySetValue(dict, keyA, &payload);
    CFDictionarySetValue(dict, object, object);
    EXPECT_EQ(CFGetRetainCount(object), 1);
    EXPECT_EQ(CFDictionaryGetValue(dict, keyA), &payload);
    EXPECT_EQ(CFDictionaryGetValue(dict, keyB), nullptr);
    // Starts as a non-null pointer so that the check below proves the failed lookup wrote null,
    // and did not merely leave the variable untouched.
    const void* found = &payload;
    EXPECT_FALSE(CFDictionaryGetValueIfPresent(dict, keyB, &found));
    EXPECT_EQ(found, nullptr);
    CFRelease(dict);
    EXPECT_EQ(CFGetRetainCount(object), 1);
    CFRelease(object);
}

// Applier for CFDictionaryApplyFunction. The context must point to a vector of std::string, to
// which each key's text is appended in visiting order; the value is ignored. Keys must be strings
// that fit in 32 bytes with the terminator.
void CollectKeys(const void* key, const void*, void* context)
{
    char buffer[32];
    CFStringGetCString((CFStringRef)key, buffer, sizeof buffer, kCFStringEncodingUTF8);
    static_cast<std::vector<std::string>*>(context)->push_back(buffer);
}

// Lookups stay right through removals in the middle, and a key object that
// changed its value after it was added is still found by itself.
TEST(CFDictionaries, LookupsSurviveRemovalsAndChangedKeys)
{
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const int kKeys = 2000;
    for (int i = 0; i < kKeys; i++) {
        CFStringRef key = MakeString(("k" + std::to_string(i)).c_str());
        CFStringRef value = MakeString(("v" + std::to_string(i)).c_str());
        CFDictionarySetValue(dict, key, value);
        // The dictionary retained both objects, so dropping the local references here leaves it as
        // their sole owner.
        CFRelease(key);
        CFRelease(value);
    }
    // Removes every third key, which leaves gaps throughout the table, not just at one end. The
    // later loop then checks that no surviving key became unreachable and that no removed key is
    // still found.
    for (int i = 0; i < kKeys; i += 3) {
        CFStringRef key = MakeString(("k" + std::to_string(i)).c_str());
        CFDictionaryRemoveValue(dict, key);
        CFRelease(key);
    }
    // (kKeys + 2) / 3 rounds up, because index 0 is removed too: 2002 / 3 = 667 keys, from 0 to
    // 1998, leaving 1333.
    EXPECT_EQ(CFDictionaryGetCount(dict), kKeys - (kKeys + 2) / 3);
    for (int i = 0; i < kKeys; i++) {
        CFStringRef key = MakeString(("k" + std::to_string(i)).c_str());
        CFStringRef value = (CFStringRef)CFDictionaryGetValue(dict, key);
        if (i % 3 == 0) {
            EXPECT_EQ(value, nullptr) << "k" << i;
        } else {
            char text[32] = "";
            ASSERT_NE(value, nullptr) << "k" << i;
            CFStringGetCString(value, text, sizeof text, kCFStringEncodingUTF8);
            EXPECT_EQ(std::string(text), "v" + std::to_string(i));
        }
        CFRelease(key);
    }

    CFMutableStringRef changing = CFStringCreateMutable(nullptr, 0);
    CFStringAppend(changing, CFSTR("before"));
    // The type callbacks retain the key without copying it, so the append below also changes the
    // key inside the dictionary.
    CFDictionarySetValue(dict, changing, kCFBooleanTrue);
    CFStringAppend(changing, CFSTR("-after"));
    EXPECT_EQ(CFDictionaryGetValue(dict, changing), kCFBooleanTrue);
    // The only entry that was added as "before" now reads "before-after", so a separate string
    // with the old text no longer equals it.
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("before")));
    CFRelease(changing);
    CFDictionaryRemoveAllValues(dict);
    // k1 survived the removals above, since 1 is not a multiple of 3, so its absence here is the
    // work of CFDictionaryRemoveAllValues.
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("k1")));
    CFRelease(dict);
}

TEST(CFDictionaries, IterationFollowsInsertionOrderAndCopiesAreEqual)
{
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const char* order[] = {"Resolution", "Duplex", "InputSlot", "MediaType"};
    for (const char* k : order) {
        CFStringRef key = MakeString(k);
        CFDictionarySetValue(dict, key, kCFBooleanTrue);
        CFRelease(key);
    }
    CFDictionaryRemoveValue(dict, CFSTR("Duplex"));
    // Removing a key gives up its place, so setting it again puts it at the end: Duplex moves from
    // second to last in the expected order.
    CFDictionarySetValue(dict, CFSTR("Duplex"), kCFBooleanFalse);
    std::vector<std::string> seen;
    CFDictionaryApplyFunction(dict, CollectKeys, &seen);
    std::vector<std::string> expected = {"Resolution", "InputSlot", "MediaType", "Duplex"};
    EXPECT_EQ(seen, expected);

    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, dict);
    EXPECT_TRUE(CFEqual(copy, dict));
    CFDictionarySetValue(copy, CFSTR("Duplex"), kCFBooleanTrue);
    EXPECT_FALSE(CFEqual(copy, dict));
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Duplex")), kCFBooleanFalse);

    // Duplicate keys given at creation collapse into one entry, and the later value wins: "a" maps
    // to "2".
    const void* keys[] = {CFSTR("a"), CFSTR("a")};
    const void* values[] = {CFSTR("1"), CFSTR("2")};
    CFDictionaryRef fixed =
        CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    EXPECT_EQ(CFDictionaryGetCount(fixed), 1);
    EXPECT_EQ(CFDictionaryGetValue(fixed, CFSTR("a")), CFSTR("2"));
    CFDictionarySetValue((CFMutableDictionaryRef)fixed, CFSTR("b"), CFSTR("3")); // immutable: ignored
    EXPECT_EQ(CFDictionaryGetCount(fixed), 1);
    CFRelease(fixed);
    CFRelease(copy);
    CFRelease(dict);
}

TEST(CFNumbers, ConversionsReportLoss)
{
    // One conversion: fromValue is stored as type from, then read back as type to. The field exact
    // is the result expected from CFNumberGetValue, and expected is what must be written to the
    // output even when that result is false.
    struct Case {
        const char* name;
        CFNumberType from;
        double fromValue; // converted into the source type first
        CFNumberType to;
        bool exact;
        double expected;
    };
    // Lossy conversions still deliver the nearest usable value. Integers clamp to the target range
    // instead of wrapping, so 300 as SInt8 gives 127 and -40000 as SInt16 gives -32768. Fractions
    // are cut off, so 2.5 gives 2, and 0.1 becomes the closest float.
    static const Case cases[] = {
        {"int to int64", kCFNumberIntType, 42, kCFNumberSInt64Type, true, 42},
        {"int to int8 fits", kCFNumberSInt32Type, -128, kCFNumberSInt8Type, true, -128},
        {"int to int8 too big", kCFNumberSInt32Type, 300, kCFNumberSInt8Type, false, 127},
        {"int to int16 too small", kCFNumberSInt32Type, -40000, kCFNumberSInt16Type, false, -32768},
        {"double 2.0 to int", kCFNumberDoubleType, 2.0, kCFNumberSInt32Type, true, 2},
        {"double 2.5 to int", kCFNumberDoubleType, 2.5, kCFNumberSInt32Type, false, 2},
        {"double 0.1 to float", kCFNumberFloat64Type, 0.1, kCFNumberFloat32Type, false, (float)0.1},
        {"double 0.5 to float", kCFNumberFloat64Type, 0.5, kCFNumberFloatType, true, 0.5},
        {"float to double", kCFNumberFloat32Type, 0.25, kCFNumberDoubleType, true, 0.25},
        {"int to double", kCFNumberSInt32Type, 7, kCFNumberFloat64Type, true, 7},
        {"long to CFIndex", kCFNumberLongType, -9, kCFNumberCFIndexType, true, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives CFNumberCreate and CFNumberGetValue an address that suits each type in the table.
        // The member used must match the number type passed, because the calls see only a raw
        // pointer and the type code.
        union {
            SInt8 i8;
            SInt16 i16;
            SInt32 i32;
            SInt64 i64;
            long l;
            float f;
            double d;
        } in{}, out{};
        switch (c.from) {
        case kCFNumberIntType:
        case kCFNumberSInt32Type:
            in.i32 = (SInt32)c.fromValue;
            break;
        case kCFNumberLongType:
            in.l = (long)c.fromValue;
            break;
        case kCFNumberFloat32Type:
            in.f = (float)c.fromValue;
            break;
        default:
            in.d = c.fromValue;
            break;
        }
        CFNumberRef n = CFNumberCreate(nullptr, c.from, &in);
        ASSERT_NE(n, nullptr);
        Boolean exact = CFNumberGetValue(n, c.to, &out);
        // Boolean is a character type, so it is compared as a bool and cast to int in the message;
        // otherwise it would print as a character.
        EXPECT_EQ(exact != 0, c.exact) << "got " << (int)exact << ", expected " << c.exact;
        double got;
        switch (c.to) {
        case kCFNumberSInt8Type:
            got = out.i8;
            break;
        case kCFNumberSInt16Type:
            got = out.i16;
            break;
        case kCFNumberSInt32Type:
            got = out.i32;
            break;
        // CFIndex is read through the 64-bit member, which relies on it being 64 bits wide on the
        // target.
        case kCFNumberSInt64Type:
        case kCFNumberCFIndexType:
            got = (double)out.i64;
            break;
        case kCFNumberFloat32Type:
        case kCFNumberFloatType:
            got = out.f;
            break;
        default:
            got = out.d;
            break;
        }
        EXPECT_EQ(got, c.expected) << "got " << got << ", expected " << c.expected;
        CFRelease(n);
    }
}

TEST(CFNumbers, PointerWidthValuesAndEqualityByValue)
{
    // The cast comes before the shift because shifting a 32-bit int by 40 is undefined. The value
    // fits a 64-bit long but not an SInt32, so the two reads below give opposite results.
    SInt64 big = (SInt64)1 << 40;
    CFNumberRef n64 = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
    long asLong = 0;
    EXPECT_TRUE(CFNumberGetValue(n64, kCFNumberLongType, &asLong));
    EXPECT_EQ(asLong, big);
    SInt32 small = 0;
    EXPECT_FALSE(CFNumberGetValue(n64, kCFNumberSInt32Type, &small));
    CFIndex index = LONG_MIN;
    CFNumberRef nIndex = CFNumberCreate(nullptr, kCFNumberCFIndexType, &index);
    SInt64 back = 0;
    EXPECT_TRUE(CFNumberGetValue(nIndex, kCFNumberSInt64Type, &back));
    EXPECT_EQ(back, (SInt64)LONG_MIN);
    EXPECT_FALSE(CFNumberIsFloatType(nIndex));

    SInt16 two16 = 2;
    double two = 2.0;
    double twoAndABit = 2.000001;
    CFNumberRef a = CFNumberCreate(nullptr, kCFNumberSInt16Type, &two16);
    CFNumberRef b = CFNumberCreate(nullptr, kCFNumberDoubleType, &two);
    CFNumberRef c = CFNumberCreate(nullptr, kCFNumberDoubleType, &twoAndABit);
    EXPECT_TRUE(CFEqual(a, b));
    // Equal objects must hash alike even when one holds an integer and the other a double;
    // otherwise a dictionary could miss a key that CFEqual accepts.
    EXPECT_EQ(CFHash(a), CFHash(b));
    EXPECT_FALSE(CFEqual(a, c));
    EXPECT_FALSE(CFEqual(a, kCFBooleanTrue));
    // An unknown type code and a null value pointer both yield null, not a number with made-up
    // contents.
    EXPECT_EQ(CFNumberCreate(nullptr, (CFNumberType)99, &two), nullptr);
    EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberIntType, nullptr), nullptr);
    for (CFNumberRef n : {n64, nIndex, a, b, c})
        CFRelease(n);
}

TEST(CFBooleansAndData, ConstantsAndByteEquality)
{
    long before = PDGetLiveObjectCount();
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    // An object of another type answers false, whatever its text says.
    EXPECT_FALSE(CFBooleanGetValue((CFBooleanRef)CFSTR("true")));
    // Releasing the shared constant has no effect; it must remain usable for the rest of the
    // process.
    CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));

    const UInt8 bytes[] = {0, 1, 2, 0xFF};
    CFDataRef data = CFDataCreate(nullptr, bytes, 4);
    CFMutableDataRef built = CFDataCreateMutable(nullptr, 0);
    CFDataAppendBytes(built, bytes, 2);
    // Only the first two of four bytes are in place, so the data objects differ. After the rest is
    // appended they are equal, although one is immutable and the other mutable.
    EXPECT_FALSE(CFEqual(data, built));
    CFDataAppendBytes(built, bytes + 2, 2);
    EXPECT_TRUE(CFEqual(data, built));
    EXPECT_EQ(CFHash(data), CFHash(built));
    EXPECT_EQ(CFDataGetLength(built), 4);
    EXPECT_EQ(CFDataGetBytePtr(built)[3], 0xFF);
    CFDataAppendBytes((CFMutableDataRef)data, bytes, 4); // immutable: ignored
    EXPECT_EQ(CFDataGetLength(data), 4);
    // A null pointer with a non-zero length has nothing to copy from, so no object is made.
    EXPECT_EQ(CFDataCreate(nullptr, nullptr, 3), nullptr);
    CFRelease(data);
    CFRelease(built);
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

TEST(CFAllocationFailures, CreateCallsAnswerNullAndLeakNothing)
{
    long before = PDGetLiveObjectCount();
    // The argument is the number of allocations that still succeed: 1 lets the array through and
    // fails the string and dictionary after it, 0 fails the very next one, and -1 turns failures
    // off.
    PDFailAllocationsAfter(1);
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    EXPECT_NE(array, nullptr);
    EXPECT_EQ(MakeString("fails"), nullptr);
    EXPECT_EQ(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr), nullptr);
    // The setting stays in force until changed, so it has to be switched off before the key and
    // dictionary below are created, and again before the test ends.
    PDFailAllocationsAfter(-1);

    // A copied key that cannot be made leaves the dictionary unchanged.
    CFMutableStringRef key = CFStringCreateMutableCopy(nullptr, 0, CFSTR("k"));
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Set only after key and dictionary exist, so that the failure hits the insertion itself,
    // where the key callbacks need to allocate a copy of the mutable key.
    PDFailAllocationsAfter(0);
    CFDictionarySetValue(dict, key, CFSTR("v"));
    PDFailAllocationsAfter(-1);
    EXPECT_EQ(CFDictionaryGetCount(dict), 0);
    CFRelease(dict);
    CFRelease(key);
    CFRelease(array);
    // Also covers the failed calls: had any of them left a half-built object behind, the count
    // would be higher than at the start.
    EXPECT_EQ(PDGetLiveObjectCount(), before);
}

} // namespace
