// Allocation failures of the plug-in frame and the context, through a
// test-only build of the bundle whose own malloc calls can be made to fail.
#include <gtest/gtest.h>

#include "PaneHarness.h"

using namespace pane_test;

namespace
{

// The argument is how many further allocations of the bundle may succeed before they start to
// fail: 0 fails the first one, 1 lets one through, and -1 lifts the limit.
typedef void (*ArmFunction)(long allowed);

class AllocFailTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(bundle.ok()) << bundle.error;
        factory = bundle.Factory();
        ASSERT_NE(factory, nullptr);
        // The hook is looked up by name in the loaded plug-in because it has to limit that
        // bundle's own allocations. The result is asserted before a test can call through it.
        arm =
            (ArmFunction)CFBundleGetFunctionPointerForName(CFPlugInGetBundle(bundle.plugIn), CFSTR("PaneAllocFailArm"));
        ASSERT_NE(arm, nullptr) << "the test bundle lacks its allocation hook";
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the hook may still be null.
        // Lifting the limit here covers tests that end while it is armed, before the bundle member
        // is destroyed.
        if (arm != nullptr)
            arm(-1);
    }

    LoadedBundle bundle{PANE_ALLOCFAIL_BUNDLE_DIR};
    LoadedBundle::FactoryFunction factory = nullptr;
    ArmFunction arm = nullptr;
};

TEST_F(AllocFailTest, FactoryWithoutMemoryMakesNoInstance)
{
    // Counted after the bundle is loaded, so the comparison below covers the factory call alone.
    long liveBefore = PDGetLiveObjectCount();
    arm(0);
    EXPECT_EQ(factory(kCFAllocatorDefault, bundle.typeID), nullptr);
    EXPECT_EQ(PDGetPlugInInstanceCount(bundle.factoryID), 0);
    EXPECT_EQ(PDGetLiveObjectCount(), liveBefore) << "the factory UUID is released";
}

TEST_F(AllocFailTest, InterfaceWithoutMemoryIsNotHandedOut)
{
    // The object is the first allocation of a PDE query, its table the second.
    for (long allowed : {0L, 1L}) {
        SCOPED_TRACE(testing::Message() << allowed << " allocations allowed");
        IUnknownVTbl** instance = (IUnknownVTbl**)factory(kCFAllocatorDefault, bundle.typeID);
        ASSERT_NE(instance, nullptr);
        arm(allowed);
        HRESULT result = 0;
        PlugInIntf* interface = QueryPDEInterface(instance, &result);
        EXPECT_EQ(result, memFullErr) << "got " << result << ", expected " << memFullErr;
        EXPECT_EQ(interface, nullptr);
        arm(-1);

        // The instance is unharmed and a later query succeeds.
        interface = QueryPDEInterface(instance, &result);
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(result, S_OK);
        interface->vtable->plugInHeader.Release((PMPlugInHeaderInterface**)&interface);
        // A count of 0 shows that the failed query left no extra reference on the instance.
        EXPECT_EQ((*instance)->Release(instance), 0u);
    }
}

TEST_F(AllocFailTest, PrologueWithoutMemoryWritesNothing)
{
    IUnknownVTbl** instance = (IUnknownVTbl**)factory(kCFAllocatorDefault, bundle.typeID);
    ASSERT_NE(instance, nullptr);
    HRESULT result = 0;
    PlugInIntf* interface = QueryPDEInterface(instance, &result);
    ASSERT_NE(interface, nullptr);

    // The address of a local cannot be a context the pane made, so an overwritten output shows up
    // at once.
    int sentinel = 0;
    PMPDEContext context = &sentinel;
    OSType creator = 0x6E6F6E65;
    CFStringRef kind = CFSTR("unset");
    CFStringRef title = CFSTR("unset");
    UInt32 maxH = 7, maxV = 8;
    long liveBefore = PDGetLiveObjectCount();
    arm(0);
    EXPECT_EQ(interface->vtable->Prologue(&context, &creator, &kind, &title, &maxH, &maxV), -9530);
    EXPECT_EQ(context, (PMPDEContext)&sentinel);
    EXPECT_EQ(creator, (OSType)0x6E6F6E65);
    // Equal CFSTR literals in one source file are the same constant object, so comparing the
    // pointers is enough.
    EXPECT_EQ(kind, CFSTR("unset"));
    EXPECT_EQ(title, CFSTR("unset"));
    EXPECT_EQ(maxH, 7u);
    EXPECT_EQ(maxV, 8u);
    EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);

    interface->vtable->plugInHeader.Release((PMPlugInHeaderInterface**)&interface);
    (*instance)->Release(instance);
}

} // namespace
