// Doubles for the control suites: a control of a chosen type and tool that
// counts its flips, the end of the message path logging each message with
// its parameters ("mouseMove(12,30)"), and a fixture with a stack, its card,
// the selection and undo lists and a stand-in clock for the timers.
#pragma once

#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/script/core/predefined_names.h"
#include "tests/support/script_object_support.h"

class EditControl : public KvControl {
public:
    explicit EditControl(uint32_t type = kKvObjectTypeButton) : m_type(type) {}
    uint32_t getType() override { return m_type; }
    const char *getTypeString() override { return m_type == kKvObjectTypeGroup ? "group" : "button"; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
    uint32_t getEffectiveTool() override { return tool; }
    void flipHorizontal() override { horizontalFlips += 1; }
    void flipVertical() override { verticalFlips += 1; }
    // What a button-like class does with a press under the pointer tool.
    bool mouseDown(uint32_t) override {
        if (tool != kKvToolPointer)
            return false;
        m_state |= kKvControlStatePressed;
        sendMouseDown(true);
        return true;
    }
    bool mouseUp(uint32_t, bool release) override {
        m_state &= ~kKvControlStatePressed;
        if (tool == kKvToolPointer)
            endDrag(true, release);
        return true;
    }

    uint32_t tool = kKvToolPointer;
    int horizontalFlips = 0;
    int verticalFlips = 0;

private:
    uint32_t m_type;
};

// Logs each message that reaches the end of the path, with its parameters.
class MessageLog : public ScriptObject {
public:
    MessageLog() : ScriptObject(kKvObjectTypeControl) {}
    KvEngineStatus handleMessage(uint32_t, KvNameRef name, KvMessageParameter *parameters, KvObject *) override {
        // Named targets (the controls a test names) lead their messages.
        KvObject *target = KvObjectHandleGet(g_messageTarget);
        std::string entry;
        if (target != nullptr && target->getName() != nullptr && !KvStringIsEmpty(KvNameGetString(target->getName())))
            entry = TextOf(KvNameGetString(target->getName())) + " ";
        entry += TextOf(KvNameGetString(name));
        if (parameters != nullptr) {
            KvMessageParameterListBoxReals(parameters);
            entry += "(";
            for (KvMessageParameter *p = parameters; p != nullptr; p = p->next)
                entry += TextOf(p->value) + (p->next != nullptr ? "," : "");
            entry += ")";
        }
        TestLog().push_back(entry);
        if (onMessage)
            return onMessage(entry);
        return kKvEngineStatusNotHandled;
    }
    using KvObject::handleMessage;
    // May answer another status or act (delete a control) on a message.
    std::function<KvEngineStatus(const std::string &)> onMessage;
};

// A clock the test moves by hand.
inline double &TestClockNow() {
    static double now = 1000.0;
    return now;
}
inline double TestClock() { return TestClockNow(); }

class ControlEditFixture : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        g_screen = new KvScreen(TestClock);
        g_selectionList = new KvSelectionList();
        g_undoList = new KvUndoList();
        stack = new KvStack();
        stack->setOwner(&end);
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        KvObjectHandleAssign(g_defaultStack, stack);
    }
    void TearDown() override {
        delete g_selectionList;
        g_selectionList = nullptr;
        delete g_undoList;
        g_undoList = nullptr;
        KvObjectHandleClear(g_mouseControl);
        KvObjectHandleClear(g_dragTarget);
        delete stack;
        delete g_screen;
        g_screen = nullptr;
        g_dragOverEngineWindow = false;
        g_scriptDragging = false;
        ObjectModelTest::TearDown();
        KvEngineResetGlobals();
    }
    EditControl *place(const KvRectangle &rect, uint32_t type = kKvObjectTypeButton) {
        auto *control = new EditControl(type);
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        card->appendControl(control);
        control->applyRect(rect);
        return control;
    }
    // The names of the pending timers, in due order.
    std::vector<std::string> timers() {
        std::vector<std::string> names;
        KvPendingMessageList &list = g_screen->getPendingMessages();
        for (uint32_t i = 0; i < list.count(); i++)
            names.push_back(TextOf(KvNameGetString(list.at(i).message)));
        return names;
    }
    // The pointer moved, pressed and released over the stack's window at a
    // time; a release goes to the active popup when a menu holds the pointer.
    void at(int16_t x, int16_t y, uint32_t time) {
        g_mousePosition = KvPoint{x, y};
        g_lastEventTime = time;
        stack->mouseMove(x, y);
    }
    void press(uint32_t time) {
        g_lastEventTime = time;
        g_mouseButtons = 1;
        stack->mouseDown(1);
    }
    void release(uint32_t time) {
        g_lastEventTime = time;
        g_mouseButtons = 0;
        KvObject *popup = g_dispatcher != nullptr ? g_dispatcher->getActivePopup() : nullptr;
        if (popup != nullptr)
            popup->mouseUp(1, false);
        else
            stack->mouseUp(1, false);
    }
    // Delivers what is due by the clock; false when nothing was.
    bool runDue() {
        double now = TestClockNow();
        double wake = now + 3600;
        return g_screen->handlePendingMessages(now, wake, true);
    }

    MessageLog end;
    KvStack *stack = nullptr;
    KvCard *card = nullptr;
};
