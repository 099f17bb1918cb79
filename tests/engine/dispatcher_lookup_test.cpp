// The dispatcher as the root of inheritance and as the finder of stacks by
// id and window: its property defaults, the id and window searches, the cursor flush, deleting a
// stack with its substacks, externals and formatted paths.
#include "engine/core/dispatcher.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_services.h"
#include "engine/script/core/tagged_value.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/numbered_stack_windows.h"
#include "tests/support/script_object_support.h"

namespace {

// Each test gets a dispatcher of its own and a context whose object is that dispatcher, so
// properties are asked of the root directly with no stack in between.
class DispatcherLookupTest : public ObjectModelTest {
protected:
    KvExecutionContext context{};

    // The stack services are installed before anything can create a stack, and the context comes
    // last because it refers to the dispatcher.
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvStackServicesInstall();
        g_dispatcher = new KvDispatcher();
        KvExecutionContextInit(context, g_dispatcher, nullptr, nullptr);
    }
    void TearDown() override {
        // destroyStack takes the stack off the list, so the loop always asks for the new first one
        // and ends when none is left. Stacks must go before the dispatcher is deleted and before
        // the services are removed.
        while (KvObject *stack = g_dispatcher->getStacks())
            g_dispatcher->destroyStack(stack, true);
        delete g_dispatcher;
        g_dispatcher = nullptr;
        KvObjectHandleClear(g_lastTopLevelStack);
        KvStackServicesRemove();
        // One test installs a loader in this global, so it is cleared here for the tests after it.
        g_externalLibraryLoader = nullptr;
        ObjectModelTest::TearDown();
    }

    // Scripts know a stack by its alternate id.
    KvStack *OpenStack(uint16_t id) {
        // After appendStack the dispatcher holds the stack and TearDown destroys it, so tests do
        // not delete what they get from here.
        KvStack *stack = new KvStack();
        stack->setAltId(id);
        g_dispatcher->appendStack(stack);
        return stack;
    }

    // Reads a property as text. The two bracketed results keep a property that is not there apart
    // from a value that could not be converted, and neither can be mistaken for a default.
    std::string Get(uint32_t id) {
        KvTaggedValue value = KvTaggedValueNone();
        // The context is shared by all calls in a test, so a status left by an earlier failure is
        // wiped first.
        context.status = kKvEngineStatusNormal;
        if (!g_dispatcher->getProperty(context, 0, id, nullptr, false, value)) {
            KvTaggedValueRelease(value);
            return "<no property>";
        }
        KvAutoValue made;
        if (!context.makeValueFromTaggedValue(value.kind, value.slot, made.OutRef()))
            return "<not made>";
        return TextOf(made);
    }
};

TEST_F(DispatcherLookupTest, PropertyDefaultsAreTheRootOfInheritance) {
    struct Case {
        uint32_t id;
        const char *text;
    } cases[] = {
        {298, "Helvetica"}, {300, "14"},     {297, "left"},  {661, "plain"},  {299, "18"},
        {231, "0"},         {232, "12632256"}, {235, "16777215"}, {238, "0"}, {239, "black"},
        {240, "white"},     {241, "white"},  {246, "black"}, {248, ""},       {255, ""},
    };
    KvScreen screen;
    g_screen = &screen;
    for (const Case &entry : cases)
        EXPECT_EQ(Get(entry.id), entry.text) << "property " << entry.id;
    // The screen is a local variable, so the global must stop pointing at it before the test ends.
    g_screen = nullptr;
}

TEST_F(DispatcherLookupTest, PropertyDefaultsCannotBeSet) {
    KvAutoString text(TestString("Courier"));
    KvTaggedValue value = KvTaggedValueNone();
    // The tagged value gets a reference of its own, separate from the one text holds. It is
    // released below because the refused call leaves it with the test.
    KvTaggedValueSetFromValueRef(value, KvValueRetain(text));
    EXPECT_FALSE(g_dispatcher->setProperty(context, 0, 298, nullptr, false, value));
    KvTaggedValueRelease(value);
    EXPECT_EQ(Get(298), "Helvetica");
}

TEST_F(DispatcherLookupTest, EffectiveColourNames) {
    for (uint32_t id : {239u, 242u, 243u, 244u, 245u, 246u})
        EXPECT_STREQ(KvDispatcherEffectiveColorName(id), "black") << id;
    for (uint32_t id : {240u, 241u})
        EXPECT_STREQ(KvDispatcherEffectiveColorName(id), "white") << id;
    // An id that is not one of these colours gives an empty string, not null.
    EXPECT_STREQ(KvDispatcherEffectiveColorName(231), "");
}

TEST_F(DispatcherLookupTest, FindsStacksAndSubstacksById) {
    KvStack *first = OpenStack(1001);
    KvStack *second = OpenStack(2001);
    KvStack *substack = new KvStack();
    substack->setAltId(3001);
    // The substack is attached only to its main stack and not to the dispatcher, so finding 3001
    // shows that the search goes down into substacks.
    second->appendSubstack(substack);
    EXPECT_EQ(g_dispatcher->findStackById(1001), first);
    EXPECT_EQ(g_dispatcher->findStackById(2001), second);
    EXPECT_EQ(g_dispatcher->findStackById(3001), substack);
    EXPECT_EQ(g_dispatcher->findStackById(4001), nullptr);
    // Id 0 finds nothing. The same goes for window 0 below, which matters because stacks without a
    // window report 0 as theirs and would otherwise match.
    EXPECT_EQ(g_dispatcher->findStackById(0), nullptr);
    EXPECT_EQ(g_dispatcher->findStackByWindowId(0), nullptr);
}

