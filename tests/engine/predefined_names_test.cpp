/*
 * Walks the table of predefined names between its set-up and its release, checking that each row
 * fills its global with exactly the row's text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/script/core/predefined_names.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

TEST(PredefinedNamesTest, EveryRowHasItsOwnName) {
    ASSERT_EQ(KvPredefinedNamesCount(), 315u);
    ASSERT_TRUE(KvPredefinedNamesInitialize());
    // Holds the addresses of the globals, not their names: two rows sharing a global would leave
    // fewer than 315.
    std::set<KvNameRef *> globals;
    for (uint32_t i = 0; i < KvPredefinedNamesCount(); i++) {
        const KvPredefinedName &row = KvPredefinedNamesGet(i);
        ASSERT_NE(*row.global, nullptr) << row.text;
        EXPECT_TRUE(KvStringIsEqualToCString(KvNameGetString(*row.global), row.text, kKvCompareExact)) << row.text;
        globals.insert(row.global);
    }
    EXPECT_EQ(globals.size(), 315u);
    EXPECT_TRUE(KvNameIsEqualToCaseless(g_msgName, KvNAME("MSG")));
    EXPECT_TRUE(KvStringIsEqualToCString(KvNameGetString(g_itName), "it", kKvCompareExact));
    // Two globals may hold equal names, so equal text is no sign of a repeated row.
    EXPECT_TRUE(KvNameIsEqualToCaseless(g_win32Name, g_win32Name2));
    EXPECT_STREQ(KvPredefinedNamesGet(6).text, kKvEngineVersionText);
    EXPECT_TRUE(KvNameIsEqualToCaseless(g_mouseUpName, KvNAME("MOUSEUP")));
    KvPredefinedNamesFinalize();
    EXPECT_EQ(g_msgName, nullptr);
}

} // namespace
