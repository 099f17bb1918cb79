// What a stack does for the files around it: paths relative to its file,
// the stackFiles table, and the attachment callbacks and externals that
// follow its window.
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_externals.h"
#include "engine/script/core/execution_context.h"
#include "tests/support/numbered_stack_windows.h"
#include "tests/support/script_object_support.h"

namespace {

// Starts each test from reset engine globals, after the base fixture has been set up, so settings
// such as g_showInvisibles do not leak in from an earlier test.
class StackFilesTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
    }
    // An empty path stands for having no file name and is passed as null, which lets the case
    // tables describe unsaved stacks with "".
    static void setFile(KvStack &stack, const char *path) {
        KvAutoString text(TestString(path));
        stack.setFileName(*path != 0 ? text.Get() : nullptr);
    }
};

std::string Text(KvStringRef string) { return string == nullptr ? std::string("<none>") : TextOf(string); }

// The folder comes from the substack's own file, and from the main stack's file when the substack
// has none. So /own/sub.kv gives /own/x even though the main stack lives in /a/b. A file name
// without a folder, such as main.stack, resolves nothing. A leading "./" or ".\" is dropped from
// the path.
TEST_F(StackFilesTest, RelativePathsResolveAgainstTheStackFileOrItsMainStack) {
    struct Case {
        const char *file;
        const char *mainFile;
        const char *path;
        bool resolved;
        const char *result;
    };
    const Case cases[] = {
        {"/a/b/main.stack", "", "./lib/x.txt", true, "/a/b/lib/x.txt"},
        {"/a/b/main.stack", "", "lib/x.txt", true, "/a/b/lib/x.txt"},
        {"/a/b/main.stack", "", ".\\x.txt", true, "/a/b/x.txt"},
        {"", "/a/b/main.stack", "./lib/x.txt", true, "/a/b/lib/x.txt"},
        {"/own/sub.kv", "/a/b/main.stack", "x", true, "/own/x"},
        {"main.stack", "", "x", false, nullptr},
        {"", "", "x", false, nullptr},
        {"/a/b/main.stack", "", "", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " | " + c.mainFile + " | " + c.path);
        KvStack main;
        KvStack *sub = new KvStack();
        main.appendSubstack(sub);
        setFile(main, c.mainFile);
        setFile(*sub, c.file);
        KvAutoString path(TestString(c.path));
        KvStringRef result = nullptr;
        EXPECT_EQ(sub->resolveRelativePath(path, result), c.resolved);
        // A null expectation means that the result is left unchecked for that row. The empty path
        // does have one: the call returns false and yet delivers an empty string.
        if (c.result != nullptr) {
            EXPECT_EQ(Text(result), c.result);
        }
        KvValueRelease(result);
    }
}

// A ".." removes the segment before it, so /a/./b/../c.kv becomes /a/c.kv. In a/../../b.kv the
// first ".." cancels "a" and the second has nothing left to remove, so it stays. Directly below
// the root it is dropped instead.
TEST_F(StackFilesTest, FileNamesLoseTheirDotSegments) {
    struct Case {
        const char *given;
        const char *kept;
    };
    const Case cases[] = {
        {"/a/./b/../c.kv", "/a/c.kv"},
        {"/a/b/c.kv", "/a/b/c.kv"},
        {"a/../../b.kv", "../b.kv"},
        {"/../x.kv", "/x.kv"},
        // Unlike the normalised form, doubled separators stay.
        {"//server/x/./y.kv", "//server/x/y.kv"},
        {"/a//b.kv", "/a//b.kv"},
    };
    for (const Case &c : cases) {
        KvStack stack;
        setFile(stack, c.given);
        EXPECT_EQ(Text(stack.getFileName()), c.kept) << c.given;
    }
}

