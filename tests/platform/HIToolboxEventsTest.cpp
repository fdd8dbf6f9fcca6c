// Carbon event dispatch: newest handler first, eventNotHandledErr passing the
// event on down to the target's standard behaviour, CallNextEventHandler,
// removal during dispatch, and event parameters.
#include <Carbon/Carbon.h>
#include <PlatformDriving/PlatformDriving.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A handler that writes its name into a shared log and answers a fixed status;
// it can also remove a handler or pass the event on explicitly.
struct Recorder {
    std::string name;
    // The default lets the event travel on; any other status ends the dispatch with that status as
    // its result.
    OSStatus result = eventNotHandledErr;
    // RecordingHandler uses this without a check, so it must be set before an event is sent, by
    // install() or by hand.
    std::vector<std::string>* log = nullptr;
    EventHandlerRef self = nullptr;
    // Points at a variable holding a reference, not at the reference itself, so it can name
    // another recorder's self or this one's own. The removal is tried again at each call until
    // this is set back to null.
    EventHandlerRef* removeWhenCalled = nullptr;
    bool callNext = false;
    // Starts at a value no test expects, so noErr here proves that CallNextEventHandler ran and
    // answered.
    OSStatus nextStatus = 1;
};

// The name is logged before anything else happens, so a handler that removes itself still appears,
// and one that calls the next handler appears ahead of it.
OSStatus RecordingHandler(EventHandlerCallRef call, EventRef event, void* userData)
{
    Recorder* recorder = static_cast<Recorder*>(userData);
    recorder->log->push_back(recorder->name);
    if (recorder->removeWhenCalled)
        RemoveEventHandler(*recorder->removeWhenCalled);
    if (recorder->callNext)
        recorder->nextStatus = CallNextEventHandler(call, event);
    return recorder->result;
}

const EventTypeSpec kCommandSpec = {kEventClassCommand, kEventCommandProcess};

// Provides a window as event target and a log shared by the recorders installed on it. A test may
// replace the window or set it to null, since TearDown disposes of whatever the member holds by
// then.
class EventDispatchTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        liveAtStart = PDGetLiveObjectCount();
        PDResetRecords();
        Rect bounds = {0, 0, 100, 100};
        ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &window));
    }
    void TearDown() override
    {
        DisposeWindow(window);
        PDResetRecords();
        EXPECT_EQ(liveAtStart, PDGetLiveObjectCount()) << "objects left alive";
    }

    // Installs recorder on the window for the command event.
    void install(Recorder& recorder)
    {
        // The recorder's own address becomes the handler's user data, so it must stay in place for
        // as long as events can reach the window.
        recorder.log = &log;
        ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(window), NewEventHandlerUPP(RecordingHandler), 1,
                                             &kCommandSpec, &recorder, &recorder.self));
    }

    long liveAtStart = 0;
    WindowRef window = nullptr;
    std::vector<std::string> log;
};

TEST_F(EventDispatchTest, HandlersRunNewestFirstAndPassTheCommandToTheStandardBehaviour)
{
    // Each case: the statuses of the first, second and third installed handler,
    // which of them run, and whether printing went ahead.
    struct Case {
        const char* what;
        // Given in order of installation, whereas called lists the names in the order they run,
        // newest first.
        OSStatus first, second, third;
        std::vector<std::string> called;
        OSStatus status;
        long prints;
    };
    // Just eventNotHandledErr moves the event along. In "middle fails" the -50 stops it before
    // "first", and in "oldest consumes" the 7 reaches the sender unchanged and keeps the standard
    // behaviour from printing.
    static const Case cases[] = {
        {"all pass",
         eventNotHandledErr,
         eventNotHandledErr,
         eventNotHandledErr,
         {"third", "second", "first"},
         noErr,
         1},
        {"newest consumes", eventNotHandledErr, eventNotHandledErr, noErr, {"third"}, noErr, 0},
        {"middle fails", eventNotHandledErr, -50, eventNotHandledErr, {"third", "second"}, -50, 0},
        {"oldest consumes", 7, eventNotHandledErr, eventNotHandledErr, {"third", "second", "first"}, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window per case drops the handlers of the previous one, whose recorders have
        // already gone out of scope.
        DisposeWindow(window);
        Rect bounds = {0, 0, 100, 100};
        ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &window));
        PDResetRecords();
        log.clear();
        Recorder first{"first", c.first}, second{"second", c.second}, third{"third", c.third};
        install(first);
        install(second);
        install(third);

        OSStatus status = PDSendCommand(window, kHICommandOK);

        EXPECT_EQ(c.called, log);
        EXPECT_EQ(c.status, status) << "got " << status << ", expected " << c.status;
        // The print count stands for the standard behaviour of the OK command: it is 1 only where
        // the three handlers all passed the event on.
        EXPECT_EQ(c.prints, PDGetPrintCount());
    }
}

