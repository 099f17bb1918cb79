/*
 * Drives KvDispatcher through its list of open stacks, stack lookup, loading and saving, the last
 * part of the message path, and library mappings. Stacks come from fake services and files from a
 * scratch folder, so a test controls both what is open and what is on disk. Fake stacks and
 * handler sources append to one shared log, and comparing that log shows who got a message and in
 * what order. The dispatcher also works through engine globals, such as the default stack, the
 * stacks in use and the handler sources, so a test that points a global at its own local object
 * clears it before that object goes away.
 */
#include "engine/core/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_state.h"
#include "foundation/kv_number.h"
#include "foundation/kv_value.h"
#include "tests/support/stack_file_doubles.h"

namespace {

// Gives each test a new dispatcher and a current folder of its own. The base class is set up first
// and torn down last, because the stacks and files of a test live inside that span.
class DispatcherTest : public ScratchCurrentFolderTest {
protected:
    // Being a member, it is built before SetUp and destroyed after TearDown, so it still exists
    // while TearDown destroys the remaining stacks.
    FakeStackServices services;
    KvDispatcher *dispatcher = nullptr;
    // Stacks from OpenStack keep a pointer to this vector and FixedSource keeps a reference, so
    // entries from different receivers land in one sequence.
    std::vector<std::string> log;

    void SetUp() override {
        ScratchCurrentFolderTest::SetUp();
        dispatcher = new KvDispatcher();
        // Loading a plain file with no stack open turns this on, so it is put back here for the
        // tests that follow in the same process.
        g_noUi = false;
    }
    void TearDown() override {
        // Takes the first stack until the list is empty, which ends only because destroyStack
        // removes the stack from the list.
        while (KvObject *stack = dispatcher->getStacks())
            dispatcher->destroyStack(stack);
        delete dispatcher;
        // Destroying a stack can move these handles to another one, so they are cleared after the
        // loop and not before it.
        KvObjectHandleAssign(g_defaultStack, nullptr);
        KvObjectHandleAssign(g_lastTopLevelStack, nullptr);
        ScratchCurrentFolderTest::TearDown();
    }
    // Names the stack and connects it to the log before the dispatcher sees it. Appending puts it
    // last, so the order of calls is the order of the list.
    FakeStack *OpenStack(const char *name, const char *label = "") {
        KvObject *stack = nullptr;
        services.createStack(stack);
        stack->setName(KvNAME(name));
        FakeStackServices::Fake(stack)->label = label;
        FakeStackServices::Fake(stack)->log = &log;
        dispatcher->appendStack(stack);
        return FakeStackServices::Fake(stack);
    }
    // Callers start r_stack at null, so that a load that gives no stack can be told from one that
    // does.
    KvIoStatus Load(const std::string &path, KvObject *&r_stack) {
        KvAutoString given(MakeString(path));
        return dispatcher->loadStackFile(given, r_stack);
    }
};

TEST_F(DispatcherTest, EmptyDispatcher) {
    EXPECT_EQ(dispatcher->getStacks(), nullptr);
    uint32_t calls = 0;
    // The callback would return true if it ran, so the true result and the count of 0 together
    // show that an empty list counts as not refused.
    EXPECT_TRUE(dispatcher->forEachStack([](KvObject *, void *c) { return ++*static_cast<uint32_t *>(c) > 0; },
                                         &calls));
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(dispatcher->findStackByName(nullptr), nullptr);
}

TEST_F(DispatcherTest, ListsStacksAndStopsAtTheFirstRefusal) {
    OpenStack("One");
    OpenStack("Two");
    OpenStack("Three");
    KvAutoString names;
    ASSERT_TRUE(dispatcher->getMainStackNames(names.OutRef()));
    // Names are separated by newlines, with none after the last, in the order the stacks were
    // opened.
    EXPECT_EQ(Utf8(names), "One\nTwo\nThree");
    std::vector<std::string> seen;
    // The callback refuses at "Two", so the walk ends there: "Three" is not visited, and the
    // refusal comes back as the result of forEachStack.
    EXPECT_FALSE(dispatcher->forEachStack(
        [](KvObject *stack, void *c) {
            static_cast<std::vector<std::string> *>(c)->push_back(StackName(stack));
            return StackName(stack) != "Two";
        },
        &seen));
    EXPECT_EQ(seen, (std::vector<std::string>{"One", "Two"}));
}

TEST_F(DispatcherTest, DestroyingTheDefaultStackMovesTheDefault) {
    FakeStack *one = OpenStack("One");
    FakeStack *two = OpenStack("Two");
    // Both globals point at the stack about to be destroyed, so each has to move to "One", the
    // stack still open.
    KvObjectHandleAssign(g_lastTopLevelStack, two);
    KvObjectHandleAssign(g_defaultStack, two);
    dispatcher->destroyStack(two);
    EXPECT_EQ(KvObjectHandleGet(g_lastTopLevelStack), one);
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), one);
}

