// Prologue through the real bundle: the CUPS decision, what the host is told,
// the empty context, and the localized title.
#include <gtest/gtest.h>

#include "PaneHarness.h"

using namespace pane_test;

namespace
{

// These tests call the pane's entry points directly through its function table and check what
// Prologue hands back. Each one builds a PaneDialog on rows.ppd and requires ready() before
// anything else, since the table and the session come from it. Prologue makes the context that the
// later entry points take, so a test reads the context and the reported values only after it. The
// system version is set just before that call. Live object counts taken around a step show whether
// it left anything behind.
TEST(PrologueTest, ReportsThePaneAndDecidesCUPSFromTheSystemVersion)
{
    static const struct {
        SInt32 version;
        bool cupsOK;
    } cases[] = {
        {0x1029, false}, // 10.2.9: the compiled-PPD path
        {0x1030, true},  // 10.3.0: the first system with CUPS
        {0x1048, true},  // 10.4.8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "system version " << std::hex << c.version);
        // Counted before the dialog exists, so the comparison after the inner block covers
        // everything the dialog and the pane made in between.
        long liveBefore = PDGetLiveObjectCount();
        {
            PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")});
            ASSERT_TRUE(dialog.ready()) << dialog.error;
            // The version has to be in place before Prologue runs, because cupsOK is read from the
            // context straight after that call. The switch lies between 0x1029 and 0x1030.
            PDSetSystemVersion(c.version);
            ASSERT_EQ(dialog.Prologue(), noErr);

            pst_PrintSetting context = dialog.context();
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(context->cupsOK, c.cupsOK) << "got " << context->cupsOK << ", expected " << c.cupsOK;
            EXPECT_EQ(dialog.creator, (OSType)0x70646520) << "creator 'pde '";
            EXPECT_EQ(ToStdString(dialog.kind), "com.velqo.print.pde.PrintSettingKind");
            EXPECT_EQ(ToStdString(dialog.title), "Print Settings");
            EXPECT_EQ(dialog.maxH, 150u);
            EXPECT_EQ(dialog.maxV, 300u);

            // Only cupsOK, the bundle and the title are set before Initialize.
            EXPECT_NE(context->bundleRef, nullptr);
            // This compares pointers, not text: the context and the host hold the same string
            // object.
            EXPECT_EQ(context->strTitle, dialog.title);
            EXPECT_EQ(context->session, nullptr);
            EXPECT_EQ(context->ppd, nullptr);
            EXPECT_EQ(context->ppd_CUPS, nullptr);
            EXPECT_EQ(context->popupCtlArray, nullptr);
            EXPECT_EQ(context->image, nullptr);
            EXPECT_EQ(context->alertTitle, nullptr);
            EXPECT_EQ(context->parentWindowHandler, nullptr);
            EXPECT_EQ(context->parentWindowHandlerRef, nullptr);
            EXPECT_EQ(context->tabEventHandler, nullptr);
            EXPECT_EQ(context->controlEventHandler, nullptr);
            EXPECT_EQ(context->menuEventHandler, nullptr);
            EXPECT_EQ(context->imageEventHandler, nullptr);

            // Teardown right after Prologue frees the context and the title.
            EXPECT_EQ(dialog.table()->Terminate(dialog.pdeContext, noErr), noErr);
            // The test has just called Terminate itself through the table, so the dialog must be
            // told that its context has already been ended.
            dialog.terminated = true;
        }
        // Checked outside the block, once the dialog has been destroyed as well.
        EXPECT_EQ(PDGetLiveObjectCount(), liveBefore);
    }
}

// Each case edits a copy of the bundle, so the installed strings stay as they are. One case
// translates the entry and the other removes it, which leaves the key itself as the title.
TEST(PrologueTest, TitleComesFromTheBundlesStringsTable)
{
    static const struct {
        const char* name;
        const char* from;
        const char* to;
        // Expected title in UTF-8, where C3 A9 is one accented letter. The escape \xA9 ends by
        // itself because the g after it is no hex digit.
        const char* title;
    } cases[] = {
        {"translated", "\"Print Settings\" = \"Print Settings\";", "\"Print Settings\" = \"R\xC3\xA9glages\";",
         "R\xC3\xA9glages"},
        {"untranslated", "\"Print Settings\" = \"Print Settings\";", "", "Print Settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the dialog, so it is destroyed after it and the directory outlasts the
        // pane that was loaded from it.
        BundleCopy copy("title");
        ASSERT_TRUE(copy.ok());
        // The untranslated case depends on this edit having happened: with the entry still present
        // the title would also read "Print Settings".
        ASSERT_TRUE(copy.Replace("Resources/English.lproj/Localizable.strings", c.from, c.to));
        PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")}, copy.dir);
        ASSERT_TRUE(dialog.ready()) << dialog.error;
        ASSERT_EQ(dialog.Prologue(), noErr);
        EXPECT_EQ(ToStdString(dialog.title), c.title);
    }
}

TEST(PrologueTest, BundleNotFoundByItsIdentifier)
{
    // The context keeps no bundle: Prologue still succeeds, Initialize cannot
    // read the products list.
    BundleCopy copy("identifier");
    ASSERT_TRUE(copy.ok());
    // Only the identifier in the plist changes. The bundle still loads from its directory, but a
    // lookup by the old identifier finds nothing.
    ASSERT_TRUE(copy.Replace("Info.plist", "com.velqo.print.pde.VQPSSPDE01", "com.velqo.print.pde.Other"));
    PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")}, copy.dir);
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    ASSERT_EQ(dialog.Prologue(), noErr);
    EXPECT_EQ(dialog.context()->bundleRef, nullptr);
    EXPECT_EQ(ToStdString(dialog.title), "Print Settings") << "the title falls back to its key";
    EXPECT_EQ(dialog.maxH, 150u);
    // The same status that the entry points return for a missing context; here the context exists
    // but has no bundle.
    EXPECT_EQ(dialog.Initialize(), -9530);
    EXPECT_EQ(dialog.RowCount(), 0);
}

TEST(PrologueTest, EntryPointsRefuseAMissingContext)
{
    PaneDialog dialog(SessionSpec{FixturePath("rows.ppd")});
    ASSERT_TRUE(dialog.ready()) << dialog.error;
    PlugInIntfVTable* table = dialog.table();
    PMPDEFlags flags = 0;
    // Both outputs start as non-null pointers that are never followed. The null checks below
    // therefore prove that GetSummaryText clears them even when it refuses the call.
    CFArrayRef titles = (CFArrayRef)&flags;
    CFArrayRef summaries = (CFArrayRef)&flags;

    EXPECT_EQ(table->Initialize(NULL, &flags, NULL, dialog.session.parentPane, dialog.session.session), -9530);
    // Sync refuses with a status of its own, not the -9530 of the other entry points.
    EXPECT_EQ(table->Sync(NULL, dialog.session.session, 1), -30879);
    EXPECT_EQ(table->GetSummaryText(NULL, &titles, &summaries), -9530);
    EXPECT_EQ(titles, nullptr);
    EXPECT_EQ(summaries, nullptr);
    EXPECT_EQ(table->Open(NULL), -9530);
    EXPECT_EQ(table->Close(NULL), -9530);
    EXPECT_EQ(table->Terminate(NULL, noErr), -9530);

    // Without a place for the context nothing is made and nothing written.
    long liveBefore = PDGetLiveObjectCount();
    // These starting values are recognizable, so any write by the refused call would show up
    // below.
    OSType creator = 0x3F3F3F3F;
    CFStringRef kind = CFSTR("untouched");
    CFStringRef title = CFSTR("untouched");
    UInt32 maxH = 7, maxV = 7;
    EXPECT_EQ(table->Prologue(NULL, &creator, &kind, &title, &maxH, &maxV), -9530);
    EXPECT_EQ(creator, (OSType)0x3F3F3F3F);
    EXPECT_EQ(ToStdString(kind), "untouched");
    EXPECT_EQ(ToStdString(title), "untouched");
    EXPECT_EQ(maxH, 7u);
    EXPECT_EQ(maxV, 7u);
    EXPECT_EQ(PDGetLiveObjectCount(), liveBefore) << "no title was left behind";

    // A context without a session is refused as well.
    ASSERT_EQ(dialog.Prologue(), noErr);
    // The context is now a real one, so the missing session is the only reason left to refuse.
    EXPECT_EQ(table->Initialize(dialog.pdeContext, &flags, NULL, dialog.session.parentPane, NULL), -9530);
    EXPECT_EQ(table->Sync(dialog.pdeContext, NULL, 1), -30879);
}

} // namespace
