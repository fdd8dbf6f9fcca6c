// The plug-in frame of the real bundle: factory, instance counting, interface
// queries and the PDE interface objects.
#include <gtest/gtest.h>

#include <stdio.h>

#include <set>
#include <string>

#include "PaneHarness.h"

using namespace pane_test;

namespace
{

// Calls the loaded bundle through its raw function tables and checks returned counts, pointers and
// live-object totals around each step. SetUp fetches the factory function; tests either call it
// directly or get an instance from the bundle, then query that instance for interfaces. Instance
// and interface objects are counted separately, so each must be released through its own table:
// the instance by pointer, an interface by the address of the caller's pointer.
class PlugInFrameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so tests may use factory without
        // checking it.
        ASSERT_TRUE(bundle.ok()) << bundle.error;
        factory = bundle.Factory();
        ASSERT_NE(factory, nullptr);
    }

    // gtest constructs a new fixture for each test, so this member is built before SetUp runs and
    // destroyed after the test.
    LoadedBundle bundle{PANE_BUNDLE_DIR};
    LoadedBundle::FactoryFunction factory = nullptr;
};

// Releases one reference through the instance's own table; the new count.
ULONG ReleaseInstance(IUnknownVTbl** instance)
{
    // The instance's first field is its table pointer, hence the double indirection. Once this
    // returns 0 the instance must not be used again.
    return (*instance)->Release(instance);
}

TEST_F(PlugInFrameTest, FactoryServesOnlyThePrintDialogExtensionType)
{
    static const char* const otherTypes[] = {
        kPMPDEInterface,                        // the interface, not the type
        "00000000-0000-0000-C000-000000000046", // IUnknown
        "BDB091F4-E57F-11D3-B5CC-0050E4603278", // one digit off
    };
    for (const char* text : otherTypes) {
        SCOPED_TRACE(text);
        CFStringRef string = MakeString(text);
        CFUUIDRef type = CFUUIDCreateFromString(kCFAllocatorDefault, string);
        CFRelease(string);
        // Taken while type is alive and compared before type is released, so type itself cancels
        // out of the difference.
        long liveBefore = PDGetLiveObjectCount();
        EXPECT_EQ(factory(kCFAllocatorDefault, type), nullptr);
        EXPECT_EQ(PDGetPlugInInstanceCount(bundle.factoryID), 0);
        EXPECT_EQ(PDGetLiveObjectCount(), liveBefore) << "the factory leaked its UUID objects";
        CFRelease(type);
    }

    IUnknownVTbl** instance = (IUnknownVTbl**)factory(kCFAllocatorDefault, bundle.typeID);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(PDGetPlugInInstanceCount(bundle.factoryID), 1);
    EXPECT_EQ(ReleaseInstance(instance), 0u);
    EXPECT_EQ(PDGetPlugInInstanceCount(bundle.factoryID), 0);
}

TEST_F(PlugInFrameTest, InstanceCountsItsReferences)
{
    long liveBefore = PDGetLiveObjectCount();
    IUnknownVTbl** instance = bundle.CreateInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ((*instance)->_reserved, nullptr);

    // An IUnknown query hands back the instance itself with one more reference.
    CFUUIDRef unknownID = IUnknownUUID;
    void* unknown = nullptr;
    EXPECT_EQ((*instance)->QueryInterface(instance, CFUUIDGetUUIDBytes(unknownID), &unknown), S_OK);
    EXPECT_EQ(unknown, (void*)instance);
    // Creation gives 1, the query 2 and this AddRef 3. The query returned the same pointer, so its
    // reference is also given back through instance.
    EXPECT_EQ((*instance)->AddRef(instance), 3u);
    EXPECT_EQ(ReleaseInstance(instance), 2u);
    EXPECT_EQ(ReleaseInstance(instance), 1u);
    // The factory's count follows instances, not references: it stays 1 until the last reference
    // goes.
    EXPECT_EQ(PDGetPlugInInstanceCount(bundle.factoryID), 1);
    EXPECT_EQ(ReleaseInstance(instance), 0u);
    EXPECT_EQ(PDGetPlugInInstanceCount(bundle.factoryID), 0);
    EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);
}

TEST_F(PlugInFrameTest, UnknownInterfaceIsRefused)
{
    IUnknownVTbl** instance = bundle.CreateInstance();
    ASSERT_NE(instance, nullptr);
    static const char* const otherInterfaces[] = {kPMPDEType, "A996FD7E-B738-11D3-8519-0050E4603278"};
    for (const char* text : otherInterfaces) {
        SCOPED_TRACE(text);
        CFStringRef string = MakeString(text);
        CFUUIDRef interfaceID = CFUUIDCreateFromString(kCFAllocatorDefault, string);
        CFRelease(string);
        // Starts as a non-null address, so the null check below proves that the refused query
        // cleared it.
        void* found = (void*)&string;
        EXPECT_EQ((*instance)->QueryInterface(instance, CFUUIDGetUUIDBytes(interfaceID), &found), E_NOINTERFACE);
        EXPECT_EQ(found, nullptr);
        CFRelease(interfaceID);
    }
    // The refused queries took no reference.
    EXPECT_EQ(ReleaseInstance(instance), 0u);
}