TEST_F(StackFilesTest, StackFilesKeepEntriesWithAPathAndResolveAgainstTheStackFolder) {
    KvStack stack;
    setFile(stack, "/s/main.kv");
    // Mixes LF, CR LF and CR line ends. "Two," has an empty path and "no comma" has no path at
    // all, so both are dropped, while the entry with an empty name stays because it has a path.
    // What is kept comes back joined by single line feeds.
    KvAutoString text(TestString("One,/p/one\nTwo,\r\n\rThree,rel/three\rno comma\nDrive,C:x\n,/nameless"));
    stack.setStackFiles(text);
    KvStringRef kept = nullptr;
    ASSERT_TRUE(stack.getStackFilesString(kept));
    EXPECT_EQ(Text(kept), "One,/p/one\nThree,rel/three\nDrive,C:x\n,/nameless");
    KvValueRelease(kept);
    EXPECT_TRUE(stack.getFlag(kKvStackFlagStackFiles));

    struct Case {
        const char *name;
        bool found;
        const char *path;
    };
    // Names match without regard to case. Only the relative path gains the stack's folder: /p/one
    // is absolute, and C:x is returned as given. The dropped "two" is as unknown as "four", which
    // was never listed.
    const Case cases[] = {
        {"three", true, "/s/rel/three"}, {"ONE", true, "/p/one"}, {"drive", true, "C:x"},
        {"two", false, nullptr},         {"four", false, nullptr},
    };
    for (const Case &c : cases) {
        KvAuto<KvNameRef> name(TestName(c.name));
        KvStringRef path = nullptr;
        EXPECT_EQ(stack.getStackFilePath(name, path), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(Text(path), c.path) << c.name;
        }
        KvValueRelease(path);
    }

    // Without a folder in the stack's own file name the path stays as given.
    for (const char *file : {"", "main.kv"}) {
        // Changing the file name must not disturb the stored table. Paths are combined with the
        // folder at lookup, so the same entry now gives a different result.
        setFile(stack, file);
        KvAuto<KvNameRef> name(TestName("three"));
        KvStringRef path = nullptr;
        ASSERT_TRUE(stack.getStackFilePath(name, path));
        EXPECT_EQ(Text(path), "rel/three") << file;
        KvValueRelease(path);
    }

    KvAutoString none(TestString("Two,\nno comma"));
    stack.setStackFiles(none);
    // When no entry survives, the flag has to be cleared as well, although text was passed in.
    // Asking for the list still succeeds and gives an empty string.
    EXPECT_FALSE(stack.getFlag(kKvStackFlagStackFiles));
    ASSERT_TRUE(stack.getStackFilesString(kept));
    EXPECT_EQ(Text(kept), "");
    KvValueRelease(kept);
}

// Setting 0 defers to the engine and 1 shows regardless of it. The values 2 and 7 both hide, even
// with the engine showing, and the getter must return the number as it was set, so 7 does not turn
// into 2.
TEST_F(StackFilesTest, ShowInvisiblesFollowsTheEngineUnlessTheStackSaysSo) {
    struct Case {
        uint32_t setting;
        bool engine;
        bool shown;
    };
    const Case cases[] = {{0, false, false}, {0, true, true}, {1, false, true}, {2, true, false}, {7, true, false}};
    for (const Case &c : cases) {
        KvStack stack;
        g_showInvisibles = c.engine;
        stack.setShowInvisibles(c.setting);
        EXPECT_EQ(stack.showsInvisibles(), c.shown) << c.setting << " " << c.engine;
        EXPECT_EQ(stack.getShowInvisibles(), c.setting);
    }
    g_showInvisibles = false;
}

// Records the events one callback receives. The address of the object is the callback's context,
// so each follower counts as a separate registration even though all share the same function.
struct Follower {
    std::vector<uint32_t> events;
    KvStack *removeFrom = nullptr;
    Follower *alsoRemove = nullptr;
};

// Logs the event first and then, if told to for this stack, removes its own registration and
// perhaps another while the stack is still walking its callbacks. Removal needs the same context
// and function pair that was registered.
void Follow(void *context, KvStack *stack, uint32_t event) {
    Follower *follower = static_cast<Follower *>(context);
    follower->events.push_back(event);
    if (follower->removeFrom == stack) {
        stack->removeAttachmentCallback(follower, Follow);
        if (follower->alsoRemove != nullptr)
            stack->removeAttachmentCallback(follower->alsoRemove, Follow);
    }
}

class StackWindowFilesTest : public StackFilesTest {
protected:
    void SetUp() override {
        StackFilesTest::SetUp();
        // The global points into this fixture, so TearDown clears it before the fixture and its
        // windows are destroyed.
        g_stackWindowPlatform = &windows;
    }
    void TearDown() override {
        g_stackWindowPlatform = nullptr;
        StackFilesTest::TearDown();
    }
    NumberedStackWindows windows;
};