TEST_F(DispatcherTest, FindsStacksByNameThenByFile) {
    OpenStack("Open");
    // Lookup gets only the stack name "My Stack" and must arrive at my_stack.kv: lower case, with
    // an underscore for the space. The next file does the same for the .zor ending.
    WriteFile(Path("my_stack.kv"), "script \"My Stack\"\non x\nend x\n");
    WriteFile(Path("other.zor"), "script \"Other\"\n");
    WriteFile(Path("listed.kv"), "script \"Listed\"\n");
    services.stackFiles.push_back({"Listed", Path("listed.kv")});

    // No file is called "open", so this answer comes from the open stack and shows that case is
    // ignored.
    EXPECT_EQ(StackName(dispatcher->findStackByName(KvNAME("open"))), "Open");
    KvObject *found = dispatcher->findStackByName(KvNAME("My Stack"));
    EXPECT_EQ(StackName(found), "My Stack");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Utf8(FakeStackServices::Fake(found)->fileName), Path("my_stack.kv"));
    // A stack brought in by a lookup stays hidden; finding it does not show it.
    EXPECT_FALSE(found->getFlag(kKvObjectFlagVisible));
    EXPECT_EQ(StackName(dispatcher->findStackByName(KvNAME("Other"))), "Other");
    EXPECT_EQ(StackName(dispatcher->findStackByName(KvNAME("Listed"))), "Listed");
    EXPECT_EQ(dispatcher->findStackByName(KvNAME("Nowhere")), nullptr);
}

TEST_F(DispatcherTest, LoadingAnOpenStackAgainKeepsTheOpenOne) {
    // The two names differ only in case, which is enough for them to count as the same stack.
    WriteFile(Path("a.kv"), "script \"Twin\"\n");
    WriteFile(Path("b.kv"), "script \"twin\"\n");
    KvObject *first = nullptr, *second = nullptr;
    ASSERT_EQ(Load(Path("a.kv"), first), kKvIoStatusNormal);
    // Taken after the first load, so the difference below counts only what the second load
    // destroys: the newly read duplicate. The open stack is returned instead and keeps a.kv as its
    // file.
    uint32_t destroyed = services.destroyed;
    ASSERT_EQ(Load(Path("b.kv"), second), kKvIoStatusNormal);
    EXPECT_EQ(second, first);
    EXPECT_EQ(services.destroyed, destroyed + 1);
    EXPECT_EQ(Utf8(FakeStackServices::Fake(first)->fileName), Path("a.kv"));
}

