// The handler index: entries kept in caseless-key order whatever the order
// they arrive in, one entry per caseless name (the first external keeps
// it), and an external whose appending fails leaves none behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/services/externals/external_handler_index.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

KvNameRef Name(const char *text) {
    return KvNAME(text);
}

// Reads the entries by position, so the result shows the index's own order.
std::vector<uintptr_t> Keys(const KvExternalHandlerIndexImpl &index) {
    std::vector<uintptr_t> keys;
    for (uint32_t i = 0; i < index.getHandlerCount(); i++)
        keys.push_back(KvNameGetCaselessSearchKey(index.getHandler(i).name));
    return keys;
}

TEST(ExternalHandlerIndexTest, EntriesStayInCaselessKeyOrderAndTheFirstOfATwinWins) {
    KvExternalHandlerIndexImpl index;
    // "ALPHA" and "mid" repeat earlier names in another case. Adding them still answers true, but
    // no entry is made, so eight names leave six.
    const char *names[] = {"zeta", "alpha", "Mid", "beta", "ALPHA", "omega", "mid", "a"};
    // Each handler number is the name's place in the list, which lets the lookups tell a twin's
    // two candidates apart.
    for (uint32_t i = 0; i < sizeof names / sizeof names[0]; i++)
        ASSERT_TRUE(index.addHandler(names[i], i));
    ASSERT_EQ(index.getHandlerCount(), 6u);
    std::vector<uintptr_t> keys = Keys(index);
    // Strictly less, so a duplicate key fails as well as a wrong order.
    for (size_t i = 1; i < keys.size(); i++)
        EXPECT_LT(keys[i - 1], keys[i]);

    struct Lookup {
        const char *name;
        bool found;
        uint16_t handler;
    };
    // "Alpha" must give 1 rather than 4, and "MID" 2 rather than 6: the first of each pair.
    const Lookup lookups[] = {{"Alpha", true, 1}, {"MID", true, 2}, {"zeta", true, 0}, {"a", true, 7},
                              {"gamma", false, 0}};
    for (const Lookup &lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        uint32_t position = 0;
        EXPECT_EQ(index.findHandler(Name(lookup.name), position), lookup.found);
        if (lookup.found) {
            EXPECT_EQ(index.getHandler(position).handler, lookup.handler);
        } else {
            // The insertion position keeps the order.
            uintptr_t key = KvNameGetCaselessSearchKey(Name(lookup.name));
            // Position 0 has no left neighbour and a position at the end no right one, hence the
            // two guards.
            if (position > 0)
                EXPECT_LT(keys[position - 1], key);
            if (position < keys.size())
                EXPECT_GT(keys[position], key);
        }
    }
}

TEST(ExternalHandlerIndexTest, RollingBackAnExternalDropsOnlyItsEntries) {
    KvExternalHandlerIndexImpl index;
    ASSERT_TRUE(index.addHandler("kept", 0));
    // Entries of the external that was to be appended next: index 0 while
    // none is appended.
    ASSERT_TRUE(index.addHandler("dropped", 1));
    ASSERT_TRUE(index.addHandler("gone", 2));
    // addHandler takes no external index. With nothing appended, all three entries belong to
    // external 0, so "kept" goes too.
    index.removeHandlersOf(0);
    EXPECT_EQ(index.getHandlerCount(), 0u);
    EXPECT_TRUE(index.isEmpty());
    ASSERT_TRUE(index.addHandler("again", 0));
    EXPECT_EQ(index.getHandlerCount(), 1u);
}

TEST(ExternalHandlerIndexTest, UnreadableNamesAreRefused) {
    KvExternalHandlerIndexImpl index;
    EXPECT_FALSE(index.addHandler(nullptr, 0));
    EXPECT_TRUE(index.isEmpty());
    KvAutoString list;
    // Listing an empty index succeeds with an empty string; so does asking for the handlers of an
    // external that does not exist.
    ASSERT_TRUE(index.listExternals(list.OutRef()));
    EXPECT_EQ(KvStringGetLength(list), 0u);
    ASSERT_TRUE(index.listHandlers(1, list.OutRef()));
    EXPECT_EQ(KvStringGetLength(list), 0u);
}

} // namespace
