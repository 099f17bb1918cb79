// Scrollbar records in stack files: each style with and without values and
// with a custom range in every version, a group's embedded bars beside
// scrollbar children, the 16-bit scaling (clamped, a reversed size kept by
// magnitude), the insets of old files, and cut records.
#include <cmath>
#include <string>
#include <vector>

#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "tests/support/generated_stack_files.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"

namespace {

class ScrollbarRecordTest : public GeneratedStackFilesTest {
protected:
    // Collects the scrollbars in list order, which the tests rely on when they index the result.
    // Other controls fail the cast and are passed over, and returning true keeps the walk going.
    static std::vector<KvScrollbar *> Bars(KvControl *head) {
        std::vector<KvScrollbar *> out;
        KvDLListEach(head, [&](KvControl *control) {
            if (KvScrollbar *bar = KvScrollbarCast(control))
                out.push_back(bar);
            return true;
        });
        return out;
    }
    // Returns an empty string when the head is not found, so a search in the result fails its
    // check instead of substr throwing.
    static std::string Slice(const std::string &bytes, const std::string &head, size_t length) {
        size_t at = bytes.find(head);
        return at == std::string::npos ? std::string() : bytes.substr(at, length);
    }
};

TEST_F(ScrollbarRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    // Each file is loaded, checked and saved again, and the bytes must equal the file of the
    // version it is saved as.
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("scrollbars_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        std::vector<KvScrollbar *> bars = Bars(stack->getControls());
        ASSERT_EQ(bars.size(), 5u);
        // No values stored: the constructor's.
        EXPECT_FALSE(bars[0]->getFlag(kKvScrollbarFlagValuesPresent));
        EXPECT_EQ(bars[0]->thumbSize, 8192);
        EXPECT_EQ(bars[0]->endValue, 65535);
        // The default range scales by one.
        EXPECT_EQ(bars[1]->thumbPosition, 32767);
        EXPECT_EQ(bars[1]->lineIncrement, 512);
        // A custom range and number format.
        EXPECT_EQ(bars[2]->getStyle(), kKvScrollbarStyleScale);
        EXPECT_EQ(TextOf(bars[2]->endValueText), "100");
        // The stored 32767 becomes 32767 * 100 / 65535 = 49.99924, not 50, because the half is
        // lost in the 16-bit number.
        EXPECT_NEAR(bars[2]->thumbPosition, 49.99924, 1e-5);
        EXPECT_EQ(bars[2]->formatLength, 2);
        EXPECT_EQ(bars[2]->formatMinimum, 1);
        EXPECT_EQ(bars[3]->getStyle(), kKvScrollbarStyleProgress);
        EXPECT_EQ(bars[3]->startValue, -10);
        // The range from -10 is 20 wide, so 16383 gives about 5 above the start, or -5.0002.
        EXPECT_NEAR(bars[3]->thumbPosition, -10 + 16383 * 20.0 / 65535, 1e-9);
        // A reversed range: the size by magnitude, the steps by the range's sign.
        EXPECT_EQ(bars[4]->startValue, 100);
        // The size stays positive, 6553 * 100 / 65535 = 9.99924, while the position counts down
        // from the start of 100 to about 90.0008.
        EXPECT_NEAR(bars[4]->thumbSize, 6553 * 100.0 / 65535, 1e-9);
        EXPECT_LT(bars[4]->lineIncrement, 0);
        EXPECT_NEAR(bars[4]->thumbPosition, 100 - 6553 * 100.0 / 65535, 1e-9);
        // The 8100 stack is saved as 7000 and compared with the 7000 file, so both files must
        // describe the same objects.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion), ReadFile(Path("scrollbars_" + std::to_string(saveVersion) + ".kvb")));
    }
}

TEST_F(ScrollbarRecordTest, AGroupTakesItsTwoBarsAndKeepsTwoScrollbarChildren) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("scrollbar_group_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        KvGroup *group = KvAsGroup(stack->getControls());
        ASSERT_NE(group, nullptr);
        // The group's own two bars are reached through these getters and do not appear among its
        // children, where just the two ordinary scrollbars are found.
        KvScrollbar *vertical = KvScrollbarCast(group->getVScrollbar());
        KvScrollbar *horizontal = KvScrollbarCast(group->getHScrollbar());
        ASSERT_NE(vertical, nullptr);
        ASSERT_NE(horizontal, nullptr);
        EXPECT_EQ(vertical->getId(), 1021u);
        EXPECT_EQ(horizontal->getId(), 1022u);
        EXPECT_TRUE(vertical->isEmbedded());
        EXPECT_EQ(vertical->getOwnerControl(), group);
        // Loading has to set this state again, or a group's bar would send messages under its own
        // name.
        EXPECT_TRUE(vertical->getStateFlag(kKvObjectStateMessagesBlocked));
        EXPECT_EQ(group->getScrollbarWidth(), 20);
        std::vector<KvScrollbar *> children = Bars(group->getChildren());
        ASSERT_EQ(children.size(), 2u);
        EXPECT_EQ(children[0]->getId(), 1023u);
        EXPECT_FALSE(children[0]->isEmbedded());
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion),
                  ReadFile(Path("scrollbar_group_" + std::to_string(saveVersion) + ".kvb")));
    }
}

