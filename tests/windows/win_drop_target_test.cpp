// halvex-win's OLE drag and drop: the drop target's effects for each action
// the engine answers against the effects a source offers, the modifier
// keys of one call, the dragged data on the drag board until the drag
// leaves, its references and the windows' registration; the drop source's
// answers, and a modal drag over one of our windows that drops or cancels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "platform/windows/engine/win_drag_source.h"
#include "platform/windows/engine/win_drop_target.h"
#include "platform/windows/engine/win_stack_windows.h"
#include "platform/windows/standin/win_ole_data_object.h"
#include "tests/support/win_engine_test_support.h"

namespace {

// The handler's action is chosen by the point: x 0-99 none, 100-199 move,
// 200-299 copy, 300-399 link.
const char kDropScript[] =
    "script \"Drops\"\n"
    "on dragMove pX\n  global gLog\n"
    "  put \"move\" && the eventControlKey && the dragData[\"text\"] & return after gLog\n"
    "  set the dragAction to item (pX div 100) + 1 of \"none,move,copy,link\"\nend dragMove\n";

// Text in CF_TEXT ends at a zero byte, hence the one added after the characters. The caller owns
// the reference it gets and has to release it.
IDataObject *TextObject(const std::string &text) {
    KvStandinTransferEntry entry;
    entry.format = CF_TEXT;
    entry.bytes.assign(text.begin(), text.end());
    entry.bytes.push_back(0);
    return KvStandinDataObject::create({entry});
}

class WinDropTargetTest : public WinEngineTest {};

// The actions are 0 for none, 1 for move, 2 for copy and 4 for link. Moving and dropping differ
// where the source does not offer the action: action 1 against a source offering copy alone shows
// copy while moving, but the drop still answers move. Copy is answered whether or not it was
// offered, and a value that is no single action, such as 3, is treated as a link.
TEST(WinDropEffects, EachActionAgainstWhatTheSourceOffers) {
    const DWORD all = DROPEFFECT_MOVE | DROPEFFECT_COPY | DROPEFFECT_LINK;
    struct Case {
        const char *name;
        uint32_t action;
        DWORD offered, moving, dropping;
    } cases[] = {
        {"none", 0, all, DROPEFFECT_NONE, DROPEFFECT_NONE},
        {"move offered", 1, all, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {"move without move", 1, DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_MOVE},
        {"copy", 2, DROPEFFECT_MOVE, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {"link offered", 4, all, DROPEFFECT_LINK, DROPEFFECT_LINK},
        {"link without link", 4, DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_LINK},
        {"another value", 3, DROPEFFECT_LINK, DROPEFFECT_LINK, DROPEFFECT_LINK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KvWinDropEffectOfMove(c.action, c.offered), c.moving);
        EXPECT_EQ(KvWinDropEffectOfDrop(c.action, c.offered), c.dropping);
    }
}

TEST_F(WinDropTargetTest, DragOverAnswersTheHandlersActionWithTheKeysOfThatCallOnly) {
    ASSERT_TRUE(start(kDropScript));
    ASSERT_NE(window(), nullptr);
    // The new target starts with one reference, the test's own, which the last line gives back.
    KvWinDropTarget *target = new KvWinDropTarget();
    target->setWindow(KvWindowId(window()));
    IDataObject *object = TextObject("hello");
    // The effect goes in as copy, so reading none afterwards shows that entering wrote it.
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target->DragEnter(object, 0, POINTL{0, 0}, &effect), S_OK);
    // Entering answers nothing until the first move.
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    const DWORD all = DROPEFFECT_MOVE | DROPEFFECT_COPY | DROPEFFECT_LINK;
    struct Case {
        const char *name;
        LONG x;
        DWORD keys, offered, wanted;
        const char *logged;
    } cases[] = {
        {"refused", 50, 0, all, DROPEFFECT_NONE, "move up hello\n"},
        {"move", 150, 0, all, DROPEFFECT_MOVE, "move up hello\n"},
        {"move not offered", 160, 0, DROPEFFECT_COPY, DROPEFFECT_COPY, "move up hello\n"},
        {"copy", 250, 0, DROPEFFECT_MOVE, DROPEFFECT_COPY, "move up hello\n"},
        {"link not offered", 350, 0, DROPEFFECT_COPY, DROPEFFECT_COPY, "move up hello\n"},
        {"link", 360, 0, all, DROPEFFECT_LINK, "move up hello\n"},
        {"control held", 260, MK_CONTROL, all, DROPEFFECT_COPY, "move down hello\n"},
        {"control let go", 270, 0, all, DROPEFFECT_COPY, "move up hello\n"},
    };
    // The handler picks its action by x: 260 div 100 + 1 is 3, the third item, "copy". The handler
    // appends to its log, yet each case expects a single line, so log() has to clear what it
    // returns.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The modifiers are cleared before the call and must be clear after it. Only the handler,
        // running inside DragOver, may see the control key, as "down" in its log line. Were the
        // key left set, "control let go" would not be the first to suffer: any later event would
        // still see it held.
        g_lastModifiers = 0;
        // The effect is both input and output: it brings in what the source offers and takes back
        // the answer, so it has to be set again for each case.
        effect = c.offered;
        EXPECT_EQ(target->DragOver(c.keys, POINTL{c.x, 20}, &effect), S_OK);
        EXPECT_EQ(effect, c.wanted);
        EXPECT_EQ(log(), c.logged);
        EXPECT_EQ(g_lastModifiers, 0);
    }
    effect = all;
    EXPECT_EQ(target->Drop(object, 0, POINTL{150, 30}, &effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    // The drop's own move; a card is no destination of "dragDrop".
    EXPECT_EQ(log(), "move up hello\n");
    object->Release();
    // A count of 0 here shows that the enter, the moves and the drop left no reference to the
    // target behind.
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(WinDropTargetTest, LeavingTakesTheDataOffTheDragBoard) {
    ASSERT_TRUE(start(kDropScript));
    KvWinDropTarget *target = new KvWinDropTarget();
    target->setWindow(KvWindowId(window()));
    IDataObject *object = TextObject("gone");
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(object, 0, POINTL{0, 0}, &effect);
    // x 250 makes the handler run and log the dragged text, which proves the data was on the drag
    // board before the leave is tested.
    EXPECT_EQ(target->DragOver(0, POINTL{250, 10}, &effect), S_OK);
    EXPECT_EQ(log(), "move up gone\n");
    EXPECT_EQ(target->DragLeave(), S_OK);
    // The next drag brings nothing of the last.
    target->DragEnter(nullptr, 0, POINTL{0, 0}, &effect);
    // The offered effects are given again because entering overwrites them with none.
    effect = DROPEFFECT_COPY;
    target->DragOver(0, POINTL{250, 40}, &effect);
    // The gap before the line's end is where the text would be: with no data object, the drag data
    // is empty.
    EXPECT_EQ(log(), "move up \n");
    target->DragLeave();
    object->Release();
    target->Release();
}

TEST_F(WinDropTargetTest, ReferencesAndInterfaces) {
    ASSERT_TRUE(start(kDropScript));
    KvWinDropTarget *target = new KvWinDropTarget();
    EXPECT_EQ(target->AddRef(), 2u);
    void *asked = nullptr;
    EXPECT_EQ(target->QueryInterface(IID_IDropTarget, &asked), S_OK);
    EXPECT_EQ(asked, static_cast<IDropTarget *>(target));
    EXPECT_EQ(target->QueryInterface(IID_IUnknown, &asked), S_OK);
    EXPECT_EQ(target->QueryInterface(IID_IDataObject, &asked), E_NOINTERFACE);
    // A refused query has to clear the pointer, as COM asks. It held the target from the query
    // before, so a value left in place would show.
    EXPECT_EQ(asked, nullptr);
    EXPECT_EQ(target->QueryInterface(IID_IDropTarget, nullptr), E_POINTER);
    // The count stands at 4: one from creation, one from AddRef and one from each of the two
    // queries that succeeded. The two failed queries add none, so the releases leave 3, 2, 1 and
    // 0.
    for (DWORD left : {3u, 2u, 1u, 0u})
        EXPECT_EQ(target->Release(), left);
}

TEST_F(WinDropTargetTest, AWindowHasOneRegisteredTargetUntilItIsRevoked) {
    ASSERT_TRUE(start(kDropScript));
    KvWinDropTarget *target = new KvWinDropTarget();
    EXPECT_EQ(RegisterDragDrop(window(), nullptr), E_INVALIDARG);
    // The number is a handle to no window. This call and the null target before it must fail
    // without registering anything, as the revoke after them confirms.
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(uintptr_t(0x7777)), target), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RevokeDragDrop(window()), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RegisterDragDrop(window(), target), S_OK);
    EXPECT_EQ(KvStandinDropTargetOf(window()), target);
    // The second registration is refused and must not take a reference, or the last Release of
    // this test would not reach 0.
    EXPECT_EQ(RegisterDragDrop(window(), target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(RevokeDragDrop(window()), S_OK);
    EXPECT_EQ(KvStandinDropTargetOf(window()), nullptr);
    // The registration's reference went with it.
    EXPECT_EQ(target->Release(), 0u);
}

TEST_F(WinDropTargetTest, StackWindowsRegisterTheirTargetWhileTheyLive) {
    ASSERT_TRUE(start(kDropScript));
    KvStackWindowPlatform *windows = KvWinStackWindowsGet();
    KvWindowId made = windows->realizeWindow(mainStack());
    ASSERT_NE(made, 0u);
    HWND handle = reinterpret_cast<HWND>(made);
    IDropTarget *target = KvStandinDropTargetOf(handle);
    ASSERT_NE(target, nullptr);
    // The window's own reference and the registration's.
    EXPECT_EQ(target->AddRef(), 3u);
    EXPECT_EQ(target->Release(), 2u);
    // Destroying the window also ends its registration. The target is not touched after this,
    // since the references that kept it alive are gone.
    windows->destroyWindow(mainStack(), made);
    EXPECT_EQ(KvStandinDropTargetOf(handle), nullptr);
}

// Escape is looked at before the button, so a drag where both happen in one call is cancelled and
// not dropped. Other keys, such as control, do not end the drag while the left button is down.
TEST(WinDropSource, DropsAtTheReleaseAndCancelsAtEscape) {
    KvWinDropSource *source = new KvWinDropSource();
    struct Case {
        const char *name;
        BOOL escape;
        DWORD keys;
        HRESULT wanted;
    } cases[] = {
        {"held", FALSE, MK_LBUTTON, S_OK},
        {"held with control", FALSE, MK_LBUTTON | MK_CONTROL, S_OK},
        {"released", FALSE, 0, DRAGDROP_S_DROP},
        {"escape while held", TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
        {"escape at the release", TRUE, 0, DRAGDROP_S_CANCEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.wanted);
    }
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    void *asked = nullptr;
    EXPECT_EQ(source->QueryInterface(IID_IDropSource, &asked), S_OK);
    EXPECT_EQ(source->QueryInterface(IID_IDropTarget, &asked), E_NOINTERFACE);
    // One reference from creation and one from the query that succeeded make 2; the refused query
    // added none.
    EXPECT_EQ(source->Release(), 1u);
    EXPECT_EQ(source->Release(), 0u);
}

// Several actions may be allowed at once, and each adds its own effect. Going back, only a result
// of DRAGDROP_S_DROP lets the effect count, so a cancelled drag gives 0 even with copy in its
// effect. If both move and copy come back, move is taken, giving 1.
TEST(WinDragResults, AllowedEffectsAndWhatADropGives) {
    EXPECT_EQ(KvWinDropEffectsAllowed(2), DROPEFFECT_COPY);
    EXPECT_EQ(KvWinDropEffectsAllowed(1 | 2), DROPEFFECT_MOVE | DROPEFFECT_COPY);
    EXPECT_EQ(KvWinDropEffectsAllowed(4), DROPEFFECT_LINK);
    struct Case {
        const char *name;
        HRESULT result;
        DWORD effect;
        uint32_t action;
    } cases[] = {
        {"copy", DRAGDROP_S_DROP, DROPEFFECT_COPY, 2},
        {"move and copy", DRAGDROP_S_DROP, DROPEFFECT_MOVE | DROPEFFECT_COPY, 1},
        {"link", DRAGDROP_S_DROP, DROPEFFECT_LINK, 4},
        {"dropped on nothing", DRAGDROP_S_DROP, DROPEFFECT_NONE, 0},
        {"cancelled", DRAGDROP_S_CANCEL, DROPEFFECT_COPY, 0},
        {"failed", E_FAIL, DROPEFFECT_MOVE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KvWinDragActionOfResult(c.result, c.effect), c.action);
    }
}

// A target that answers one effect and records the calls.
class RecordingTarget final : public IDropTarget {
public:
    explicit RecordingTarget(DWORD answer) : m_answer(answer) {}
    HRESULT QueryInterface(const GUID &, LPVOID *) override { return E_NOINTERFACE; }
    DWORD AddRef() override { return ++m_references; }
    // Nothing is deleted at zero, so a target can live on the test's stack. The count is there to
    // show that the drag and the registration give back what they took.
    DWORD Release() override { return --m_references; }
    HRESULT DragEnter(IDataObject *, DWORD, POINTL, DWORD *x_effect) override {
        calls += "enter ";
        *x_effect = DROPEFFECT_NONE;
        return S_OK;
    }
    // The answer is cut down to what the source offers, as a real target should do. An answer of
    // none stays none whatever is offered, which is how the "refused" case refuses.
    HRESULT DragOver(DWORD keys, POINTL, DWORD *x_effect) override {
        calls += (keys & MK_CONTROL) != 0 ? "over+control " : "over ";
        *x_effect = m_answer & *x_effect;
        return S_OK;
    }
    HRESULT DragLeave() override {
        calls += "leave ";
        return S_OK;
    }
    HRESULT Drop(IDataObject *, DWORD, POINTL, DWORD *x_effect) override {
        calls += "drop";
        *x_effect = m_answer & *x_effect;
        return S_OK;
    }
    std::string calls;
    DWORD m_references = 1;

private:
    DWORD m_answer;
};

TEST_F(WinDropTargetTest, AModalDragOverOurWindowDropsWithItsEffectOrCancelsAtEscape) {
    ASSERT_TRUE(start(kDropScript));
    // A hidden window is not found under the cursor, so it has to be shown before a drag can reach
    // its target.
    ShowWindow(window(), SW_SHOW);
    struct Case {
        const char *name;
        DWORD answer, allowed;
        bool escape;
        HRESULT result;
        DWORD effect;
        const char *calls;
    } cases[] = {
        {"copy only, taken as copy", DROPEFFECT_COPY, DROPEFFECT_COPY, false, DRAGDROP_S_DROP, DROPEFFECT_COPY,
         "enter over drop"},
        {"move and copy, taken as move", DROPEFFECT_MOVE, DROPEFFECT_MOVE | DROPEFFECT_COPY, false, DRAGDROP_S_DROP,
         DROPEFFECT_MOVE, "enter over drop"},
        {"refused", DROPEFFECT_NONE, DROPEFFECT_COPY, false, DRAGDROP_S_DROP, DROPEFFECT_NONE, "enter over leave "},
        {"escape", DROPEFFECT_COPY, DROPEFFECT_COPY, true, DRAGDROP_S_CANCEL, DROPEFFECT_NONE, "enter over leave "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTarget target(c.answer);
        ASSERT_EQ(RegisterDragDrop(window(), &target), S_OK);
        SetCursorPos(50, 60);
        // DoDragDrop runs its own message loop and returns only when the drag is over, so the
        // whole drag has to be waiting in the queue before it is called.
        post(WM_MOUSEMOVE, MK_LBUTTON, at(50, 60));
        // The escape is posted ahead of the release, so the drag is cancelled before it sees the
        // button go up.
        if (c.escape)
            post(WM_KEYDOWN, VK_ESCAPE, 1);
        post(WM_LBUTTONUP, 0, at(50, 60));
        IDataObject *object = TextObject("dragged");
        KvWinDropSource *source = new KvWinDropSource();
        // No case expects link, so the effect read afterwards must have been written by the drag.
        DWORD effect = DROPEFFECT_LINK;
        // A refused drag still returns DRAGDROP_S_DROP, because the button was released. Only the
        // effect of none, and a leave in place of the drop, show that nothing was taken.
        EXPECT_EQ(DoDragDrop(object, source, c.allowed, &effect), c.result);
        EXPECT_EQ(effect, c.effect);
        EXPECT_EQ(target.calls, c.calls);
        source->Release();
        object->Release();
        EXPECT_EQ(RevokeDragDrop(window()), S_OK);
        // The count is back to the target's own reference, so the drag and the registration have
        // released theirs before it goes out of scope.
        EXPECT_EQ(target.m_references, 1u);
        // The escape case leaves its release for the engine.
        pump();
    }
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(DoDragDrop(nullptr, nullptr, DROPEFFECT_COPY, &effect), E_INVALIDARG);
}

} // namespace