TEST_F(DispatcherTest, FilesThatAreNoStack) {
    // The row that needs no open stack must come first, since no row closes what earlier rows
    // opened. The plain file rows need one open, because without it a plain file is run as a
    // script.
    struct Case {
        const char *label;
        // A std::string can hold zero bytes when given a length. The newer binary row passes 12: 8
        // for "ZORA9000", 2 for \x01\x02 and 2 for the zeros.
        std::string bytes;
        bool stackOpen;
        KvIoStatus status;
        const char *result;
        const char *stack;
    } cases[] = {
        {"short script-only file", "script \"S\"", false, kKvIoStatusNormal, "", "S"},
        {"short plain file, stack open", "abc", true, kKvIoStatusError, kKvStackErrorNotAStack, nullptr},
        {"plain file, stack open", std::string(300, 'x'), true, kKvIoStatusError, kKvStackErrorNotAStack, nullptr},
        {"damaged binary", "ZORA8100\x01\x02", true, kKvIoStatusError, kKvStackErrorCorrupted, nullptr},
        {"newer binary", std::string("ZORA9000\x01\x02\0\0", 12), true, kKvIoStatusError,
         kKvStackErrorNewerVersion, nullptr},
    };
    for (const Case &c : cases) {
        if (c.stackOpen && dispatcher->getStacks() == nullptr)
            OpenStack("Open");
        WriteFile(Path("file"), c.bytes);
        KvObject *stack = nullptr;
        EXPECT_EQ(Load(Path("file"), stack), c.status) << c.label;
        EXPECT_EQ(ResultText(), c.result) << c.label;
        EXPECT_EQ(StackName(stack), c.stack != nullptr ? c.stack : "<none>") << c.label;
    }
}

TEST_F(DispatcherTest, PlainFileWithNoStackOpenRunsAsTheHiddenScriptStack) {
    WriteFile(Path("run"), "on startup\nend startup");
    KvObject *stack = nullptr;
    EXPECT_EQ(Load(Path("run"), stack), kKvIoStatusNormal);
    KvObject *hidden = dispatcher->getStacks();
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(StackName(hidden), "zorScript");
    // The file has no newline after its last line, yet the script ends with one: loading adds it.
    EXPECT_EQ(Utf8(hidden->getScript()), "on startup\nend startup\n");
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), hidden);
    EXPECT_TRUE(g_noUi);

    // Empties the list again, so that the second file too is loaded with no stack open.
    dispatcher->destroyStack(hidden);
    WriteFile(Path("bad"), "error here");
    EXPECT_EQ(Load(Path("bad"), stack), kKvIoStatusError);
}

TEST_F(DispatcherTest, SavesScriptOnlyAndBinaryStacks) {
    WriteFile(Path("text.kv"), "script \"Text\"\r\non x\r\nend x\r\n");
    KvObject *text = nullptr;
    ASSERT_EQ(Load(Path("text.kv"), text), kKvIoStatusNormal);
    // With no file name given, the stack goes back to the file it was loaded from.
    ASSERT_EQ(dispatcher->saveStack(text, nullptr, -1), kKvIoStatusNormal) << ResultText();
    // The CRLF line ends survive the round trip, and the saved file gains the three bytes of a
    // UTF-8 byte order mark.
    EXPECT_EQ(ReadFile(Path("text.kv")), "\xEF\xBB\xBFscript \"Text\"\r\non x\r\nend x\r\n");

    FakeStack *binary = OpenStack("Binary");
    // This stack was never loaded from a file, so without a target there is nowhere to save it.
    EXPECT_EQ(dispatcher->saveStack(binary, nullptr, -1), kKvIoStatusError);
    EXPECT_EQ(ResultText(), kKvStackErrorNoFilename);
    // While the stack is the main stack of the services, saving is refused even with a target. The
    // same call succeeds once this is cleared, so the refusal depends on this setting alone.
    services.mainStack = binary;
    KvAutoString target(MakeString(Path("binary.kv")));
    EXPECT_EQ(dispatcher->saveStack(binary, target, -1), kKvIoStatusError);
    EXPECT_EQ(ResultText(), "can't save into standalone");
    services.mainStack = nullptr;
    ASSERT_EQ(dispatcher->saveStack(binary, target, -1), kKvIoStatusNormal);
    EXPECT_EQ(ReadFile(Path("binary.kv")).substr(0, 8), "ZORA7000");
}