TEST_F(EventDispatchTest, StandardBehaviourKnowsOnlyOkAndCancel)
{
    struct Case {
        UInt32 command;
        OSStatus status;
        long prints, cancels;
    };
    // An unknown command falls through to the sender as eventNotHandledErr and touches neither
    // count.
    static const Case cases[] = {
        {kHICommandOK, noErr, 1, 0},
        {kHICommandCancel, noErr, 0, 1},
        {0x61626364 /* 'abcd' */, eventNotHandledErr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The counts add up across sends, so they are cleared to judge each command by itself.
        PDResetRecords();
        EXPECT_EQ(c.status, PDSendCommand(window, c.command));
        EXPECT_EQ(c.prints, PDGetPrintCount());
        EXPECT_EQ(c.cancels, PDGetCancelCount());
    }
}

TEST_F(EventDispatchTest, HandlersOfOtherEventsAreNotCalled)
{
    static const EventTypeSpec otherSpec = {kEventClassControl, kEventControlHit};
    // Answers noErr on purpose: were it called for the command, it would consume it and the print
    // count would stay 0.
    Recorder other{"other", noErr};
    // Set by hand because install() registers for the command event, and this handler must be
    // registered for a different one.
    other.log = &log;
    ASSERT_EQ(noErr,
              InstallEventHandler(GetWindowEventTarget(window), RecordingHandler, 1, &otherSpec, &other, nullptr));

    EXPECT_EQ(noErr, PDSendCommand(window, kHICommandOK));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(1, PDGetPrintCount());
}

TEST_F(EventDispatchTest, CallNextEventHandlerRunsTheRestOnce)
{
    Recorder first{"first"}, second{"second", eventNotHandledErr};
    install(first);
    install(second);
    // Setting this after install() works because the handler reads the recorder through its
    // address when the event arrives.
    second.callNext = true;

    // The sender gets the answer of "second" itself, not the noErr that the passed-on call
    // returned. Although that answer is eventNotHandledErr, the rest of the chain is not run
    // again.
    EXPECT_EQ(eventNotHandledErr, PDSendCommand(window, kHICommandOK));
    EXPECT_EQ((std::vector<std::string>{"second", "first"}), log);
    EXPECT_EQ(noErr, second.nextStatus) << "the standard behaviour answered the passed-on command";
    EXPECT_EQ(1, PDGetPrintCount()) << "the standard behaviour ran exactly once";
}

TEST_F(EventDispatchTest, RemovalDuringDispatchIsSafe)
{
    // The newest handler removes itself, the middle one removes the oldest:
    // the oldest is skipped although it was in the chain, and the next dispatch
    // reaches only the middle one.
    Recorder first{"first"}, second{"second"}, third{"third"};
    install(first);
    install(second);
    install(third);
    // "third" runs first and drops itself; "second" runs next and drops "first" before its turn
    // comes.
    third.removeWhenCalled = &third.self;
    second.removeWhenCalled = &first.self;

    EXPECT_EQ(noErr, PDSendCommand(window, kHICommandOK));
    EXPECT_EQ((std::vector<std::string>{"third", "second"}), log);
    // Both handlers that ran passed the event on, so the standard behaviour still follows after
    // the removals.
    EXPECT_EQ(1, PDGetPrintCount());

    log.clear();
    // "first" is already gone, so "second" must stop asking for its removal.
    second.removeWhenCalled = nullptr;
    EXPECT_EQ(noErr, PDSendCommand(window, kHICommandOK));
    EXPECT_EQ((std::vector<std::string>{"second"}), log);
    EXPECT_EQ(paramErr, RemoveEventHandler(first.self)) << "a removed handler is not removed twice";
}

// A handler that disposes the window it is installed on.
OSStatus DisposingHandler(EventHandlerCallRef, EventRef, void* userData)
{
    // The user data here is the window itself, not a Recorder as with RecordingHandler.
    DisposeWindow(static_cast<WindowRef>(userData));
    return eventNotHandledErr;
}

TEST_F(EventDispatchTest, DisposingTheTargetDuringDispatchStopsIt)
{
    Recorder first{"first"};
    install(first);
    // Installed after "first", so it runs before it and the window is gone by the time "first"
    // would be reached.
    ASSERT_EQ(noErr,
              InstallEventHandler(GetWindowEventTarget(window), DisposingHandler, 1, &kCommandSpec, window, nullptr));

    // The handler's own eventNotHandledErr comes back, because neither "first" nor the standard
    // behaviour is run for a window that no longer exists.
    EXPECT_EQ(eventNotHandledErr, PDSendCommand(window, kHICommandOK));
    EXPECT_TRUE(log.empty()) << "no handler of a disposed window runs";
    EXPECT_EQ(0, PDGetPrintCount());
    EXPECT_EQ(paramErr, PDSendCommand(window, kHICommandOK));
    EXPECT_EQ(nullptr, GetWindowEventTarget(window));
    // Keeps TearDown from disposing of the same window a second time.
    window = nullptr;
}

TEST(EventHandlerInstall, RefusesBadArguments)
{
    Rect bounds = {0, 0, 10, 10};
    WindowRef window = nullptr;
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &window));
    EventTargetRef target = GetWindowEventTarget(window);
    // Deliberately not null, as clearing could not be observed otherwise; it is never used as a
    // handler.
    EventHandlerRef ref = reinterpret_cast<EventHandlerRef>(1);

    EXPECT_EQ(paramErr, InstallEventHandler(nullptr, RecordingHandler, 1, &kCommandSpec, nullptr, &ref));
    EXPECT_EQ(nullptr, ref) << "the out-parameter is cleared first";
    EXPECT_EQ(paramErr, InstallEventHandler(target, nullptr, 1, &kCommandSpec, nullptr, nullptr));
    EXPECT_EQ(paramErr, InstallEventHandler(target, RecordingHandler, 1, nullptr, nullptr, nullptr));
    EXPECT_EQ(paramErr, RemoveEventHandler(nullptr));

    DisposeWindow(window);
    // target was fetched while the window was alive, so this tests a stale reference rather than a
    // null one.
    EXPECT_EQ(paramErr, InstallEventHandler(target, RecordingHandler, 1, &kCommandSpec, nullptr, nullptr))
        << "the target of a disposed window is gone";
}