TEST_F(StackWindowFilesTest, CallbacksHearEachEventOnceAndAtOnceWhenAWindowExists) {
    Follower early, late;
    KvStack *stack = new KvStack();
    ASSERT_TRUE(stack->addAttachmentCallback(&early, Follow));
    // Registering the same pair again succeeds but must not add a second entry, or each event
    // would be logged twice.
    ASSERT_TRUE(stack->addAttachmentCallback(&early, Follow));
    EXPECT_TRUE(early.events.empty());
    ASSERT_TRUE(stack->ensureWindow());
    // The window already exists, so the late follower is told of it at once and ends up with the
    // same history as the early one.
    ASSERT_TRUE(stack->addAttachmentCallback(&late, Follow));
    stack->releaseWindow();
    delete stack;
    // Event 1 belongs to the window appearing, 2 to its release and 0 to the stack's deletion. The
    // followers must outlive the stack, since deleting it still calls them.
    EXPECT_EQ(early.events, (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(late.events, (std::vector<uint32_t>{1, 2, 0}));
}

TEST_F(StackWindowFilesTest, ACallbackRemovingNodesDuringTheWalkIsSafe) {
    Follower first, second, third;
    KvStack *stack = new KvStack();
    // Pushed at the front: third, second, first are called in that order.
    ASSERT_TRUE(stack->addAttachmentCallback(&first, Follow));
    ASSERT_TRUE(stack->addAttachmentCallback(&second, Follow));
    ASSERT_TRUE(stack->addAttachmentCallback(&third, Follow));
    // The follower called first removes itself and the one due next. The walk must neither call
    // the removed second follower nor lose the first one behind it.
    third.removeFrom = stack;
    third.alsoRemove = &second;
    ASSERT_TRUE(stack->ensureWindow());
    EXPECT_EQ(third.events, (std::vector<uint32_t>{1}));
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(first.events, (std::vector<uint32_t>{1}));
    delete stack;
    // Deleting a stack that still has its window sends the release event before the final one,
    // without a separate call to releaseWindow.
    EXPECT_EQ(first.events, (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(third.events, (std::vector<uint32_t>{1}));
}

// An index that counts what it is asked and refuses libraries named "bad".
struct IndexLog {
    std::vector<std::string> loads;
    uint32_t made = 0;
    uint32_t deleted = 0;
};
// Kept outside the index objects because the counts are read after the stack has deleted them.
// Each case resets it.
IndexLog s_index;

class CountingIndex : public KvExternalHandlerIndex {
public:
    ~CountingIndex() override { s_index.deleted++; }
    bool load(KvStringRef name) override {
        std::string text = TextOf(name);
        s_index.loads.push_back(text);
        // A refused library is logged but not counted as loaded, so an index that was offered
        // nothing but "bad" still reports itself empty.
        if (text == "bad")
            return false;
        loaded++;
        return true;
    }
    bool isEmpty() override { return loaded == 0; }
    KvEngineStatus handle(KvObject *, uint32_t, KvNameRef, KvMessageParameter *) override {
        return kKvEngineStatusNotHandled;
    }
    bool listExternals(KvStringRef &) override { return false; }
    bool listHandlers(uint32_t, KvStringRef &) override { return false; }
    uint32_t loaded = 0;
};

// Installed as the global factory. The new index belongs to the caller, and comparing made with
// deleted shows whether each one was given back.
KvExternalHandlerIndex *MakeCountingIndex(void) {
    s_index.made++;
    return new CountingIndex();
}

TEST_F(StackWindowFilesTest, ExternalsLoadWhenTheWindowAppearsOnlyWhileAllowed) {
    struct Case {
        const char *externals;
        bool disabled;
        std::vector<std::string> loads;
        bool kept;
    };
    // Blank lines are skipped, and a library that fails to load does not stop those after it. If
    // none loads, the index is not kept. With externals disabled, not even one load is attempted.
    const Case cases[] = {
        {"one\n\nbad\ntwo", false, {"one", "bad", "two"}, true},
        {"bad", false, {"bad"}, false},
        {"one", true, {}, false},
        {"", false, {}, false},
    };
    g_externalHandlerIndexCreate = MakeCountingIndex;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.externals);
        s_index = IndexLog();
        // Must be set before ensureWindow, because the permission is consulted when the window
        // appears.
        g_securityDisabled = c.disabled ? uint32_t(kKvSecurityExternal) : 0u;
        KvStack *stack = new KvStack();
        KvAutoString externals(TestString(c.externals));
        stack->setExternals(externals);
        ASSERT_TRUE(stack->ensureWindow());
        EXPECT_EQ(s_index.loads, c.loads);
        EXPECT_EQ(stack->hasExternalHandlers(), c.kept);
        // Another attach loads nothing again while the index is there.
        if (c.kept) {
            stack->notifyWindowAttached();
            EXPECT_EQ(s_index.loads.size(), c.loads.size());
        }
        stack->releaseWindow();
        EXPECT_FALSE(stack->hasExternalHandlers());
        // Checked before the stack is deleted, so releasing the window must itself dispose of the
        // index. The count also covers an index that was made and then discarded as empty.
        EXPECT_EQ(s_index.made, s_index.deleted);
        delete stack;
    }
    // Both globals would otherwise carry over into later tests, leaving them with externals
    // disabled or with the counting factory.
    g_securityDisabled = 0;
    g_externalHandlerIndexCreate = nullptr;
}

} // namespace