// A handler set at the end of the path that answers one status.
class FixedSource : public KvMessageHandlerSource {
public:
    FixedSource(std::vector<std::string> &log, const char *label, KvEngineStatus status)
        : m_log(log), m_label(label), m_status(status) {}
    bool isLoaded() override { return true; }
    // Logs the label without the message name, so its entries read "libraries" where a stack
    // writes "used1:m". The status is read after onHandle, so the callback must not destroy this
    // source.
    KvEngineStatus handle(uint32_t, KvNameRef, KvMessageParameter *parameters) override {
        m_log.push_back(m_label);
        seen = parameters;
        // Calling an empty std::function throws, so a source without a callback skips this.
        if (onHandle)
            onHandle();
        return m_status;
    }
    std::function<void()> onHandle;
    // Points at the caller's own parameter and is not a copy, so it is valid only as long as that
    // parameter.
    KvMessageParameter *seen = nullptr;

private:
    std::vector<std::string> &m_log;
    const char *m_label;
    KvEngineStatus m_status;
};

TEST_F(DispatcherTest, EndOfTheMessagePath) {
    struct Case {
        const char *label;
        // The answer of each stage in turn; inUse applies to both used stacks.
        KvEngineStatus inUse, back, externals, libraries;
        // In the row "passed by a used stack", the later stages answer not handled, yet the result
        // stays pass: once a stage has passed the message, not handled does not replace it.
        KvEngineStatus result;
        // The log expected when delivery ends. In the row "external handles", the libraries would
        // also answer normal but are missing here, because the first normal ends the walk.
        std::vector<std::string> reached;
    } cases[] = {
        {"nobody", kKvEngineStatusNotHandled, kKvEngineStatusNotHandled, kKvEngineStatusNotHandled,
         kKvEngineStatusNotHandled, kKvEngineStatusNotHandled,
         {"used2:m", "used1:m", "back:m", "externals", "libraries"}},
        {"back script handles", kKvEngineStatusNotHandled, kKvEngineStatusNormal, kKvEngineStatusNormal,
         kKvEngineStatusNormal, kKvEngineStatusNormal, {"used2:m", "used1:m", "back:m"}},
        {"passed by a used stack", kKvEngineStatusPass, kKvEngineStatusNotHandled, kKvEngineStatusNotHandled,
         kKvEngineStatusNotHandled, kKvEngineStatusPass,
         {"used2:m", "used1:m", "back:m", "externals", "libraries"}},
        {"used stack handles", kKvEngineStatusNormal, kKvEngineStatusNormal, kKvEngineStatusNormal,
         kKvEngineStatusNormal, kKvEngineStatusNormal, {"used2:m"}},
        {"external handles", kKvEngineStatusNotHandled, kKvEngineStatusNotHandled, kKvEngineStatusNormal,
         kKvEngineStatusNormal, kKvEngineStatusNormal, {"used2:m", "used1:m", "back:m", "externals"}},
        {"library handles", kKvEngineStatusNotHandled, kKvEngineStatusNotHandled, kKvEngineStatusNotHandled,
         kKvEngineStatusNormal, kKvEngineStatusNormal,
         {"used2:m", "used1:m", "back:m", "externals", "libraries"}},
    };
    for (const Case &c : cases) {
        log.clear();
        // These live for one row only, so the globals and the list entry that refer to them are
        // undone at the end of the loop body.
        FakeStack used1, used2, back;
        used1.label = "used1";
        used2.label = "used2";
        back.label = "back";
        for (FakeStack *stack : {&used1, &used2, &back})
            stack->log = &log;
        used1.handleStatus = used2.handleStatus = c.inUse;
        back.handleStatus = c.back;
        // The array lists used1 before used2, but the expected logs start with used2: the stack
        // added last is asked first.
        KvObject *inUse[] = {&used1, &used2};
        g_stacksInUse = inUse;
        g_stacksInUseCount = 2;
        KvScriptListEntry *entry = new KvScriptListEntry(&back);
        KvDLListAppend(entry, g_backScripts);
        FixedSource externals(log, "externals", c.externals), libraries(log, "libraries", c.libraries);
        g_externalHandlers = &externals;
        g_libraryHandlers = &libraries;

        EXPECT_EQ(dispatcher->handleMessage(0, KvNAME("m"), nullptr, nullptr), c.result) << c.label;
        EXPECT_EQ(log, c.reached) << c.label;

        g_externalHandlers = g_libraryHandlers = nullptr;
        g_stacksInUse = nullptr;
        g_stacksInUseCount = 0;
        // The entry leaves the list before it is deleted, so g_backScripts does not keep a pointer
        // to freed memory for the next row.
        KvDLListRemove(entry, g_backScripts);
        delete entry;
    }
}

