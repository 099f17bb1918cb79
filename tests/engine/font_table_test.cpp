// The font table: entries, its file form in both versions, and collecting
// fonts from a small tree of stand-in objects and text blocks.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/font_table.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// Default read state shared by the reads below; none of them depends on a particular stack file.
const KvStackFileReadState kPlain;

// A stand-in object: its font, whether it sets text attributes itself, its
// children, and for a field its text blocks.
struct FakeBlock final : KvFontTableBlock {
    // A null font, size 0 and style 0 mean "not set": the getters then return false and leave the
    // caller's variable untouched.
    KvNameRef font = nullptr;
    uint16_t size = 0, style = 0;
    bool getTextFont(KvNameRef &r_name) override { return font != nullptr && (r_name = font, true); }
    bool getTextSize(uint16_t &r_size) override { return size != 0 && (r_size = size, true); }
    bool getTextStyle(uint16_t &r_style) override { return style != 0 && (r_style = style, true); }
};

struct FakeObject final : KvFontTableObject, KvFontTableVisitable {
    KvNameRef font;
    uint16_t size, style;
    bool own;
    bool unicode = false;
    std::vector<FakeObject *> children;
    std::vector<FakeBlock *> blocks;
    bool isField = false;

    // The style is fixed at 0x55, so entries collected from these objects differ by name, size or
    // Unicode flag alone.
    FakeObject(const char *name, uint16_t s, bool o) : font(KvNAME(name)), size(s), style(0x55), own(o) {}
    bool hasOwnTextAttributes() override { return own; }
    void getFontAttributes(KvNameRef &r_name, uint16_t &r_size, uint16_t &r_style) override {
        r_name = font;
        r_size = size;
        r_style = style;
    }
    bool hasUnicodeFont() override { return unicode; }
    // Walks depth first: the object itself, then its blocks, then its children. The first false
    // from the visitor ends the whole walk and is passed up through the callers.
    bool visitFonts(KvFontTableVisitor &visitor, uint32_t part) override {
        if (!(isField ? visitor.onFieldText(*this) : visitor.onObject(*this)))
            return false;
        for (FakeBlock *block : blocks)
            if (!visitor.onBlock(*block))
                return false;
        for (FakeObject *child : children)
            if (!child->visitFonts(visitor, part))
                return false;
        return true;
    }
};

struct Entry {
    KvNameRef name;
    uint16_t style, size;
    bool unicode;
};

// The entry starts out uninitialised, so this relies on KvFontTableGetEntry filling in all four
// fields, for an index past the end too.
Entry Get(const KvFontTable &table, uint32_t index) {
    Entry entry;
    KvFontTableGetEntry(table, index, entry.name, entry.style, entry.size, entry.unicode);
    return entry;
}

// The stack and the child named inherits set no font of their own and add nothing. The children a
// and b share one entry; c differs in size and gets the second, in the order of the walk.
TEST(FontTable, CollectsOneEntryPerDistinctOwnFont) {
    FakeObject stack("Helvetica", 14, false);
    FakeObject a("Arial", 12, true), b("Arial", 12, true), c("Arial", 14, true), inherits("Courier", 9, false);
    stack.children = {&a, &b, &c, &inherits};
    KvFontTable table;
    ASSERT_TRUE(KvFontTableCollect(table, stack, 0));
    ASSERT_EQ(table.count, 2u);
    EXPECT_EQ(Get(table, 0).size, 12);
    EXPECT_EQ(Get(table, 1).size, 14);
    EXPECT_EQ(KvFontTableFindEntry(table, KvNAME("Arial"), 0x55, 14, false), 1);
    // A font not in the table falls back to the last entry.
    EXPECT_EQ(KvFontTableFindEntry(table, KvNAME("Times"), 0x55, 14, false), 1);
}

// The field has own set to false, yet its blocks bring its font in: plain gives Times 10, bigger
// Times 24 and other Courier 10.
TEST(FontTable, BlocksTakeTheFieldsFontWhereTheyDoNotSetTheirOwn) {
    FakeObject field("Times", 10, false);
    field.isField = true;
    FakeBlock plain, bigger, other;
    bigger.size = 24;
    other.font = KvNAME("Courier");
    field.blocks = {&plain, &bigger, &other};
    KvFontTable table;
    ASSERT_TRUE(KvFontTableCollect(table, field, 0));
    ASSERT_EQ(table.count, 3u);
    Entry first = Get(table, 0), second = Get(table, 1), third = Get(table, 2);
    EXPECT_EQ(first.name, KvNAME("Times"));
    EXPECT_EQ(first.size, 10);
    // Expected true although hasUnicodeFont answers false for this field.
    EXPECT_TRUE(first.unicode);
    EXPECT_EQ(second.size, 24);
    EXPECT_EQ(third.name, KvNAME("Courier"));
    EXPECT_EQ(third.size, 10);
}