// The issue's own figures: 100 as the end, then a size of 10, then 50.
TEST_F(ScrollbarRecordTest, ValuesScaleToSixteenBitsAndComeBackThroughTheFormat) {
    KvStack *stack = Load("scrollbars_7000.kvb");
    ASSERT_NE(stack, nullptr);
    KvScrollbar *bar = Bars(stack->getControls())[1];
    // The end goes first, so the size and the position are set against a range of 0 to 100, where
    // a size of 10 allows positions up to 90.
    for (auto [id, text] : {std::pair<uint32_t, const char *>{548, "100"}, {542, "10"}, {543, "50"}}) {
        KvAutoString value(TestString(text));
        ASSERT_TRUE(bar->setPropertyValue(id, value.Get()));
    }
    // The length is given because the zero bytes would end a plain C string early.
    std::string head = std::string("\x0f\x00\x00\x03\xf3", 5);
    std::string saved = Save(stack, 7000);
    KvStack *again = LoadBytes(saved);
    ASSERT_NE(again, nullptr);
    KvScrollbar *reloaded = Bars(again->getControls())[1];
    // 50 of 100 scales to 32767.5 and is stored as 32767, which reads back as 49.99924. The number
    // format then rounds it to "50" for display.
    EXPECT_NEAR(reloaded->thumbPosition, 49.99924, 1e-5);
    KvAutoString shown(reloaded->copyFormattedPosition());
    EXPECT_EQ(TextOf(shown.Get()), "50");
    // The values follow the control record: find them after the rectangle.
    std::string record = Slice(saved, head, 400);
    // The first pair of bytes is the position, 0x7fff = 32767, and the second the size, 0x1999 =
    // 6553, which is 10 * 65535 / 100 cut to a whole number.
    EXPECT_NE(record.find(std::string("\x7f\xff\x19\x99\x01\x99\x19\x99", 8)), std::string::npos);

    // Values beyond the 16 bits are clamped: a page of twice the range.
    bar->pageIncrement = 200;
    bar->thumbPosition = std::nan("");
    KvStack *third = LoadBytes(Save(stack, 7000));
    ASSERT_NE(third, nullptr);
    KvScrollbar *clamped = Bars(third->getControls())[1];
    EXPECT_EQ(clamped->pageIncrement, 100);
    EXPECT_EQ(clamped->thumbPosition, 0);
}

TEST_F(ScrollbarRecordTest, OldFilesInsetTheFocusBorderAndTheValueOfHorizontalBars) {
    KvStack *stack = Load("scrollbars_2000.kvb");
    ASSERT_NE(stack, nullptr);
    std::vector<KvScrollbar *> bars = Bars(stack->getControls());
    ASSERT_EQ(bars.size(), 2u);
    // The insets are applied while loading, so they show in the rectangle of the loaded control
    // without the bar being opened.
    KvRectangle traversal = bars[0]->getRect();
    EXPECT_EQ((std::vector<int>{traversal.x, traversal.y, traversal.width, traversal.height}),
              (std::vector<int>{12, 12, 20, 100}));
    // Not traversalOn, but a horizontal bar showing its value.
    KvRectangle scale = bars[1]->getRect();
    EXPECT_EQ((std::vector<int>{scale.x, scale.y, scale.width, scale.height}), (std::vector<int>{44, 44, 204, 34}));
}

TEST_F(ScrollbarRecordTest, CutRecordsFailAsCorrupted) {
    // The head ends in a different byte from the one used above, so another record of the same
    // file is cut. Its length is explicit for the same zero bytes.
    ExpectCutRecordsFail("scrollbars_", 4, "scrollbars_7000.kvb", std::string("\x0f\x00\x00\x03\xf2", 5));
}

} // namespace
