// Doubles for the stack and card suites: stacks whose handlers record the
// messages they get, background groups for the message path, and a
// fixture that makes the stack lists.
#pragma once

#include <initializer_list>
#include <string>

#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/drawing/drawing_context.h"
#include "tests/support/script_object_support.h"

// A group that is a background unless told otherwise.
inline KvGroup *NewGroup(bool background = true) {
    KvGroup *group = new KvGroup();
    if (background)
        group->changeFlags(0, kKvGroupFlagNotBackground);
    return group;
}

// A control that takes the keyboard focus when asked.
class FocusControl : public KvControl {
public:
    explicit FocusControl(bool accepts) : m_accepts(accepts) {}
    uint32_t getType() override { return kKvObjectTypeButton; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
    bool takeFocusNext() override { return m_accepts && !getStateFlag(kKvObjectStateFocused); }
    bool takeFocusPrevious() override { return takeFocusNext(); }

private:
    bool m_accepts;
};

// A control that fills its rectangle with its background colour (or
// pattern) and counts its draws.
class FillControl : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeButton; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
    void draw(KvDrawingContext *context, const KvRectangle &, bool, bool) override {
        draws += 1;
        setDrawingForeground(context, kKvColorSlotBackground, false);
        context->fillRect(m_rect, false);
    }
    uint32_t draws = 0;
};

class StackFixture : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvEngineResetGlobals();
        KvStackListsCreate();
    }
    void TearDown() override {
        KvStackListsDestroy();
        ObjectModelTest::TearDown();
    }

    // A stack placed under the test dispatcher, with n cards.
    KvStack *makeStack(const char *name, uint32_t cards = 1) {
        KvStack *stack = new KvStack();
        stack->setNameFromCString(name);
        stack->setOwner(&dispatcher);
        for (uint32_t i = 0; i < cards; i++) {
            KvCard *card = new KvCard();
            stack->appendCard(card);
        }
        stack->storeCurrentCard(stack->getCards());
        // The "newCard" messages of building are not part of any test.
        TestLog().clear();
        return stack;
    }

    KvCard *cardAt(KvStack *stack, uint32_t index) {
        KvCard *card = stack->getCards();
        for (uint32_t i = 0; i < index; i++)
            card = static_cast<KvCard *>(card->Next());
        return card;
    }

    TestDispatcher dispatcher;
};