TEST(EventParameters, AreStoredByValueAndCheckedByTypeAndSize)
{
    long liveAtStart = PDGetLiveObjectCount();
    EventRef event = nullptr;
    ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, kEventAttributeNone, &event));
    EXPECT_EQ((UInt32)kEventClassControl, GetEventClass(event));
    EXPECT_EQ((UInt32)kEventControlHit, GetEventKind(event));

    // A pattern that fills both halves of a 64-bit pointer, so losing either half would show. It
    // is compared but never followed.
    ControlRef stored = reinterpret_cast<ControlRef>(0x1234567890ABCDEFull);
    ASSERT_EQ(noErr, SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof stored, &stored));
    // Clearing the source proves that the event kept a copy of the value and not the address of
    // this variable.
    stored = nullptr;

    ControlRef read = nullptr;
    EventParamType actualType = 0;
    UInt32 actualSize = 0;
    EXPECT_EQ(noErr, GetEventParameter(event, kEventParamDirectObject, typeControlRef, &actualType, sizeof read,
                                       &actualSize, &read));
    EXPECT_EQ(reinterpret_cast<ControlRef>(0x1234567890ABCDEFull), read);
    EXPECT_EQ((EventParamType)typeControlRef, actualType);
    EXPECT_EQ(sizeof(ControlRef), actualSize);

    // A pointer is never stored or handed out cut to 32 bits; the buffer is left alone.
    UInt32 halfPointer = 0x12345678;
    EXPECT_EQ(paramErr, SetEventParameter(event, kEventParamDirectObject, typeControlRef, 4, &halfPointer));
    HICommand command = {};
    // 14 bytes is the size of the structure with a 4-byte menu reference: 4 + 4 + 4 + 2. With an
    // 8-byte pointer that is too short.
    EXPECT_EQ(paramErr, SetEventParameter(event, kEventParamDirectObject, typeHICommand, 14, &command));
    UInt32 shortBuffer[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    EXPECT_EQ(paramErr,
              GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, 4, nullptr, shortBuffer));
    EXPECT_EQ(0xAAAAAAAAu, shortBuffer[0]);

    // The name matches but the type does not, and the value is not converted. The next check has
    // the type right and the name wrong, with the same answer.
    EXPECT_EQ(eventParameterNotFoundErr,
              GetEventParameter(event, kEventParamDirectObject, typeMenuRef, nullptr, sizeof read, nullptr, &read));
    EXPECT_EQ(eventParameterNotFoundErr,
              GetEventParameter(event, 0x6B657920 /* 'key ' */, typeControlRef, nullptr, sizeof read, nullptr, &read));

    // Plain data is copied up to the buffer's size.
    const char bytes[] = "abcdef";
    ASSERT_EQ(noErr, SetEventParameter(event, 0x64617461 /* 'data' */, 0x54455854 /* 'TEXT' */, 6, bytes));
    // The fourth byte is a guard: a read limited to 3 bytes must leave the 'x' alone.
    char part[4] = {0, 0, 0, 'x'};
    EXPECT_EQ(noErr, GetEventParameter(event, 0x64617461, 0x54455854, nullptr, 3, &actualSize, part));
    EXPECT_EQ(std::string("abc"), std::string(part, 3));
    EXPECT_EQ('x', part[3]);
    // The reported size is the 6 bytes stored, not the 3 copied, so a caller can tell that its
    // buffer was too small.
    EXPECT_EQ(6u, actualSize);

    // Retaining returns the same event and adds a reference to the one from CreateEvent, hence the
    // two releases below.
    EXPECT_EQ(event, RetainEvent(event));
    ReleaseEvent(event);
    ReleaseEvent(event);
    EXPECT_EQ(liveAtStart, PDGetLiveObjectCount());
    EXPECT_EQ(paramErr, SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof read, &read))
        << "a released event is recognised as gone";
}

} // namespace