TEST_F(PlugInFrameTest, EachInterfaceQueryMakesItsOwnObject)
{
    IUnknownVTbl** instance = bundle.CreateInstance();
    ASSERT_NE(instance, nullptr);
    // Nonzero start values, because S_OK is 0 and a result left unwritten would otherwise pass.
    HRESULT first = -1, second = -1;
    PlugInIntf* one = QueryPDEInterface(instance, &first);
    PlugInIntf* two = QueryPDEInterface(instance, &second);
    ASSERT_EQ(first, S_OK);
    ASSERT_EQ(second, S_OK);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    EXPECT_NE(one->vtable, two->vtable);

    // Every slot of the table leads somewhere.
    PlugInIntfVTable* table = one->vtable;
    const void* slots[] = {(void*)table->plugInHeader.Retain,
                           (void*)table->plugInHeader.Release,
                           (void*)table->plugInHeader.GetAPIVersion,
                           (void*)table->Prologue,
                           (void*)table->Initialize,
                           (void*)table->Sync,
                           (void*)table->GetSummaryText,
                           (void*)table->Open,
                           (void*)table->Close,
                           (void*)table->Terminate};
    // The message counts from 1, so index 3, Prologue, is reported as slot 4.
    for (size_t i = 0; i < sizeof(slots) / sizeof(slots[0]); i++)
        EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;

    // The nines match no expected value, so a field left unwritten fails its check.
    PMPlugInAPIVersion version = {9, 9, 9, 9};
    EXPECT_EQ(table->plugInHeader.GetAPIVersion((PMPlugInHeaderInterface*)one, &version), noErr);
    EXPECT_EQ(version.buildVersionMajor, 1u);
    EXPECT_EQ(version.buildVersionMinor, 0u);
    EXPECT_EQ(version.baseVersionMajor, 1u);
    EXPECT_EQ(version.baseVersionMinor, 0u);

    one->vtable->plugInHeader.Release((PMPlugInHeaderInterface**)&one);
    two->vtable->plugInHeader.Release((PMPlugInHeaderInterface**)&two);
    // Handing out interfaces left the instance's count alone.
    EXPECT_EQ(ReleaseInstance(instance), 0u);
}

TEST_F(PlugInFrameTest, InterfaceReleaseClearsTheCallersPointer)
{
    IUnknownVTbl** instance = bundle.CreateInstance();
    ASSERT_NE(instance, nullptr);
    HRESULT result = -1;
    PlugInIntf* interface = QueryPDEInterface(instance, &result);
    ASSERT_NE(interface, nullptr);
    // Copied by value, since the calls after the last Release still need these function pointers
    // when the object can no longer be reached.
    PMPlugInHeader header = interface->vtable->plugInHeader;

    // Retain then Release: the object lives on (used through a second pointer).
    PMPlugInHeaderInterface* object = (PMPlugInHeaderInterface*)interface;
    // Release clears the pointer it is given, so releasing through alias leaves object usable. The
    // count goes from 1 to 2 and back to 1.
    PMPlugInHeaderInterface* alias = object;
    EXPECT_EQ(header.Retain(object), noErr);
    EXPECT_EQ(header.Release(&alias), noErr);
    EXPECT_EQ(alias, nullptr);
    PMPlugInAPIVersion version = {0, 0, 0, 0};
    EXPECT_EQ(header.GetAPIVersion(object, &version), noErr);
    EXPECT_EQ(version.buildVersionMajor, 1u);

    // The last Release frees it and clears the pointer; another is a no-op.
    EXPECT_EQ(header.Release(&object), noErr);
    EXPECT_EQ(object, nullptr);
    // Two levels of null: here the address of a pointer that is already null, next a null address.
    EXPECT_EQ(header.Release(&object), noErr);
    EXPECT_EQ(header.Release(nullptr), noErr);
    EXPECT_EQ(header.Retain(nullptr), noErr);

    EXPECT_EQ((*instance)->AddRef(nullptr), 0u);
    EXPECT_EQ((*instance)->Release(nullptr), 0u);
    EXPECT_EQ(ReleaseInstance(instance), 0u);
}

TEST_F(PlugInFrameTest, FactoryIsTheOnlyExportedFunction)
{
    // Option -D reads the dynamic symbol table and --defined-only drops imports, leaving what the
    // library itself exports.
    std::string command =
        "nm -D --defined-only '" + std::string(PANE_BUNDLE_DIR) + "/Contents/MacOS/PrintSetting.so' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (fgets(line, sizeof(line), pipe) != NULL) {
        char type = 0;
        char name[400] = "";
        // The address is skipped and not counted, so a full match returns 2. T marks a global
        // function and W a weak one; other symbol types are ignored. The width 399 leaves room for
        // the terminator in name.
        if (sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W'))
            functions.insert(name);
    }
    // nm's error text is discarded above, so its exit status has to reveal a failed run.
    ASSERT_EQ(pclose(pipe), 0) << "nm failed";
    // The toolchain's startup code can add these two; erasing an absent name does nothing.
    functions.erase("_init");
    functions.erase("_fini");
    // Comparing whole sets catches a missing factory as well as an extra export.
    EXPECT_EQ(functions, std::set<std::string>{"PrintSettingPluginFactory"});
}

} // namespace
