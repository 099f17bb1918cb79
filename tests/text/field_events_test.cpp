// A field's presses and releases under the browse tool as its card hands it
// the mouse: the messages locked, list and editable fields send for each
// button, presses below a list's last line, and a field deleted by the
// handler of the focus its press asked for.
#include <string>
#include <vector>

#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "tests/support/system_test_support.h"
#include "tests/support/control_edit_support.h"

namespace {

using Log = std::vector<std::string>;

class FieldEventsTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        stack->open();
    }
    void TearDown() override {
        KvObjectHandleClear(g_activeField);
        KvObjectHandleClear(g_clickField);
        ControlEditFixture::TearDown();
    }
    KvField *field(const char *name, uint32_t flags) {
        KvField *made = new KvField();
        made->setNameFromCString(name);
        made->setId(stack->newObjectId());
        stack->appendControl(made);
        card->appendControl(made);
        made->applyRect({10, 10, 200, 100});
        made->setOwner(card);
        made->changeFlags(flags, flags);
        made->open();
        return made;
    }
    // A press and release at the point (the release outside when asked).
    static Log Click(KvField *target, uint32_t button, int16_t x, int16_t y, bool releasedOutside = false) {
        TestLog().clear();
        target->setLastMouse(x, y);
        target->mouseDown(button);
        if (releasedOutside)
            target->setLastMouse(300, 300);
        target->mouseUp(button, false);
        Log out;
        for (const std::string &entry : TestLog())
            if (entry.find("mouseMove") == std::string::npos && entry.find("mouseEnter") == std::string::npos)
                out.push_back(entry);
        return out;
    }
};

TEST_F(FieldEventsTest, EachButtonSendsTheMessagesOfItsField) {
    KvField *locked = field("L", kKvFieldFlagLockText);
    KvField *list = field("S", kKvFieldFlagListBehavior | kKvFieldFlagLockText);
    struct Case {
        KvField *target;
        uint32_t button;
        int16_t y;
        bool outside;
        Log expected;
    } cases[] = {
        {locked, 1, 20, false, {"L focusIn", "L mouseDown(1)", "L mouseUp(1)"}},
        {locked, 1, 20, true, {"L mouseDown(1)", "L mouseRelease(1)"}},
        {locked, 2, 20, false, {"L mouseDown(2)", "L mouseUp(2)"}},
        {locked, 3, 20, true, {"L mouseDown(3)", "L mouseRelease(3)"}},
        // An empty list's text ends at once: every press is below it.
        {list, 1, 90, false, {"L focusOut", "S focusIn", "S mouseDown(1)", "S mouseUp(1)"}},
        {list, 3, 90, false, {"S mouseDown(3)", "S mouseUp(3)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(TextOf(KvNameGetString(c.target->getName())) + " " + std::to_string(c.button));
        EXPECT_EQ(Click(c.target, c.button, 20, c.y, c.outside), c.expected);
    }
    EXPECT_EQ(KvObjectHandleGet(g_clickField), list);
}

TEST_F(FieldEventsTest, AListPressedBelowItsLastLineSendsOnlyWhatItsLockAllows) {
    // Each list holds two lines: y 20 is on the first, y 90 below the last.
    auto list = [&](const char *name, uint32_t flags) {
        KvField *made = field(name, kKvFieldFlagListBehavior | flags);
        KvParagraph *first = made->getCardParagraphs(0);
        KvAutoString text(MakeString("onetwo"));
        EXPECT_TRUE(first->setText(text.Get()));
        EXPECT_NE(first->split(3), nullptr);
        made->relayout(true);
        return made;
    };
    KvField *unlocked = list("U", 0);
    KvField *locked = list("L", kKvFieldFlagLockText);
    struct Case {
        KvField *target;
        int16_t y;
        Log expected;
    } cases[] = {
        // Unlocked, a line takes the click and the release is the editing
        // code's; below the text nothing goes out. A line pressed tells of
        // the new hilite on the release.
        {unlocked, 20, {"U focusIn", "U mouseDown(1)", "U selectionChanged"}},
        {unlocked, 90, {}},
        {locked, 20, {"U focusOut", "L focusIn", "L mouseDown(1)", "L selectionChanged", "L mouseUp(1)"}},
        {locked, 90, {"L mouseDown(1)", "L mouseUp(1)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(TextOf(KvNameGetString(c.target->getName())) + " " + std::to_string(c.y));
        EXPECT_EQ(Click(c.target, 1, 20, c.y), c.expected);
    }
}

TEST_F(FieldEventsTest, AnEditableFieldTakesTheFocusAndSendsNoClick) {
    KvField *editable = field("E", 0);
    EXPECT_EQ(Click(editable, 1, 20, 20), (Log{"E openField"}));
    EXPECT_TRUE(editable->isFocused());
    EXPECT_EQ(KvObjectHandleGet(g_activeField), editable);
    // Button 2 waits for the paste; button 3 is a click.
    EXPECT_EQ(Click(editable, 2, 20, 20), Log{});
    EXPECT_EQ(Click(editable, 3, 20, 20), (Log{"E mouseDown(3)", "E mouseUp(3)"}));
}

TEST_F(FieldEventsTest, AFieldDeletedWhileTakingTheFocusEndsThePress) {
    KvField *editable = field("E", 0);
    end.onMessage = [&](const std::string &entry) {
        if (entry == "E openField") {
            EXPECT_TRUE(editable->deleteObject());
            editable->scheduleDeletion();
        }
        return kKvEngineStatusNotHandled;
    };
    KvAutoObjectHandle held(editable);
    TestLog().clear();
    editable->setLastMouse(20, 20);
    EXPECT_TRUE(editable->mouseDown(1));
    EXPECT_EQ(TestLog(), (Log{"E openField", "E deleteField"}));
    end.onMessage = nullptr;
    // No handle outlives the field.
    EXPECT_NE(KvObjectHandleGet(g_activeField), editable);
}

} // namespace
