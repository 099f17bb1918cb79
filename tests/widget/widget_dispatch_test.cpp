// Running widget handlers: which events pass on, failures reported through
// the host or left pending, the orders of a fan-out over a tree, the lock,
// the current widget, the host's busy count, the target and the default
// stack around a handler, and binding to a module.
#include "tests/widget/support/widget_fixture.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_state.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_array.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"

namespace {

using WidgetDispatch = WidgetFixture;

// Runs one event per row and looks at two things: whether the event goes on to the next receiver,
// and whether a handler ran. A missing handler passes the event on without a note; a handler that
// ran holds the event back unless its answer is the boolean true. The number 1 and the string
// "true" are not converted.
TEST_F(WidgetDispatch, AnEventPassesOnlyWhenMissingOrAnsweredWithTrue) {
    TestHost *control = host("host");
    KvWidgetKernel *widget = root("a", control);
    ASSERT_NE(widget, nullptr);
    KvAutoNumber one;
    ASSERT_TRUE(KvNumberCreateWithInteger(1, one.OutRef()));
    KvAutoString trueText(TestString("true"));
    struct Case {
        const char *label;
        const char *event;
        KvValueRef answer;
        bool pass;
        bool noted;
    } cases[] = {
        {"not exported", "OnMouseUp", nullptr, true, false},
        {"no handler at all", "OnKeyDown", nullptr, true, false},
        {"true", "OnMouseDown", kKvTrue, true, true},
        {"false", "OnMouseDown", kKvFalse, false, true},
        {"nothing", "OnMouseDown", nullptr, false, true},
        {"the number 1", "OnMouseDown", one.Get(), false, true},
        {"the string true", "OnMouseDown", trueText.Get(), false, true},
    };
    for (const Case &c : cases) {
        // The reset drops the names along with the notes and replies, so the widget has to be
        // named again or its notes would show "?" and the reply for "a" would not be found.
        WidgetRecorderReset();
        WidgetNames()[widget->getValue()] = "a";
        // A null answer enters no reply, which leaves the handler answering nothing: the row
        // "nothing".
        if (c.answer != nullptr)
            reply("a OnMouseDown", c.answer);
        // Starts as the opposite of what is expected, so a dispatchEvent that forgot to write the
        // result would fail the row.
        bool pass = !c.pass;
        EXPECT_TRUE(widget->dispatchEvent(KvNAME(c.event), nullptr, 0, pass)) << c.label;
        EXPECT_EQ(pass, c.pass) << c.label;
        EXPECT_EQ(WidgetNotes().size(), c.noted ? 1u : 0u) << c.label;
    }
    WidgetRecorderReset();
    WidgetNames()[widget->getValue()] = "a";
    fail("a OnMouseDown");
    bool pass = false;
    // On a failing handler the return value is false and pass is not written, so a caller must
    // test the return value before it reads pass.
    EXPECT_FALSE(widget->dispatchEvent(KvNAME("OnMouseDown"), nullptr, 0, pass));
    EXPECT_FALSE(pass) << "left as it was";
}

TEST_F(WidgetDispatch, AHostedFailureGoesToTheHostsErrorDialog) {
    TestHost *control = host("host");
    KvWidgetKernel *widget = root("a", control);
    ASSERT_NE(widget, nullptr);
    fail("a OnMouseDown");
    // With a host the failure is handled on the way out: dispatch returns false, the error is no
    // longer pending, and a dialog has been raised in its place.
    EXPECT_FALSE(widget->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    EXPECT_FALSE(KvErrorIsPending());
    std::vector<std::string> dialogs = errorDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // The second entry carries the text the recorder threw, "<widget> <event> failed".
    EXPECT_EQ(dialogs[0], "863,0,0,runtime\n864,0,0,a OnMouseDown failed\n865,0,0,recorder.src\n866,0,0,120\n897,0,0,1");
    // The entries have moved into the dialog. Any left here would turn up in the next error
    // reported.
    EXPECT_TRUE(g_executionErrors->isEmpty());
    // A plain call of a hosted widget reports the same way.
    fail("a OnPaint");
    EXPECT_FALSE(widget->callHandler(KvNAME("OnPaint"), nullptr, 0, nullptr));
    // The count runs over the whole test: one dialog from the dispatch and one from this call.
    EXPECT_EQ(errorDialogs().size(), 2u);
    EXPECT_FALSE(KvErrorIsPending());
}

// Without a host there is no dialog to raise, and the two calls differ: dispatch leaves the error
// pending for its caller to deal with, while callHandler returns false and drops it.
TEST_F(WidgetDispatch, AnUnhostedFailureStaysPendingForDispatchAndGoesForACall) {
    KvWidgetKernel *widget = child("c");
    ASSERT_NE(widget, nullptr);
    fail("c OnMouseDown");
    EXPECT_FALSE(widget->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    EXPECT_EQ(pendingMessage(), "c OnMouseDown failed");
    fail("c OnPaint");
    EXPECT_FALSE(widget->callHandler(KvNAME("OnPaint"), nullptr, 0, nullptr));
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_TRUE(errorDialogs().empty());
}

// r holds a (holding a1 and a2) and b, in that order.
class WidgetTree : public WidgetFixture {
protected:
    void SetUp() override {
        // The base comes first, because the host made next needs what the fixture sets up.
        WidgetFixture::SetUp();
        control = host("host");
        r = root("r", control);
        a = child("a");
        b = child("b");
        a1 = child("a1");
        a2 = child("a2");
        ASSERT_TRUE(r && a && b && a1 && a2);
        // Without a relative widget and with false as last argument a child goes on top, so the
        // order of these calls is the child order the tests expect: a before b, a1 before a2.
        ASSERT_TRUE(r->placeChild(a->getValue(), nullptr, false));
        ASSERT_TRUE(r->placeChild(b->getValue(), nullptr, false));
        ASSERT_TRUE(a->placeChild(a1->getValue(), nullptr, false));
        ASSERT_TRUE(a->placeChild(a2->getValue(), nullptr, false));
        // Drops the notes left by creating and placing the widgets. The names stay, and the tests
        // rely on them.
        clearNotes();
    }
    TestHost *control = nullptr;
    KvWidgetKernel *r = nullptr, *a = nullptr, *b = nullptr, *a1 = nullptr, *a2 = nullptr;
};

TEST_F(WidgetTree, SixOrdersOfAFanOut) {
    // The reversed orders turn round the children at every level, not the finished sequence: self
    // first and reversed gives r, b, a, a2, a1. The two orders without the root go down self
    // first, so a still comes before its own children.
    struct Case {
        KvWidgetDispatchOrder order;
        std::vector<std::string> sequence;
    } cases[] = {
        {kKvWidgetDispatchSelfThenChildren, {"r", "a", "a1", "a2", "b"}},
        {kKvWidgetDispatchChildrenThenSelf, {"a1", "a2", "a", "b", "r"}},
        {kKvWidgetDispatchSelfThenChildrenReversed, {"r", "b", "a", "a2", "a1"}},
        {kKvWidgetDispatchChildrenReversedThenSelf, {"b", "a2", "a1", "a", "r"}},
        // Only the widget itself is left out.
        {kKvWidgetDispatchChildrenOnly, {"a", "a1", "a2", "b"}},
        {kKvWidgetDispatchChildrenReversedOnly, {"b", "a", "a2", "a1"}},
    };
    for (const Case &c : cases) {
        clearNotes();
        EXPECT_TRUE(r->dispatchRecursive(c.order, KvNAME("OnStartEditing"), nullptr, 0)) << c.order;
        std::vector<std::string> seen;
        for (const WidgetNote &note : WidgetNotes())
            seen.push_back(note.widget);
        EXPECT_EQ(seen, c.sequence) << c.order;
    }
}

// The failure of a1 neither skips its sibling a2 nor the later branch b. It shows only in the
// result, which is false if one of the calls failed, and in one dialog for the one failure.
TEST_F(WidgetTree, AFailureMidwayStopsNothing) {
    fail("a1 OnStartEditing");
    EXPECT_FALSE(r->dispatchRecursive(kKvWidgetDispatchSelfThenChildren, KvNAME("OnStartEditing"), nullptr, 0));
    EXPECT_EQ(events(), (std::vector<std::string>{"r OnStartEditing", "a OnStartEditing", "a1 OnStartEditing",
                                                  "a2 OnStartEditing", "b OnStartEditing"}));
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_EQ(errorDialogs().size(), 1u) << "through the host of the tree";
}

TEST_F(WidgetTree, TheCurrentWidgetFollowsANestedCallIntoAChild) {
    // The action runs inside r's handler. It calls into a and then writes a note by hand under the
    // name of the current widget, which must be r again, not a and not null.
    WidgetReplies()["r OnMouseDown"].action = [this] {
        EXPECT_TRUE(a->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
        WidgetNotes().push_back({WidgetNames()[g_currentWidget], "after the child", "", 0, 0, "", ""});
    };
    EXPECT_TRUE(r->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    EXPECT_EQ(events(), (std::vector<std::string>{"r OnMouseDown", "a OnMouseDown", "r after the child"}));
    // After the outermost call the value from before it, null, is back.
    EXPECT_EQ(g_currentWidget, nullptr);
}

// Of the calls made here, a dispatch to a hosted widget runs with the lock at 0, so its handler
// may use script access. A plain call, a call to an unhosted widget and OnDestroy run with it at
// 1.
TEST_F(WidgetDispatch, TheLockCountOfEachKindOfCall) {
    TestHost *control = host("host");
    KvWidgetKernel *hosted = root("h", control);
    KvWidgetKernel *unhosted = child("u");
    ASSERT_TRUE(hosted && unhosted);
    clearNotes();
    EXPECT_TRUE(hosted->callHandler(KvNAME("OnPaint"), nullptr, 0, nullptr));
    EXPECT_TRUE(hosted->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    EXPECT_TRUE(unhosted->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    fail("h OnMouseDown");
    EXPECT_FALSE(hosted->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    // A count left raised by a failing handler would lock script access for whatever runs
    // afterwards, so it must come down on the error path too.
    EXPECT_EQ(g_noScriptAccessCount, 0) << "back after a failure";
    fail("u OnPaint");
    EXPECT_FALSE(unhosted->callHandler(KvNAME("OnPaint"), nullptr, 0, nullptr));
    EXPECT_EQ(g_noScriptAccessCount, 0);
    // Releases the fixture's reference. As the widget was never placed, that is the last one, and
    // OnDestroy runs here and adds the final row.
    drop(unhosted);
    std::vector<std::pair<std::string, int32_t>> locks;
    for (const WidgetNote &note : WidgetNotes())
        locks.push_back({note.widget + " " + note.event, note.lock});
    EXPECT_EQ(locks, (std::vector<std::pair<std::string, int32_t>>{{"h OnPaint", 1},
                                                                    {"h OnMouseDown", 0},
                                                                    {"u OnMouseDown", 1},
                                                                    {"h OnMouseDown", 0},
                                                                    {"u OnPaint", 1},
                                                                    {"u OnDestroy", 1}}));
}

TEST_F(WidgetDispatch, TheHostIsBusyAndTheTargetInsideAHandler) {
    TestHost *control = host("host");
    KvWidgetKernel *widget = root("a", control);
    ASSERT_NE(widget, nullptr);
    bool deletable = true;
    // canDelete has to be asked from within the handler, as the busy count is raised only while it
    // runs.
    WidgetReplies()["a OnMouseDown"].action = [&] { deletable = control->canDelete(); };
    EXPECT_TRUE(widget->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    EXPECT_FALSE(deletable) << "a running handler keeps its host";
    // Empties the global error list after the refused canDelete, so nothing from it stays for
    // later checks.
    g_executionErrors->clear();
    // No clearNotes came after root, so the first note is the one from OnCreate and the second is
    // the handler under test.
    ASSERT_EQ(WidgetNotes().size(), 2u);
    EXPECT_EQ(WidgetNotes()[1].busy, 1);
    EXPECT_EQ(WidgetNotes()[1].target, "host");
    EXPECT_EQ(g_messageTargetPart, 0u);
    // The count went 0, 1, 0. If it did not come back down, the host could no longer be deleted,
    // which the last check tries.
    EXPECT_EQ(control->getBusyCount(), 0);
    EXPECT_EQ(KvObjectHandleGet(g_messageTarget), nullptr) << "the previous target is back";
    EXPECT_TRUE(control->canDelete());
}

TEST_F(WidgetDispatch, TheDefaultStackComesBackUnlessAHandlerChangedIt) {
    TestHost *control = host("host");
    KvWidgetKernel *widget = root("a", control);
    ASSERT_NE(widget, nullptr);
    std::unique_ptr<KvStack> other(new KvStack()), third(new KvStack());
    other->setOwner(&end);
    third->setOwner(&end);
    KvObject *seen = nullptr;
    WidgetReplies()["a OnMouseDown"].action = [&] { seen = KvObjectHandleGet(g_defaultStack); };
    // The default starts as a stack other than the host's, so the switch before the handler and
    // the return after it can both be seen.
    KvObjectHandleAssign(g_defaultStack, other.get());
    EXPECT_TRUE(widget->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    EXPECT_EQ(seen, stack) << "the host's stack while the handler runs";
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), other.get());
    // This time the handler sets the default itself. Putting the old stack back without looking
    // would undo that choice, so the default is restored only if the handler left it alone.
    WidgetReplies()["a OnMouseDown"].action = [&] { KvObjectHandleAssign(g_defaultStack, third.get()); };
    EXPECT_TRUE(widget->dispatch(KvNAME("OnMouseDown"), nullptr, 0, nullptr));
    EXPECT_EQ(KvObjectHandleGet(g_defaultStack), third.get()) << "the handler's choice stays";
    // The two extra stacks die at the end of this scope, so the global handle lets go of them
    // first.
    KvObjectHandleClear(g_defaultStack);
}

TEST_F(WidgetDispatch, BindingNeedsAWidgetModule) {
    TestHost *control = host("host");
    // A name that is no module and a module of another sort must fail alike, with the same message
    // and with the name in the error's info.
    for (const char *kind : {"test.nothing", "test.shared"}) {
        EXPECT_EQ(root("x", control, kind), nullptr) << kind;
        KvAutoError error;
        // Takes the pending error over, so the second kind starts without one.
        ASSERT_TRUE(KvErrorCatch(error.OutRef())) << kind;
        EXPECT_EQ(KvStringToStdUtf8(KvErrorGetMessage(error)), std::string("unknown module '") + kind + "'");
        KvValueRef module = nullptr;
        // The module name is borrowed from the error's info and is not released here; it is good
        // for as long as the error is.
        ASSERT_TRUE(KvArrayFetchValue(KvErrorGetInfo(error), false, KvNAME("module"), module));
        EXPECT_EQ(TextOf(module), kind);
    }
    // Any case of the name finds the module.
    EXPECT_NE(root("y", control, "TEST.Recorder"), nullptr);
}

TEST_F(WidgetDispatch, TwoWidgetsOfOneKindKeepTheirOwnVariables) {
    KvWidgetKernel *first = child("first");
    KvWidgetKernel *second = child("second");
    ASSERT_TRUE(first && second);
    KvAutoNumber one, two;
    ASSERT_TRUE(KvNumberCreateWithInteger(1, one.OutRef()) && KvNumberCreateWithInteger(2, two.OutRef()));
    ASSERT_TRUE(first->setProperty(KvNAME("count"), one));
    // Set as "Count" and read back below as "count": variable names match in any case, and the 2
    // must not reach the first widget, which still answers 1.
    ASSERT_TRUE(second->setProperty(KvNAME("Count"), two));
    KvAutoValue back;
    ASSERT_TRUE(first->getProperty(KvNAME("count"), back.OutRef()));
    EXPECT_EQ(TextOf(back), "1");
    ASSERT_TRUE(second->getProperty(KvNAME("count"), back.OutRef()));
    EXPECT_EQ(TextOf(back), "2");
}

TEST_F(WidgetDispatch, AFailingOnCreateLeavesNoWidget) {
    // At OnCreate the widget has no name yet, so the reply is entered under "?". It stays in force
    // for both creations below.
    fail("? OnCreate");
    TestHost *control = host("host");
    EXPECT_EQ(root("a", control), nullptr);
    EXPECT_EQ(errorDialogs().size(), 1u) << "reported through the host";
    // Here there is no host to report through, and the error is dropped: the caller learns of the
    // failure from the null alone.
    EXPECT_EQ(child("b"), nullptr);
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_EQ(events(), (std::vector<std::string>{"? OnCreate", "? OnCreate"})) << "and no OnDestroy";
}

TEST_F(WidgetTree, DestroyingCancelsTheTimerFreesTheChildrenAndSaysOnDestroyOnce) {
    // A timer is taken only while the host is open, so the count is raised before scheduling.
    control->setOpenCount(1);
    r->scheduleTimer(1.0);
    EXPECT_EQ(internalTimers(), 1u);
    // An extra reference, so that a outlives its parent's teardown and its owner can still be read
    // afterwards.
    KvValueRef kept = KvValueRetain(a->getValue());
    // The pending timer holds the widget: the teardown runs as its last
    // reference would run it.
    r->destroy();
    EXPECT_EQ(internalTimers(), 0u);
    // A child that lives on must not point at the destroyed parent.
    EXPECT_EQ(a->getOwner(), nullptr);
    // The children say nothing yet: the fixture still holds references to them, and r gave up only
    // its own.
    EXPECT_EQ(events(), (std::vector<std::string>{"r OnDestroy"}));
    EXPECT_EQ(WidgetNotes()[0].lock, 1);
    drop(r);
    // The final release tears r down a second time. That must find it unbound and send no second
    // OnDestroy.
    EXPECT_EQ(events().size(), 1u) << "nothing when unbound";
    clearNotes();
    KvValueRelease(kept);
    // With kept and the fixture's reference both gone, a is destroyed. Its children a1 and a2 lose
    // only a's reference and stay silent.
    drop(a);
    EXPECT_EQ(events(), (std::vector<std::string>{"a OnDestroy"}));
}

} // namespace