TEST_F(DispatcherTest, LibraryThatDeletesTheTargetHandlesTheMessage) {
    // Allocated with new because the callback below deletes it in the middle of delivery.
    FakeStack *target = new FakeStack();
    KvMessageTargetState saved = KvMessageTargetSet(target, 0);
    FixedSource libraries(log, "libraries", kKvEngineStatusNotHandled);
    libraries.onHandle = [&] { delete target; };
    g_libraryHandlers = &libraries;
    // The library answers not handled, but its callback has deleted the target, so the dispatcher
    // reports the message as handled.
    EXPECT_EQ(dispatcher->handleMessage(0, KvNAME("m"), nullptr, nullptr), kKvEngineStatusNormal);
    g_libraryHandlers = nullptr;
    KvMessageTargetRestore(saved);
}

// A handler call passes a real without a number value; a source, which
// reads only values, gets one.
TEST_F(DispatcherTest, SourcesSeeRealParametersAsNumbers) {
    FixedSource libraries(log, "libraries", kKvEngineStatusNormal);
    g_libraryHandlers = &libraries;
    // The braces zero the parameter, so value is null until the dispatcher fills it in.
    KvMessageParameter real{};
    real.isReal = true;
    real.real = 2.5;
    EXPECT_EQ(dispatcher->handleMessage(0, KvNAME("m"), &real, nullptr), kKvEngineStatusNormal);
    g_libraryHandlers = nullptr;
    // The source got the caller's own parameter, so the conversion happens in place, which is why
    // the checks below look at real itself.
    ASSERT_EQ(libraries.seen, &real);
    EXPECT_FALSE(real.isReal);
    ASSERT_NE(real.value, nullptr);
    ASSERT_EQ(KvValueGetTypeCode(real.value), kKvValueTypeCodeNumber);
    EXPECT_EQ(KvNumberFetchAsReal(static_cast<KvNumberRef>(real.value)), 2.5);
    // The number made by the conversion stays in the parameter after the call, and releasing it
    // falls to the caller.
    KvValueRelease(real.value);
}

TEST_F(DispatcherTest, LibraryMappings) {
    // A mapping is a name and a path split by a colon. Text without a colon is refused, while
    // "blank:" is accepted but leaves no mapping, as the check further down shows.
    KvAutoString mapping(MakeString("libfoo:/opt/lib/foo.so")), bad(MakeString("nocolon")),
        empty(MakeString("blank:"));
    EXPECT_TRUE(dispatcher->addLibraryMapping(mapping));
    EXPECT_FALSE(dispatcher->addLibraryMapping(bad));
    EXPECT_TRUE(dispatcher->addLibraryMapping(empty));
    // The upper case name must find the mapping added as "libfoo".
    KvAutoString name(MakeString("LIBFOO")), blank(MakeString("blank")), missing(MakeString("x"));
    KvStringRef value = nullptr;
    ASSERT_TRUE(dispatcher->getLibraryMapping(name, value));
    EXPECT_EQ(Utf8(value), "/opt/lib/foo.so");
    EXPECT_FALSE(dispatcher->hasLibraryMapping(blank));
    EXPECT_FALSE(dispatcher->hasLibraryMapping(missing));
}

} // namespace
