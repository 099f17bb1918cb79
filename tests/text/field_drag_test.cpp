// Dragging a field's selected text: moves inside one field as one undo
// step, a drop inside the dragged selection, and the dispatcher's drop
// between two fields with the messages scripts see.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/clipboard.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/pasteboard_exec.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "engine/objects/stacks/stack_services.h"
#include "tests/support/open_field_fixture.h"
#include "tests/support/system_test_support.h"

namespace {

// Drags are simulated without a window system: a press on selected text followed by beginDrag
// starts one, and either dropParagraphs or the dispatcher's finishDragAndDrop ends it. The drag's
// state lives in globals (source, target, mouse position, action, modifiers), which the helpers
// fill in before the dispatcher is called. Two single-line fields, S and T, serve as source and
// destination. Results are checked as plain text, as undo steps and as logged messages, each entry
// being the field's name and the message.
constexpr uint32_t kMove = 1;
constexpr uint32_t kCopy = 2;
constexpr uint16_t kControl = 0x2;

class FieldDragTest : public OpenFieldFixture {
protected:
    void SetUp() override {
        OpenFieldFixture::SetUp();
        KvStackServicesInstall();
        // The styled forms of the drag board are made in a template field.
        g_templates.field = &templateField;
        // The drag board is created here and deleted in TearDown, so each test has one of its own.
        g_dragboard = new KvClipboard(KvPlatformClipboardCreate(2), true);
        source = makeField("S", {10, 10, 300, 60});
        target = makeField("T", {10, 100, 300, 60});
    }
    // The handles are cleared while the fields they refer to still exist, before the base fixture
    // tears down. The template pointer has to go as well, because templateField is a member and
    // dies with the fixture while g_templates lives on.
    void TearDown() override {
        KvObjectHandleClear(g_dragSource);
        KvObjectHandleClear(g_dragTarget);
        KvObjectHandleClear(g_dropField);
        delete g_dragboard;
        g_dragboard = nullptr;
        g_templates.field = nullptr;
        g_dragAction = 0;
        g_allowableDragActions = 0;
        OpenFieldFixture::TearDown();
    }
    KvField *makeField(const char *name, KvRectangle rect) {
        KvField *field = placeField(new KvField(), rect);
        field->setNameFromCString(name);
        field->changeFlags(kKvFieldFlagTraversalOn, kKvFieldFlagTraversalOn);
        field->open();
        return field;
    }
    std::string text(KvField *field) {
        KvAutoString plain;
        // The end 0x7FFFFFFF lies past any text used here, so the export takes in the whole field.
        EXPECT_TRUE(field->exportAsPlainText(0, 0, 0x7FFFFFFF, plain.OutRef()));
        return TextOf(plain);
    }
    void setText(KvField *field, const char *value) {
        KvAutoString string(TestString(value));
        EXPECT_TRUE(field->setText(0, string, false));
    }
    // The card point of the insertion index in the field's first line.
    KvPoint pointOf(KvField *field, int32_t index) {
        // Only the first paragraph is consulted, so an index is valid just for single-line texts
        // such as the ones these tests set.
        KvParagraph *paragraph = field->getParagraphs();
        KvRectangle32 caret = paragraph->getCursorRect(index, field->getFixedLineHeight(), false, 0);
        return KvPoint{int16_t(field->getTextLeft() + caret.x),
                       int16_t(field->getTextTop() + field->getParagraphY(paragraph) + caret.y + caret.height / 2)};
    }
    // Selects [start, end) of the source, presses on it and starts a drag.
    void dragFrom(int32_t start, int32_t end, int32_t pressAt) {
        // The order matters: the range must be selected before the press, and pressAt must fall
        // inside it, or the press would make a new selection and beginDrag would have nothing to
        // take.
        source->selectRange(start, end, false, true);
        KvPoint press = pointOf(source, pressAt);
        source->startSelection(press.x, press.y, 0);
        source->beginDrag();
        // The dispatcher finds the source through this handle, which the helper sets itself.
        KvObjectHandleAssign(g_dragSource, source);
    }
    void dropOn(KvField *field, int32_t index, uint32_t action) {
        // finishDragAndDrop is given no field, point or action, so all three are put into globals
        // first. The point is measured on the text as it stands before the drop.
        KvObjectHandleAssign(g_dragTarget, field);
        g_mousePosition = pointOf(field, index);
        g_dragAction = action;
        g_dispatcher->finishDragAndDrop(false);
    }
    int count(const std::string &entry) {
        // Whole entries are compared, so "S dragEnd" does not count one sent to T.
        std::vector<std::string> log = TestLog();
        return int(std::count(log.begin(), log.end(), entry));
    }

