// Cards: their controls in layer order, references resolved through the
// stack by id, copies by id, and the reference records of the stack file.
#include "engine/objects/stacks/card.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack.h"
#include "tests/support/script_object_support.h"

namespace {

// Checks how a card keeps its controls as a ring of id references, with this minimal button as the
// control. The fixture puts three buttons both in the stack's list, where an id is resolved to an
// object, and on the card, where the ring gives the layer order. The tests then move, remove,
// copy, save and reload those references and read the ring back as a list of ids. An id may stay
// in the ring after its control is gone, until the card checks its references.
class PlainButton : public KvControl {
public:
    // The lookups and counts by kKvObjectTypeButton below depend on this type.
    uint32_t getType() override { return kKvObjectTypeButton; }
    bool visitSelf(KvObjectVisitor *visitor) override { return visitor->onButton(this); }
};

// A stack whose current card shows three buttons, 1002 lowest.
class CardTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        // Globals are reset before the stack is made, so that the ids start from the same number
        // in each test.
        KvEngineResetGlobals();
        stack = new KvStack();
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        for (int i = 0; i < 3; i++) {
            auto *button = new PlainButton();
            // Ids are handed out in sequence, so the buttons become 1003, 1004 and 1005. The tests
            // use these numbers as literals.
            button->setId(stack->newObjectId());
            stack->appendControl(button);
            card->appendControl(button);
            buttons.push_back(button);
        }
    }
    void TearDown() override {
        // The card pointer is borrowed from the stack and is not deleted separately.
        delete stack;
        ObjectModelTest::TearDown();
    }

    static std::vector<uint32_t> LayerIds(KvCard *of) {
        std::vector<uint32_t> ids;
        KvCardObjectRef *head = of->getReferences();
        // The references form a ring, so the walk ends when the next entry is the head again. A
        // card without controls has a null head and gives an empty list.
        for (KvCardObjectRef *entry = head; entry != nullptr; entry = entry->next() == head ? nullptr : entry->next())
            ids.push_back(entry->getId());
        return ids;
    }

    KvStack *stack = nullptr;
    KvCard *card = nullptr;
    std::vector<PlainButton *> buttons;
};

TEST_F(CardTest, ControlsKeepTheirLayerOrder) {
    EXPECT_EQ(LayerIds(card), (std::vector<uint32_t>{1003, 1004, 1005}));
    EXPECT_EQ(buttons[0]->getOwner(), card);

    // The first control moves to just below the second one. A null second argument moves it to the
    // top, which undoes this step.
    card->relayerChild(buttons[2], buttons[0]);
    EXPECT_EQ(LayerIds(card), (std::vector<uint32_t>{1005, 1003, 1004}));
    card->relayerChild(buttons[2], nullptr);
    EXPECT_EQ(LayerIds(card), (std::vector<uint32_t>{1003, 1004, 1005}));
    // Moving 1003 to just below 1005 leaves 1004 lowest.
    card->relayerChild(buttons[0], buttons[2]);
    EXPECT_EQ(LayerIds(card), (std::vector<uint32_t>{1004, 1003, 1005}));

    EXPECT_TRUE(card->removeControl(buttons[0], true));
    // A second removal finds no entry and says so instead of failing hard.
    EXPECT_FALSE(card->removeControl(buttons[0], true));
    EXPECT_EQ(LayerIds(card), (std::vector<uint32_t>{1004, 1005}));
    EXPECT_FALSE(card->hasObjectId(1003));
    // Putting a control back, as undoing its deletion does.
    stack->removeControl(buttons[0]);
    card->insertChild(buttons[0], buttons[1]);
    EXPECT_EQ(LayerIds(card), (std::vector<uint32_t>{1003, 1004, 1005}));
    EXPECT_EQ(stack->getControlById(kKvObjectTypeButton, 1003, false), buttons[0]);

    uint32_t count = 0;
    // Counting runs from the lowest layer up to and including the given control, so 1003 and 1004
    // make two.
    card->countChildren(kKvObjectTypeButton, buttons[1], count);
    EXPECT_EQ(count, 2u);
}

TEST_F(CardTest, AppendingOpensOnlyOnAnOpenCard) {
    auto *closed = new PlainButton();
    closed->setId(stack->newObjectId());
    stack->appendControl(closed);
    card->appendControl(closed);
    EXPECT_EQ(closed->getOpenCount(), 0u);

    card->open();
    // Opening the card opens the controls already on it. The control appended afterwards is opened
    // by the append itself, and closing the card brings its count back to zero.
    EXPECT_EQ(buttons[0]->getOpenCount(), 1u);
    auto *opened = new PlainButton();
    opened->setId(stack->newObjectId());
    stack->appendControl(opened);
    card->appendControl(opened);
    EXPECT_EQ(opened->getOpenCount(), 1u);
    card->close();
    EXPECT_EQ(opened->getOpenCount(), 0u);
}

