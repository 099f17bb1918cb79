// Character attributes of a field range: the runs a write leaves, and walks
// that stop at the last paragraph however far the range's end lies.
#include <string>
#include <vector>

#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/property_table.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/field_attributes.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/system_test_support.h"

namespace {

class FieldAttributesTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        stack->open();
        field = new KvField();
        field->setNameFromCString("F");
        field->setId(stack->newObjectId());
        stack->appendControl(field);
        card->appendControl(field);
        field->applyRect({10, 10, 300, 200});
        field->setOwner(card);
        field->open();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    void setText(const char *text) {
        KvAutoString string(TestString(text));
        ASSERT_TRUE(field->setText(0, string, false));
    }
    KvParagraph *paragraph(int32_t n) {
        KvParagraph *p = field->getParagraphs();
        while (n-- > 0)
            p = p->next();
        return p;
    }
    // Each run of the paragraph as "start+length:size" (size 0 for none).
    std::string runs(int32_t n) {
        std::string text;
        KvBlock *first = paragraph(n)->getBlocks();
        KvBlock *block = first;
        do {
            uint16_t size = 0;
            block->getTextSize(size);
            text += (text.empty() ? "" : " ") + std::to_string(block->getIndex()) + "+" +
                    std::to_string(block->getLength()) + ":" + std::to_string(size);
            block = block->next();
        } while (block != first);
        return text;
    }
    void setSize(int32_t start, int32_t end, uint32_t size) {
        KvPropertyTarget target{field, 0, nullptr, start, end};
        KvFieldSetTextSizeOfRange(context, target, &size);
    }
    // The size read as text: "mixed", empty or the number.
    std::string size(int32_t start, int32_t end) {
        uint32_t value = 0;
        void *slot = &value;
        KvPropertyMixed mixed{false, &slot};
        KvPropertyTarget target{field, 0, nullptr, start, end};
        KvFieldGetTextSizeOfRange(context, target, &mixed);
        if (mixed.isMixed)
            return "mixed";
        return slot == nullptr ? "" : std::to_string(value);
    }

    KvField *field = nullptr;
    KvExecutionContext context{};
};

TEST_F(FieldAttributesTest, WritesCutRunsAtTheRangeEnds) {
    struct Case {
        int32_t start, end;
        const char *expected;
    } cases[] = {
        {3, 6, "0+3:0 3+3:20 6+3:0"},
        {0, 9, "0+9:20"},
        // An empty range leaves an empty run holding the size.
        {3, 3, "0+3:0 3+0:20 3+6:0"},
        {6, 0x7FFFFFFF, "0+6:0 6+3:20"},
    };
    for (const Case &c : cases) {
        setText("abcdefghi");
        setSize(c.start, c.end, 20);
        EXPECT_EQ(runs(0), c.expected) << c.start << ".." << c.end;
    }
}

TEST_F(FieldAttributesTest, WalksStopAtTheLastParagraph) {
    setText("one\ntwo\nthree");
    // From the second paragraph to past the end: the first stays as it was.
    setSize(5, 0x7FFFFFFF, 18);
    EXPECT_EQ(runs(0), "0+3:0");
    EXPECT_EQ(runs(1), "0+1:0 1+2:18");
    EXPECT_EQ(runs(2), "0+5:18");
    EXPECT_EQ(size(5, 0x7FFFFFFF), "18");
    EXPECT_EQ(size(0, 0x7FFFFFFF), "mixed");
    // A range that ends with the first line's end reads nothing of the second.
    EXPECT_EQ(size(0, 4), "");
    EXPECT_EQ(size(4, 5), "");
    EXPECT_EQ(size(4, 6), "mixed");
}

} // namespace