// A substack in a window of its own (a palette, a menu a button names)
// takes that window's events.
TEST_F(DispatcherLookupTest, FindsStacksAndSubstacksByWindow) {
    NumberedStackWindows windows;
    KvStackWindowPlatform *saved = g_stackWindowPlatform;
    g_stackWindowPlatform = &windows;
    KvStack *main = OpenStack(1001);
    KvStack *substack = new KvStack();
    main->appendSubstack(substack);
    ASSERT_TRUE(main->ensureWindow());
    ASSERT_TRUE(substack->ensureWindow());
    EXPECT_EQ(g_dispatcher->findStackByWindowId(main->getWindow()), main);
    EXPECT_EQ(g_dispatcher->findStackByWindowId(substack->getWindow()), substack);
    // The substack's window was made last, so the number after it belongs to no stack.
    EXPECT_EQ(g_dispatcher->findStackByWindowId(substack->getWindow() + 1), nullptr);
    // The windows are released while the platform that made them is still installed. The saved one
    // must be back before the test returns, because this one is a local variable.
    substack->releaseWindow();
    main->releaseWindow();
    g_stackWindowPlatform = saved;
}

TEST_F(DispatcherLookupTest, DefaultStackFileIsItsOwnElseItsMainStacks) {
    KvStack *main = OpenStack(1001);
    KvStack *substack = new KvStack();
    main->appendSubstack(substack);
    KvAutoString path(TestString("/apps/main.kv"));
    main->setFileName(path);
    // Checks that the global hook leads to the dispatcher's function, so the calls below test that
    // function.
    ASSERT_EQ(g_defaultStackFilename, KvDispatcherDefaultStackFilename);

    KvStringRef name = nullptr;
    EXPECT_FALSE(g_defaultStackFilename(name)) << "no default stack";
    // Only the main stack has a file name, so the substack has to get the path from its main
    // stack.
    for (KvStack *stack : {main, substack}) {
        KvObjectHandleAssign(g_defaultStack, stack);
        ASSERT_TRUE(g_defaultStackFilename(name));
        EXPECT_EQ(TextOf(name), "/apps/main.kv");
        // Each successful call hands over a reference, which is released before the next round
        // overwrites the variable.
        KvValueRelease(name);
    }
    KvObjectHandleClear(g_defaultStack);
}

TEST_F(DispatcherLookupTest, FlushingCursorsForgetsOnlyStandardOnes) {
    // Cursors 3 and 28 are forgotten while 29 and 5000 are kept, so 28 and 29 mark the two sides
    // of the limit. The last case shows that 0 is forgotten too and that an unset cursor stays
    // unset.
    struct Case {
        uint32_t script;
        uint32_t scriptDefault;
        uint32_t script_after;
        uint32_t default_after;
    } cases[] = {
        {3, 28, kKvCursorNone, kKvCursorNone},
        {29, 5000, 29, 5000},
        {kKvCursorNone, 0, kKvCursorNone, kKvCursorNone},
    };
    OpenStack(1001);
    OpenStack(2001);
    for (const Case &entry : cases) {
        g_scriptCursor = entry.script;
        g_scriptDefaultCursor = entry.scriptDefault;
        g_dispatcher->flushCursors();
        EXPECT_EQ(g_scriptCursor, entry.script_after);
        EXPECT_EQ(g_scriptDefaultCursor, entry.default_after);
    }
    g_scriptCursor = kKvCursorNone;
    g_scriptDefaultCursor = kKvCursorNone;
}

TEST_F(DispatcherLookupTest, DestroyingWithSubstacksDeletesTheFamily) {
    KvStack *main = OpenStack(1001);
    for (uint16_t id : {2001, 3001}) {
        KvStack *substack = new KvStack();
        substack->setAltId(id);
        main->appendSubstack(substack);
    }
    // The second argument extends the deletion to the substacks, which would otherwise not go with
    // their main stack.
    g_dispatcher->destroyStack(main, true);
    EXPECT_EQ(g_dispatcher->getStacks(), nullptr);
    // The flag must be down again once the deletion is over.
    EXPECT_FALSE(g_deletingStacks);
}

TEST_F(DispatcherLookupTest, ExternalsLoadOnlyThroughAnInstalledLoader) {
    KvAutoString name(TestString("math"));
    // No loader is installed at first, and the call then fails quietly.
    EXPECT_FALSE(g_dispatcher->loadExternal(name));
    g_externalLibraryLoader = [](KvStringRef) { return true; };
    EXPECT_TRUE(g_dispatcher->loadExternal(name));
}

TEST_F(DispatcherLookupTest, OpensFormattedPaths) {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/halvex-formatted-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string file = std::string(folder) + "/present.txt";
    FILE *stream = fopen(file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    fputs("x", stream);
    fclose(stream);

    KvAutoString base(TestString(folder));
    KvStringRef path = nullptr;
    KvIoHandle *handle = nullptr;
    // "%@" takes an engine string and "%s" a C string. The cast is needed because a variadic call
    // does not convert the KvAutoString by itself.
    ASSERT_TRUE(KvOpenFormattedPath(path, handle, "%@/%s.txt", static_cast<KvStringRef>(base), "present"));
    EXPECT_EQ(TextOf(path), file);
    // On success both the open handle and the path belong to the caller.
    KvIoHandleClose(handle);
    KvValueRelease(path);

    path = nullptr;
    handle = nullptr;
    // A file that cannot be opened leaves both results null, so there is nothing to release.
    EXPECT_FALSE(KvOpenFormattedPath(path, handle, "%@/%s.txt", static_cast<KvStringRef>(base), "missing"));
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(handle, nullptr);
    // The file goes first, as rmdir removes only an empty folder.
    unlink(file.c_str());
    rmdir(folder);
}

} // namespace