TEST_F(CardTest, CopiesHoldIdsResolvedThroughTheStack) {
    // The copy gets the ids and not new controls, so both cards refer to the same buttons.
    auto *copy = new KvCard(*card);
    copy->setId(stack->newObjectId());
    // The copy needs the stack before its ids can be resolved.
    stack->appendCard(copy);
    EXPECT_EQ(LayerIds(copy), LayerIds(card));
    EXPECT_EQ(copy->getReferences()->getObject(), buttons[0]);

    // setId drops the old control even though it still exists.
    copy->setReferenceId(1003, 1004);
    EXPECT_EQ(copy->getReferences()->getObject(), buttons[1]);
    // The ids are now 1999, 1004 and 1005, as the first entry was changed to 1004 and then to an
    // id that names nothing. The check drops the unresolved entry and keeps the other two.
    copy->getReferences()->setId(1999);
    EXPECT_EQ(copy->getReferences()->getObject(), nullptr);
    copy->checkObjectReferences();
    EXPECT_EQ(LayerIds(copy), (std::vector<uint32_t>{1004, 1005}));
}

TEST_F(CardTest, DeletedControlsDropOutAtTheNextCheck) {
    // The entry before the head is the last one in the ring, here the entry for 1005.
    KvCardObjectRef *last = card->getReferences()->prev();
    stack->removeControl(buttons[2]);
    delete buttons[2];
    // The entry outlives its control: it resolves to null but keeps its id. hasObjectId compares
    // ids, so it still finds 1005.
    EXPECT_EQ(last->getObject(), nullptr);
    EXPECT_EQ(last->getId(), 1005u);
    EXPECT_TRUE(card->hasObjectId(1005));
    // Opening the card runs the check that drops the dead entry, so the saved pointer to it is not
    // used from here on.
    card->open();
    EXPECT_EQ(LayerIds(card), (std::vector<uint32_t>{1003, 1004}));
    card->close();
}

TEST_F(CardTest, FilterByMarkAndBackground) {
    // Background 0 means no background is asked for. Otherwise the id must be on the card, as 1004
    // is and 1999 is not. The mark counts only when marked cards alone are wanted, so an unmarked
    // card passes the last row.
    struct Case {
        bool marked;
        uint32_t background;
        bool markedOnly;
        bool passes;
    } cases[] = {
        {false, 0, false, true},   {false, 0, true, false},   {true, 0, true, true},
        {true, 1004, true, true},  {true, 1999, true, false}, {false, 1004, false, true},
    };
    for (const Case &c : cases) {
        card->setMarked(c.marked);
        EXPECT_EQ(card->matchesFilter(c.background, c.markedOnly), c.passes)
            << c.marked << " " << c.background << " " << c.markedOnly;
    }
}

TEST_F(CardTest, ReferenceRecordsReadBackAndStopAtTheNextTag) {
    KvIoHandle *out = KvIoHandleCreateForWriting();
    ASSERT_EQ(card->saveReferences(out), kKvIoStatusNormal);
    // The tag of a following record gives the loader something it must stop at.
    ASSERT_EQ(KvIoWriteUInt8(kKvCardRecordTag, out), kKvIoStatusNormal);
    void *bytes = nullptr;
    size_t length = 0;
    ASSERT_EQ(KvIoHandleTakeData(out, bytes, length), kKvIoStatusNormal);
    // The taken buffer belongs to the caller, so its bytes are copied before it is freed.
    std::string data(static_cast<const char *>(bytes), length);
    free(bytes);
    // A record is the byte 7 and a four-byte id, high byte first: 03 EB is 1003. Three records of
    // five bytes and the extra tag make 16. The length is spelled out because the data contains
    // zero bytes.
    EXPECT_EQ(data, std::string("\x07\x00\x00\x03\xEB\x07\x00\x00\x03\xEC\x07\x00\x00\x03\xED\x04", 16));

    KvIoHandle *in = KvIoHandleCreateForReading(data.data(), data.size());
    auto *loaded = new KvCard();
    ASSERT_EQ(loaded->loadReferences(in), kKvIoStatusNormal);
    uint8_t next = 0;
    // The tag must still be unread after loading, or the reader of the next record would miss it.
    ASSERT_EQ(KvIoReadUInt8(next, in), kKvIoStatusNormal);
    EXPECT_EQ(next, kKvCardRecordTag);
    KvIoHandleClose(in);
    EXPECT_EQ(LayerIds(loaded), LayerIds(card));
    // Entries resolve once the card is in the stack that has the controls.
    EXPECT_EQ(loaded->getReferences()->getObject(), nullptr);
    stack->appendCard(loaded);
    EXPECT_EQ(loaded->refreshReferences()->getObject(), buttons[0]);

    // The tag is followed by two of the four id bytes, so loading fails inside the first record
    // and must leave no half-read entry behind.
    std::string truncated("\x07\x00\x00", 3);
    KvIoHandle *damaged = KvIoHandleCreateForReading(truncated.data(), truncated.size());
    KvCard broken;
    EXPECT_NE(broken.loadReferences(damaged), kKvIoStatusNormal);
    EXPECT_EQ(broken.getReferences(), nullptr);
    KvIoHandleClose(damaged);
}

} // namespace