    KvField templateField;
    KvField *source = nullptr;
    KvField *target = nullptr;
};

// The drop index counts in the text before anything is removed. Moving "bc" (1 to 3) to 5 leaves
// "adef" and puts it back at 5 - 2 = 3, giving "adebcf"; moving "de" (3 to 5) back to 1 needs no
// such shift and gives the same text.
TEST_F(FieldDragTest, MovesInsideOneFieldAreOneUndoStep) {
    struct Case {
        int32_t start, end, drop;
        const char *moved;
    } cases[] = {
        {1, 3, 5, "adebcf"},
        {3, 5, 1, "adebcf"},
        {0, 2, 6, "cdefab"},
        // Inside the moved text, or at its edges, nothing moves.
        {1, 4, 2, "abcdef"},
        {1, 4, 1, "abcdef"},
        {1, 4, 4, "abcdef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moved + std::string(" from ") + std::to_string(c.start));
        setText(source, "abcdef");
        source->selectRange(c.start, c.end, false, false);
        KvAutoString dragged(TestString(std::string("abcdef").substr(c.start, c.end - c.start).c_str()));
        // The list carries the text to insert, while the selection made above marks what leaves
        // the field.
        KvParagraph *list = KvField::textToParagraphs(source, dragged);
        source->dropParagraphs(list, c.drop);
        // The list still belongs to the caller after the drop. The next paragraph is taken before
        // each delete, and the last one is known by being alone in its list, not by a null next.
        while (list != nullptr) {
            KvParagraph *next = list->IsLone() ? nullptr : list->next();
            delete list;
            list = next;
        }
        EXPECT_EQ(text(source), c.moved);
        // A drop that changes nothing has no move to undo, so the undo checks are left out.
        if (std::string(c.moved) == "abcdef")
            continue;
        // A single undo restores the full text, which shows that removal and insertion form one
        // step. The second call to undo takes the first one back, so the moved text returns.
        ASSERT_TRUE(g_undoList->undo());
        EXPECT_EQ(text(source), "abcdef");
        ASSERT_TRUE(g_undoList->undo());
        EXPECT_EQ(text(source), c.moved);
    }
}

TEST_F(FieldDragTest, ADragStartsOnlyOnTheSelection) {
    setText(source, "abcdef");
    source->focusIn();
    // A press beside the selection selects; no drag can take it.
    source->selectRange(1, 3, false, true);
    KvPoint beside = pointOf(source, 5);
    source->startSelection(beside.x, beside.y, 0);
    source->endSelection();
    // The press at 5 lies outside 1 to 3 and replaced that selection, so this call must leave the
    // field not dragging.
    source->beginDrag();
    EXPECT_FALSE(source->isDraggingText());
    TestLog().clear();
    dragFrom(1, 3, 2);
    EXPECT_TRUE(source->isDraggingText());
    EXPECT_EQ(count("S dragStart"), 1);
    EXPECT_EQ(g_allowableDragActions, kMove | kCopy);
}

// Here the drop goes through the dispatcher. For index 5 a move takes "bc" out of its old place
// and gives "adebcf", while a copy leaves it there and gives "abcdebcf". Each case sets the text
// and starts a new drag.
TEST_F(FieldDragTest, TheDispatcherMovesAndCopiesInsideTheField) {
    struct Case {
        const char *name;
        int32_t drop;
        uint32_t action;
        const char *text;
    } cases[] = {
        {"move", 5, kMove, "adebcf"},
        {"copy", 5, kCopy, "abcdebcf"},
        // Last: "dragEnd" goes out, and the dispatcher's drag has ended.
        {"inside the selection", 2, kMove, "abcdef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setText(source, "abcdef");
        source->focusIn();
        dragFrom(1, 3, 2);
        ASSERT_TRUE(source->isDraggingText());
        // The log is emptied once the drag has begun, so the counts below cover the drop alone.
        TestLog().clear();
        dropOn(source, c.drop, c.action);
        EXPECT_EQ(text(source), c.text);
        EXPECT_EQ(count("S dragDrop"), 1);
        // A drop that moves text in its own field ends without "dragEnd".
        EXPECT_EQ(count("S dragEnd"), c.drop == 2 ? 1 : 0);
        EXPECT_FALSE(source->isDraggingText());
        source->focusOut();
    }
}

// Each drag between fields has a fixture (a dispatcher) of its own: its
// "dragEnd" goes out once.
TEST_F(FieldDragTest, AMoveToAnotherFieldDeletesTheSourceText) {
    setText(source, "abcdef");
    setText(target, "xy");
    source->focusIn();
    dragFrom(1, 3, 2);
    TestLog().clear();
    // "bc" goes in after the "x" of "xy", and is then deleted from the source because no handler
    // takes "dragEnd".
    dropOn(target, 1, kMove);
    EXPECT_EQ(text(source), "adef");
    EXPECT_EQ(text(target), "xbcy");
    EXPECT_EQ(count("T dragDrop"), 1);
    EXPECT_EQ(count("S dragEnd"), 1);
    EXPECT_FALSE(source->isDraggingText());
    // Undo takes the deletion back, then the insertion.
    ASSERT_TRUE(g_undoList->undo());
    EXPECT_EQ(text(source), "abcdef");
}

// The action alone separates this from the move: the target gets the same text and "dragEnd" is
// still sent to the source, but nothing is deleted there.
TEST_F(FieldDragTest, ACopyToAnotherFieldKeepsTheSourceText) {
    setText(source, "abcdef");
    setText(target, "xy");
    source->focusIn();
    dragFrom(1, 3, 2);
    TestLog().clear();
    dropOn(target, 1, kCopy);
    EXPECT_EQ(text(source), "abcdef");
    EXPECT_EQ(text(target), "xbcy");
    EXPECT_EQ(count("S dragEnd"), 1);
}

TEST_F(FieldDragTest, TheDropCaretFollowsADragOverTheField) {
    setText(source, "abcdef");
    setText(target, "xy");
    source->focusIn();
    dragFrom(1, 3, 2);
    g_allowableDragActions = kMove | kCopy;
    // TearDown does not reset this flag, so the test clears it itself at the end.
    g_dragOverEngineWindow = true;
    struct Case {
        uint16_t modifiers;
        uint32_t action;
    } cases[] = {
        // The engine's own drag copies unless Control asks for a move.
        {0, kCopy},
        {kControl, kMove},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.modifiers);
        g_lastModifiers = c.modifiers;
        KvPoint over = pointOf(target, 1);
        // The move is what chooses g_dragAction, from the modifiers set just before, and it also
        // places the drop caret in the target.
        target->mouseMove(over.x, over.y);
        EXPECT_EQ(g_dragAction, c.action);
        EXPECT_EQ(g_cursorField, target);
        EXPECT_TRUE(g_cursorVisible);
    }
    g_lastModifiers = 0;
    // It goes with the drag.
    target->mouseLeave();
    EXPECT_NE(g_cursorField, target);
    g_dragOverEngineWindow = false;
}

// Deleting the source text is the default answer to an unhandled "dragEnd". Reporting that message
// as handled suppresses the deletion, while the insertion into the target stands.
TEST_F(FieldDragTest, AHandledDragEndKeepsTheSourceText) {
    setText(source, "abcdef");
    setText(target, "xy");
    source->focusIn();
    dragFrom(1, 3, 2);
    end.onMessage = [](const std::string &entry) {
        return entry == "S dragEnd" ? kKvEngineStatusNormal : kKvEngineStatusNotHandled;
    };
    dropOn(target, 1, kMove);
    end.onMessage = nullptr;
    EXPECT_EQ(text(source), "abcdef");
    EXPECT_EQ(text(target), "xbcy");
}

// While the destination handles the drop, the drag functions name the
// source and the destination, and the drop chunk the empty range there.
TEST_F(FieldDragTest, TheDragFunctionsAnswerWhileTheDropIsHandled) {
    setText(source, "abcdef");
    setText(target, "xyz");
    source->focusIn();
    dragFrom(1, 3, 2);
    // A static can be used by the lambda without a capture; it is cleared because it would
    // otherwise keep its entries when the test is repeated in one process.
    static std::vector<std::string> seen;
    seen.clear();
    end.onMessage = [](const std::string &entry) {
        if (entry != "T dragDrop")
            return kKvEngineStatusNotHandled;
        KvExecutionContext context{};
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        void (*const functions[])(KvExecutionContext &, KvStringRef &) = {
            KvPasteboardEvalDragSource, KvPasteboardEvalDragDestination, KvPasteboardEvalDropChunk};
        for (auto function : functions) {
            KvAutoString text;
            function(context, text.OutRef());
            seen.push_back(TextOf(text));
        }
        // The message is reported as not handled, so the observer does not alter how the drop goes
        // on.
        return kKvEngineStatusNotHandled;
    };
    dropOn(target, 2, kCopy);
    end.onMessage = nullptr;
    // Three entries mean that "dragDrop" reached T exactly once; the check also guards the
    // indexing below.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rfind("field id ", 0), 0u) << seen[0];
    EXPECT_NE(seen[0], seen[1]);
    // An empty range is written with its end before its start: after two characters of "xyz" the
    // start is 2 + 1 = 3 and the end stays 2.
    EXPECT_EQ(seen[2], "char 3 to 2 of field 2");
    // Afterwards there is no drop field.
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    KvAutoString chunk;
    KvPasteboardEvalDropChunk(context, chunk.OutRef());
    EXPECT_EQ(TextOf(chunk), "");
}

} // namespace