// With no entries there is no last one to fall back on, so the search answers 0xFFFF instead of an
// index. The default style 85 is 0x55.
TEST(FontTable, GivesADefaultBeyondItsEntries) {
    KvFontTable table;
    Entry entry = Get(table, 3);
    EXPECT_EQ(entry.name, KvNAME("Helvetica"));
    EXPECT_EQ(entry.style, 85);
    EXPECT_EQ(entry.size, 14);
    EXPECT_FALSE(entry.unicode);
    EXPECT_EQ(KvFontTableFindEntry(table, KvNAME("Arial"), 0x55, 12, false), 0xFFFF);
    uint16_t index;
    // Refused with false as the argument before the index; the next test passes true there and can
    // add to an empty table.
    EXPECT_FALSE(KvFontTableAddEntry(table, KvNAME("Arial"), 0x55, 12, false, false, index));
}

TEST(FontTable, WritesBothVersionsAndReadsThemBack) {
    KvFontTable table;
    uint16_t index;
    ASSERT_TRUE(KvFontTableAddEntry(table, KvNAME("Arial"), 0x55, 12, false, true, index));
    // Same name, style and size as the first entry; the Unicode flag alone makes it a second one,
    // at index 1.
    ASSERT_TRUE(KvFontTableAddEntry(table, KvNAME("Arial"), 0x55, 12, true, true, index));
    EXPECT_EQ(index, 1);
    // Numbers are written high byte first: the count, then size, style, name length and name for
    // each entry. The flag travels as ",unicode" after the name, giving length 13 in version 8100.
    // Version 5500 adds a zero byte and counts it, giving 14.
    struct Case {
        uint32_t version;
        Bytes bytes;
    } cases[] = {
        {8100, {0, 2, 0, 12, 0, 0x55, 0, 5, 'A', 'r', 'i', 'a', 'l', 0, 12, 0, 0x55, 0, 13,
                'A', 'r', 'i', 'a', 'l', ',', 'u', 'n', 'i', 'c', 'o', 'd', 'e'}},
        {5500, {0, 2, 0, 12, 0, 0x55, 0, 6, 'A', 'r', 'i', 'a', 'l', 0, 0, 12, 0, 0x55, 0, 14,
                'A', 'r', 'i', 'a', 'l', ',', 'u', 'n', 'i', 'c', 'o', 'd', 'e', 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        Bytes bytes = WrittenBytes([&](KvIoHandle *h) { return KvFontTableWrite(table, h, c.version); });
        EXPECT_EQ(bytes, c.bytes);
        ReadHandle input(bytes);
        KvFontTable back;
        ASSERT_EQ(KvFontTableRead(back, input, c.version, kPlain), kKvIoStatusNormal);
        ASSERT_EQ(back.count, 2u);
        Entry flagged = Get(back, 1);
        EXPECT_EQ(flagged.name, KvNAME("Arial"));
        EXPECT_TRUE(flagged.unicode);
        EXPECT_FALSE(Get(back, 0).unicode);
    }
    // An empty table is still written as its count, two zero bytes.
    KvFontTable empty;
    EXPECT_EQ(WrittenBytes([&](KvIoHandle *h) { return KvFontTableWrite(empty, h, 8100); }), (Bytes{0, 0}));
}

// The seven bytes "A,B Co." show that the text after the comma need not be "unicode": the name
// ends at the comma and the flag is set either way.
TEST(FontTable, ANameWithACommaIsCutAndFlagged) {
    ReadHandle input({0, 1, 0, 9, 0, 1, 0, 7, 'A', ',', 'B', ' ', 'C', 'o', '.'});
    KvFontTable table;
    ASSERT_EQ(KvFontTableRead(table, input, 8100, kPlain), kKvIoStatusNormal);
    Entry entry = Get(table, 0);
    EXPECT_EQ(entry.name, KvNAME("A"));
    EXPECT_TRUE(entry.unicode);
    EXPECT_EQ(entry.size, 9);
}

// The count must cover complete entries, not the number the input announced. The first input
// announces 65535 and holds none. The second announces 2, but its second name claims five bytes
// and has one, so the count is 1. Both report an error.
TEST(FontTable, ADamagedTableKeepsWhatWasRead) {
    struct Case {
        const char *label;
        Bytes bytes;
        uint32_t count;
        KvIoStatus status;
    } cases[] = {
        {"count beyond the input", {0xFF, 0xFF, 0, 1}, 0, kKvIoStatusError},
        {"cut in the second entry", {0, 2, 0, 9, 0, 1, 0, 1, 'A', 0, 9, 0, 1, 0, 5, 'x'}, 1, kKvIoStatusError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ReadHandle input(c.bytes);
        KvFontTable table;
        EXPECT_EQ(KvFontTableRead(table, input, 8100, kPlain), c.status);
        EXPECT_EQ(table.count, c.count);
    }
}

} // namespace
