// Error lists: line format, hints, the first position, the limit and the
// suppression count.
#include <gtest/gtest.h>

#include "../support/text_test_support.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

std::string TextOf(const KvScriptErrorList &list) {
    KvAutoString text;
    EXPECT_TRUE(list.copyText(text.OutRef()));
    std::u16string units = text_test::Text(text);
    return std::string(units.begin(), units.end());
}

TEST(ScriptErrorsTest, LineForms) {
    KvScriptErrorList list;
    KvAutoNumber number;
    ASSERT_TRUE(KvNumberCreateWithReal(2.5, number.OutRef()));
    list.add(161, 3, 4);
    // The hint is a number of its own, not a position: 70000 does not fit in the 16 bits used for
    // line and column, yet it must print whole.
    list.addNumber(453, 5, 6, 70000);
    // A text hint is cut at its first line break, since a second line would read as another entry:
    // "first\nsecond" leaves just "first".
    list.addCString(166, 7, 8, "first\nsecond");
    list.addValue(831, 9, 1, number);
    list.addValue(831, 9, 2, kKvTrue);
    // A value with no text form here, such as an array, drops the whole fourth field, comma
    // included, so the entry ends as "831,9,3".
    list.addValue(831, 9, 3, kKvEmptyArray);
    EXPECT_EQ(TextOf(list), "161,3,4\n453,5,6,70000\n166,7,8,first\n831,9,1,2.5\n831,9,2,true\n831,9,3");
    uint16_t line, column;
    list.getPosition(line, column);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(column, 4);
}

TEST(ScriptErrorsTest, FirstPositionSkipsLineZeroAndSurvivesTheLimit) {
    KvScriptErrorList list;
    for (int i = 0; i < 1025; i++)
        list.add(2, 0, 0);
    EXPECT_EQ(list.getCount(), 1025);
    list.add(7, 12, 3);
    EXPECT_EQ(list.getCount(), 1025);
    uint16_t line, column;
    list.getPosition(line, column);
    EXPECT_EQ(line, 12);
    EXPECT_EQ(column, 3);
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    list.getPosition(line, column);
    EXPECT_EQ(line, 0);
}

TEST(ScriptErrorsTest, SuppressionAndLockAddNothing) {
    KvScriptErrorList list;
    // While this global is non-zero an add leaves neither an entry nor a position. It has to go
    // back to 0 here, or later adds would vanish too.
    g_errorSuppressCount = 1;
    list.add(1, 1, 1);
    g_errorSuppressCount = 0;
    EXPECT_TRUE(list.isEmpty());
    uint16_t line, column;
    list.getPosition(line, column);
    EXPECT_EQ(line, 0);

    // The second argument locks the list on this text, so the next add is ignored. It is clear()
    // that lifts the lock, as the last two lines show.
    list.setText(KvSTR("thrown"), true);
    list.add(1, 1, 1);
    EXPECT_EQ(TextOf(list), "thrown");
    list.clear();
    list.add(1, 1, 1);
    EXPECT_EQ(TextOf(list), "1,1,1");
}

} // namespace
