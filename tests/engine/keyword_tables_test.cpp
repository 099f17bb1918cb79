// Keyword tables: sorted for the binary search, and every code the parsers
// rely on found by its words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/syntax_nodes.h"

namespace {

// Checks the keyword and constant tables for order, for the codes of chosen words, and for what
// the lookup answers to words that are not there. Fold and FoldedLess restate the order the tables
// must have: ASCII letters compare without regard to case, other bytes by their unsigned value.
// The tests go from the order of the rows to single words, then to each row looked up in each
// table, and end with the constants and the node factories.
unsigned char Fold(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte;
}

// Equal strings give false, so two neighbours that differ only in case count as duplicates and
// fail the order test. A prefix sorts first because its terminating zero is lower than any other
// byte.
bool FoldedLess(const char *a, const char *b) {
    for (;; a++, b++) {
        if (Fold(*a) != Fold(*b))
            return Fold(*a) < Fold(*b);
        if (*a == 0)
            return false;
    }
}

TEST(KeywordTablesTest, EveryTableIsSortedWithoutDuplicates) {
    for (uint32_t t = 0; t < kKvKeywordTableCount; t++) {
        const KvKeywordTable &table = KvKeywordTableGet(t);
        EXPECT_GT(table.count, 0u) << t;
        // Comparing neighbours is enough, as a strict order between each pair holds for the whole
        // table.
        for (uint32_t i = 1; i < table.count; i++)
            EXPECT_TRUE(FoldedLess(table.rows[i - 1].name, table.rows[i].name))
                << "table " << t << ": " << table.rows[i - 1].name << " / " << table.rows[i].name;
    }
    // The sizes are pinned, so adding or removing a keyword means changing the number here as
    // well.
    EXPECT_EQ(KvKeywordTableGet(kKvKeywordTableFactors).count, 1232);
    EXPECT_EQ(KvKeywordTableGet(kKvKeywordTableStatements).count, 148);
}

TEST(KeywordTablesTest, CodesByWord) {
    struct Case {
        uint32_t table;
        const char *word;
        uint32_t kind;
        uint32_t code;
    };
    // Synonyms share a kind and code, as "create" and "new" do with 4 and 20. The same word can
    // differ by table: "on" has code 106 in table 3, 1 in table 12 and 9 in table 8.
    const Case cases[] = {
        {3, "create", 4, 20},   {3, "new", 4, 20},       {3, "clear", 4, 26},      {3, "delete", 4, 26},
        {3, "release", 4, 117}, {3, "stop", 4, 117},     {3, "dehilite", 4, 129},  {3, "unhilite", 4, 129},
        {3, "on", 4, 106},      {3, "end", 10, 0},       {3, "_internal", 4, 56},  {12, "var", 29, 61},
        {12, "on", 3, 1},       {8, "the", 12, 0},       {8, "not", 17, 2},        {8, "-", 19, 11},
        {8, "(", 20, 1},        {8, ")", 21, 0},         {8, "is", 18, 21},        {8, "ends", 18, 29},
        {8, "abs", 15, 1},      {8, "eventshiftkey", 15, 280}, {8, "templatebutton", 15, 222},
        {8, "short", 22, 1},    {8, "systemappearance", 22, 748}, {8, "hilited", 22, 470},
        {8, "cursorMovement", 22, 644}, {8, "CURSORMOVEMENT", 22, 644}, {8, "field", 13, 60},
        {8, "flds", 28, 60},    {8, "onto", 23, 7},      {8, "on", 24, 9},         {8, "from", 27, 5},
        {8, "\xb2", 18, 15},    {8, "\xb3", 18, 16},     {8, "\xad", 18, 19},      {27, "without", 23, 12},
        {29, "tool", 10, 0},    {33, "httponly", 31, 6}, {4, "system", 13, 2000},  {32, "grey", 30, 39},
    };
    for (const Case &c : cases) {
        const KvKeywordRow *row = KvKeywordTableFind(c.table, c.word, uint32_t(strlen(c.word)));
        ASSERT_NE(row, nullptr) << c.word;
        EXPECT_EQ(row->kind, c.kind) << c.word;
        EXPECT_EQ(row->code, c.code) << c.word;
    }
    EXPECT_EQ(KvKeywordTableFind(3, "pu", 2), nullptr);
    EXPECT_EQ(KvKeywordTableFind(3, "puts", 4), nullptr);
    // A table number of 99 finds nothing and must not be used as an index.
    EXPECT_EQ(KvKeywordTableFind(99, "put", 3), nullptr);
}

// The lookup goes through one hash index of all tables: each row must come
// back for its own name in any case, and only from its own table.
TEST(KeywordTablesTest, EveryRowIsFoundByItsNameInItsOwnTableOnly) {
    for (uint32_t t = 0; t < kKvKeywordTableCount; t++) {
        const KvKeywordTable &table = KvKeywordTableGet(t);
        for (uint32_t i = 0; i < table.count; i++) {
            const KvKeywordRow &row = table.rows[i];
            uint32_t length = uint32_t(strlen(row.name));
            // The address is compared and not the content, so a copy or an equal row elsewhere
            // would fail.
            EXPECT_EQ(KvKeywordTableFind(t, row.name, length), &row) << "table " << t << ": " << row.name;
            std::string upper(row.name);
            for (char &c : upper)
                c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
            EXPECT_EQ(KvKeywordTableFind(t, upper.data(), length), &row) << "table " << t << ": " << upper;
            for (uint32_t other = 0; other < kKvKeywordTableCount; other++) {
                const KvKeywordTable &asked = KvKeywordTableGet(other);
                const KvKeywordRow *found = KvKeywordTableFind(other, row.name, length);
                // A word may stand in several tables, so a hit in another table is allowed, but
                // the row has to lie within the rows of the table that was asked.
                EXPECT_TRUE(found == nullptr || (found >= asked.rows && found < asked.rows + asked.count))
                    << "table " << other << ": " << row.name;
            }
        }
    }
    // A prefix, a longer word, an embedded zero and an empty word are no rows.
    EXPECT_EQ(KvKeywordTableFind(8, "abso", 4), nullptr);
    // The length counts the zero as a fourth character. A comparison that stopped at the zero
    // would wrongly accept the word as "abs".
    EXPECT_EQ(KvKeywordTableFind(8, "abs\0", 4), nullptr);
    EXPECT_EQ(KvKeywordTableFind(8, "abs", 0), nullptr);
}

TEST(KeywordTablesTest, ConstantTable) {
    EXPECT_EQ(KvScriptConstantTableCount(), 49u);
    // Each name must be strictly below the next in plain byte order, which also rules out
    // duplicates.
    for (uint32_t i = 1; i < KvScriptConstantTableCount(); i++)
        EXPECT_LT(strcmp(KvScriptConstantTableGet(i - 1).name, KvScriptConstantTableGet(i).name), 0);
    uint32_t index;
    // The lookup ignores case, although the order above is checked with case.
    ASSERT_TRUE(KvScriptConstantTableFind("CrLf", 4, index));
    EXPECT_STREQ(KvScriptConstantTableGet(index).string, "\r\n");
    ASSERT_TRUE(KvScriptConstantTableFind("cr", 2, index));
    // The constant "cr" stands for a line feed here, while "crlf" keeps both characters.
    EXPECT_STREQ(KvScriptConstantTableGet(index).string, "\n");
    EXPECT_FALSE(KvScriptConstantTableFind("c", 1, index));
    EXPECT_NE(KvScriptConstantGetValue(index), nullptr);
    KvScriptConstantsFinalize();
}

TEST(KeywordTablesTest, Factories) {
    KvStatementNode *plain = KvStatementFactoryCreate(85);
    EXPECT_NE(plain, nullptr);
    // The factory hands the node over to the caller, who deletes it.
    delete plain;
    // A code without a node gives null. 222 is the code of "templatebutton" in the words above, so
    // a known keyword does not guarantee a node.
    EXPECT_EQ(KvFunctionFactoryCreate(222), nullptr);
    EXPECT_EQ(KvOperatorFactoryCreate(99), nullptr);
}

} // namespace
