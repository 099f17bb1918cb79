// The two-index paragraph lookup against the one-index walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_lists.h"
#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "tests/support/script_object_support.h"

namespace {

// A paragraph takes one index more than its length, so these start at 0, 4 and 5. The start picks
// the paragraph and the end counts from it, even beyond its text: 7 and 20 become 2 and 15. A
// start past the last paragraph, such as 11, sets both to its length, 5.
TEST(ParagraphLookup, BothIndexesFollowTheStartsParagraph) {
    const std::vector<int32_t> lengths = {3, 0, 5};
    KvParagraph *head = nullptr;
    std::vector<KvParagraph *> paragraphs;
    for (int32_t length : lengths) {
        auto *paragraph = new KvParagraph();
        KvAutoString text(TestString(std::string(size_t(length), 'a').c_str()));
        paragraph->setText(text);
        KvDLListAppend(paragraph, head);
        paragraphs.push_back(paragraph);
    }
    struct Case {
        int32_t start, end;
        size_t paragraph;
        int32_t relativeStart, relativeEnd;
    };
    const Case cases[] = {
        {0, 2, 0, 0, 2},   {3, 4, 0, 3, 4},   {4, 4, 1, 0, 0}, {5, 9, 2, 0, 4},
        {7, 20, 2, 2, 15}, {10, 12, 2, 5, 7}, {11, 3, 2, 5, 5}, {1000, 2000, 2, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        // The lookups write the relative indexes back into their arguments, so each case works on
        // copies and the one-index call gets its own.
        int32_t start = c.start, end = c.end, single = c.start;
        EXPECT_EQ(KvField::indexToParagraph(head, start, end), paragraphs[c.paragraph]);
        EXPECT_EQ(start, c.relativeStart);
        EXPECT_EQ(end, c.relativeEnd);
        EXPECT_EQ(KvField::indexToParagraph(head, single), paragraphs[c.paragraph]);
        EXPECT_EQ(single, c.relativeStart);
    }
    for (KvParagraph *paragraph : paragraphs)
        delete paragraph;
}

} // namespace
