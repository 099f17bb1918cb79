// Reading HyperCard stacks into records: containers, blocks, the stack-wide
// tables, cards with their parts and contents, the resource fork, and the
// damaged files that must be refused.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/hc_import.h"
#include "engine/text/text_style.h"
#include "foundation/platform_record.h"
#include "tests/support/hc_fixture_folder.h"

namespace {

// The file name is set before the read because a bare data fork has no name to offer: "v1.stak"
// keeps the name given here, while the MacBinary and BinHex files replace it with "Sample Stack".
// The bytes are a local string that is gone on return, so whatever the tests look at afterwards
// has to be held by the reader itself.
bool ReadFixture(const std::string &name, KvHyperCardReader &reader) {
    std::string bytes = HcFixtureBytes(name);
    reader.fileName = name;
    return KvHyperCardReadStack(reader, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Looks a card up by id, since its place in the cards vector is not the same thing as its place in
// the stack's order. The pointer aims into reader.cards, so it holds only while the reader lives
// and the vector is left alone. Null means no such card, and callers assert on that before going
// on.
const KvHyperCardCard *FindCard(const KvHyperCardReader &reader, uint32_t id) {
    for (const KvHyperCardCard &card : reader.cards)
        if (card.id == id)
            return &card;
    return nullptr;
}

}  // namespace

// Every other test on a fixture file depends on this folder, so when many of them fail at once
// this is the one to look at first.
TEST(HcImportReader, FixturesAreMade) {
    ASSERT_TRUE(HcFixtureFiles().made());
}

// The same stack is read from MacBinary, from BinHex and as a bare data fork. What must not depend
// on the wrapping is checked with plain constants in the loop; only what may differ has a column
// in the table.
TEST(HcImportReader, EachContainerGivesTheStack) {
    struct Case {
        const char *file;
        const char *name;
        int version;
        uint16_t width, height;
        size_t icons, sounds;
        // The highest id takes in more than the cards. With resources it is 405, above the kept
        // sounds 400, 401 and 403; from the bare data fork it is 104, the id of the card that no
        // page lists.
        uint32_t maxId;
        // Compared as one string, so the order of the messages counts too. They are parted by
        // newlines, with none after the last. Objects that are passed over leave a line here and
        // the read still succeeds.
        const char *log;
    } cases[] = {
        {"v2.mbin", "Sample Stack", 2, 400, 300, 17, 3, 405,
         "Error: bad object type 9\nError: Unknown object type 7\nError: unknown section type -> 5a5a5a5a\n"
         "Error: unknown section type -> ffff5354\nNot converting STR  id   128 \"hello\""},
        {"v2.hqx", "Sample Stack", 2, 400, 300, 17, 3, 405,
         "Error: bad object type 9\nError: Unknown object type 7\nNot converting STR  id   128 \"hello\""},
        // A bare data fork has no resources; version 1 cards are 512 x 342.
        {"v1.stak", "v1.stak", 1, 512, 342, 0, 0, 104,
         "Error: bad object type 9\nError: Unknown object type 7\nError: unknown section type -> 5a5a5a5a\n"
         "Error: unknown section type -> ffff5354"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        KvHyperCardReader reader;
        ASSERT_TRUE(ReadFixture(c.file, reader));
        EXPECT_EQ(reader.fileName, c.name);
        EXPECT_EQ(reader.version, c.version);
        EXPECT_EQ(reader.cardWidth, c.width);
        EXPECT_EQ(reader.cardHeight, c.height);
        // The script is expected in its converted form: comparison signs written out in ASCII, and
        // a backslash at the line end to continue the statement. HcImportText.Conversions shows
        // the Mac Roman bytes these come from.
        EXPECT_EQ(reader.script, "on mouseUp\n  if 1 <> 2 and 1 <= 2 and 2 >= 1 then \\\n    beep\nend mouseUp");
        // Four cards are kept although the page order below names three: a card missing from the
        // pages is still read, it just has no place in cardOrder.
        EXPECT_EQ(reader.cards.size(), 4u);
        EXPECT_EQ(reader.backgrounds.size(), 1u);
        EXPECT_EQ(reader.bitmaps.size(), 3u);
        EXPECT_EQ(reader.icons.size(), c.icons);
        // The cursor comes from the resource fork as the icons do, so the icon count tells whether
        // one is due: one for 17 icons, none for the bare data fork.
        EXPECT_EQ(reader.cursors.size(), c.icons != 0 ? 1u : 0u);
        EXPECT_EQ(reader.sounds.size(), c.sounds);
        EXPECT_EQ(reader.maxId, c.maxId);
        EXPECT_EQ(reader.log, c.log);
        // Two page blocks; the unlisted card 104 is in no page.
        EXPECT_EQ(reader.cardOrder, (std::vector<uint32_t>{101, 102, 103}));
        // Runs parallel to cardOrder, not to cards: the first flag belongs to card 101. It has
        // three entries, as the order has, and none for card 104.
        EXPECT_EQ(reader.cardMarked, (std::vector<bool>{true, false, false}));
    }
}

TEST(HcImportReader, HeaderVersionsAndCardSizes) {
    // Major byte 0 and 1 are version 1, whose cards are 512 x 342; so is a
    // version 2 card size with a zero side.
    struct Case {
        const char *file;
        int version;
        uint16_t width, height;
        const char *cardName;
    } cases[] = {{"v1.stak", 1, 512, 342, "first"},
                 {"major1.stak", 1, 512, 342, "one"},
                 {"plain.stak", 2, 512, 342, "only"},
                 {"pictures.stak", 2, 200, 200, "c"}};
    // The size comes from two places: "pictures.stak" gives its own 200 x 200, while "plain.stak"
    // is version 2 and still ends at 512 x 342 through the zero side rule.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        KvHyperCardReader reader;
        ASSERT_TRUE(ReadFixture(c.file, reader));
        EXPECT_EQ(reader.version, c.version);
        EXPECT_EQ(reader.cardWidth, c.width);
        EXPECT_EQ(reader.cardHeight, c.height);
        // Stops the case here when nothing was read, since the next line takes the first card
        // without looking.
        ASSERT_FALSE(reader.cards.empty());
        EXPECT_EQ(reader.cards[0].name, c.cardName);
    }
}

TEST(HcImportReader, StyleAndFontTables) {
    KvHyperCardReader reader;
    ASSERT_TRUE(ReadFixture("v2.mbin", reader));
    ASSERT_EQ(reader.fonts.size(), 2u);
    // The first entry is padded to an even length.
    EXPECT_EQ(reader.fonts[0].name, "Geneva");
    // These two can only come out right if the walk stepped over the pad after "Geneva"; one byte
    // off and both the id and the name of the second entry would be misread.
    EXPECT_EQ(reader.fonts[1].id, 20);
    EXPECT_EQ(reader.fonts[1].name, "Times");
    // An empty font name and a size of -1 mean that the style leaves them open. Style 3 shows that
    // the parts are resolved one by one: its font is unknown and comes back empty, yet its size of
    // 9 is kept.
    struct Case {
        int16_t id;
        const char *font;
        int16_t size;
        uint16_t style;
    } cases[] = {
        {1, "Times", 14, 0x57},
        {2, "", -1, uint16_t(kKvTextStylePlain | kKvTextStyleItalic | kKvTextStyleUnderline)},
        {3, "", 9, kKvTextStylePlain},  // an unknown font
        {7, "", -1, kKvTextStylePlain}, // an unknown style
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        std::string font;
        // Size and style start without a value, so findStyle has to write both for any id, the
        // unknown 7 included; otherwise the checks would read whatever was on the stack.
        int16_t size;
        uint16_t style;
        reader.findStyle(c.id, font, size, style);
        EXPECT_EQ(font, c.font);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(style, c.style);
    }
}

// Both format versions must give the same cards, parts and texts. The style runs are the one
// difference, and they are branched on further down.
TEST(HcImportReader, CardsPartsAndContents) {
    for (const char *file : {"v2.mbin", "v1.stak"}) {
        SCOPED_TRACE(file);
        KvHyperCardReader reader;
        ASSERT_TRUE(ReadFixture(file, reader));
        const KvHyperCardCard *card = FindCard(reader, 101);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->backgroundId, 50u);
        EXPECT_EQ(card->bitmapId, 70u);
        EXPECT_EQ(card->flags, 0x08);
        EXPECT_EQ(card->name, "first");
        EXPECT_EQ(card->script, "on openCard\nend openCard");
        // The part of type 7 is left out.
        ASSERT_EQ(card->parts.size(), 15u);
        const KvHyperCardPart &field = card->parts[0];
        EXPECT_EQ(field.type, kKvHyperCardPartField);
        EXPECT_EQ(field.id, 5);
        EXPECT_EQ(field.rect.x, 10);
        EXPECT_EQ(field.rect.y, 150);
        // Stored as top 150, left 10, bottom 190, right 200: right and
        // bottom lie just outside the part.
        EXPECT_EQ(field.rect.width, 200 - 10);
        EXPECT_EQ(field.rect.height, 190 - 150);
        EXPECT_EQ(field.flagsA, 0x05);
        EXPECT_EQ(field.flagsB, 0xD0);
        EXPECT_EQ(field.style, 4);
        EXPECT_EQ(field.textSize, 18);
        EXPECT_EQ(field.rawStyle, 0x0800);
        EXPECT_EQ(field.name, "card field");
        EXPECT_EQ(field.script, "on closeField\nend closeField");
        // The last of the 15 parts kept. Finding "style 11" here shows that the walk stayed in
        // step past the part that was left out.
        EXPECT_EQ(card->parts[14].name, "style 11");
        EXPECT_EQ(card->parts[14].titleWidth, 40);

        ASSERT_EQ(card->contents.size(), 6u);
        const KvHyperCardContents &styled = card->contents[0];
        EXPECT_TRUE(styled.cardPart);
        EXPECT_EQ(styled.partId, 5);
        EXPECT_EQ(styled.cardId, 101u);
        EXPECT_EQ(styled.text, "Styled\nsecond line");
        // Only version 2 contents carry style runs. Offsets count from the start of the text:
        // "Styled" and its newline take 0 to 6, so the run at 7 begins with the "s" of "second
        // line".
        if (reader.version == 2) {
            ASSERT_EQ(styled.runs.size(), 2u);
            EXPECT_EQ(styled.runs[1].offset, 7);
            EXPECT_EQ(styled.runs[1].styleId, 2);
        } else {
            EXPECT_TRUE(styled.runs.empty());
        }
        // A background part's text on this card; Mac Roman 0x8E stays on
        // this player.
        EXPECT_FALSE(card->contents[1].cardPart);
        EXPECT_EQ(card->contents[1].partId, 1);
        EXPECT_EQ(card->contents[1].text, "Card 101 text\n\x8e");

        const KvHyperCardCard &background = reader.backgrounds[0];
        EXPECT_EQ(background.id, 50u);
        EXPECT_EQ(background.bitmapId, 60u);
        // The part of type 9 is left out.
        EXPECT_EQ(background.parts.size(), 6u);
        EXPECT_EQ(background.flags, 0x48);
        // Names stay in Mac Roman on this player, as text does.
        const KvHyperCardCard *third = FindCard(reader, 103);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->name, "caf\x8e");
        ASSERT_EQ(third->contents.size(), 1u);
        EXPECT_EQ(third->contents[0].text, "line 1\nline 2\n");
        ASSERT_EQ(background.contents.size(), 2u);
        // Text held by the background itself is shared between cards, so its card id is 0. Compare
        // the styled text above, which carries the id of its card, 101.
        EXPECT_EQ(background.contents[0].cardId, 0u);
        EXPECT_EQ(background.contents[0].text, "Shared\ntext");
        EXPECT_EQ(background.name, "Main bg");
    }
}

TEST(HcImportReader, ResourceFork) {
    KvHyperCardReader reader;
    ASSERT_TRUE(ReadFixture("v2.mbin", reader));
    ASSERT_EQ(reader.icons.size(), 17u);
    EXPECT_EQ(reader.icons[0].name, "icon 0");
    // Icons are laid out on the sheet by index, 512 / 32 = 16 to a row. Icon 15 is the last of the
    // first row, at 15 * 32 = 480.
    EXPECT_EQ(reader.icons[15].imageRect.x, 480);
    EXPECT_EQ(reader.icons[15].imageRect.y, 0);
    // The sheet is 512 wide: the seventeenth icon starts the next row.
    EXPECT_EQ(reader.icons[16].imageRect.x, 0);
    EXPECT_EQ(reader.icons[16].imageRect.y, 32);
    EXPECT_EQ(reader.icons[16].imageRect.width, 32);
    // One bit for each pixel: 32 pixels are 4 bytes a row, and 32 rows make 128 bytes.
    EXPECT_EQ(reader.icons[16].imageBits.size(), 128u);

    ASSERT_EQ(reader.cursors.size(), 1u);
    const KvHyperCardBitmap &cursor = reader.cursors[0];
    EXPECT_EQ(cursor.id, 300u);
    EXPECT_EQ(cursor.hotX, 3);
    EXPECT_EQ(cursor.hotY, 5);
    EXPECT_EQ(cursor.imageRect.width, 16);
    // Rows of two bytes widen to a whole word.
    EXPECT_EQ(cursor.imageBits.size(), 64u);
    // With rows of 4 bytes, index 4 is the first byte of the second row and index 6 is that row's
    // first pad byte, which must be zero. Had the rows stayed 2 bytes wide, index 4 would already
    // lie in the third row. The size above fits the same count: 16 rows * 4 = 64.
    EXPECT_EQ(cursor.imageBits[4], 2);
    EXPECT_EQ(cursor.imageBits[6], 0);
    // The mask is widened the same way as the image, so index 5 is the second byte of its second
    // row.
    EXPECT_EQ(cursor.maskBits[5], 0xFF);

    // The compressed sound is left out; rates are corrected for the base
    // note and keep their low 16 bits.
    struct Case {
        uint32_t id;
        const char *name;
        uint16_t rate;
        size_t count;
    } cases[] = {{400, "low", 9913, 16}, {401, "high", 44100, 8}, {403, "deep", 19221, 4}};
    ASSERT_EQ(reader.sounds.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(reader.sounds[i].id, cases[i].id);
        EXPECT_EQ(reader.sounds[i].name, cases[i].name);
        EXPECT_EQ(reader.sounds[i].rate, cases[i].rate);
        // Asserted rather than expected, because the two lines below index into the samples.
        ASSERT_EQ(reader.sounds[i].samples.size(), cases[i].count);
        // Samples are held signed: -128 is the lowest value, and the next sample lies 16 above it.
        EXPECT_EQ(reader.sounds[i].samples[0], -128);
        EXPECT_EQ(reader.sounds[i].samples[1], -112);
    }
}

// Each file is damaged in its own way and gets a fresh reader, so nothing left over from one
// refusal can cause the next. Only the refusal is checked; what a reader holds after a failed read
// is not promised here.
TEST(HcImportReader, DamagedFilesAreRefused) {
    for (const char *file :
         {"bad_short.bin", "bad_macbinary_type.bin", "bad_binhex_type.bin", "bad_binhex_no_colon.bin", "bad_version.bin",
          "bad_no_tail.bin", "bad_binhex_unknown_block.bin", "bad_part_size.bin", "bad_background_part.bin",
          "bad_block_size.bin",
          "bad_page_entry_size.bin", "bad_contents_length.bin", "bad_resource_map.bin", "bad_fork_length.bin",
          "bad_text.bin"}) {
        SCOPED_TRACE(file);
        KvHyperCardReader reader;
        EXPECT_FALSE(ReadFixture(file, reader));
    }
}

namespace {

// A page block of the given id holding the card ids (entries of 8 bytes,
// ended by a zero entry).
std::vector<uint8_t> PageBlock(uint32_t id, std::initializer_list<uint32_t> cards) {
    // The header takes 24 bytes and starts out as zeros. Size, type and id are filled in below and
    // the rest stays zero.
    std::vector<uint8_t> block(24);
    // Writes a big-endian word, highest byte first: for i = 0 the shift is 24, for i = 3 it is 0.
    // The block is captured by reference, so the helper goes on working after each resize.
    auto put32 = [&block](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++)
            block[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    };
    // Each entry is the card id in its first 4 bytes, followed by 4 zero bytes.
    for (uint32_t card : cards) {
        block.resize(block.size() + 8);
        put32(block.size() - 8, card);
    }
    // The new bytes are zero, which makes them the entry that ends the list.
    block.resize(block.size() + 8);
    // The size word can be written only once all entries are in. For two cards it is 24 + 2 * 8 +
    // 8 = 48.
    put32(0, uint32_t(block.size()));
    memcpy(block.data() + 4, "PAGE", 4);
    put32(8, id);
    return block;
}

}  // namespace

// The reader is filled by hand here, without a fixture, so that the page step can be tested alone
// against any table. In the last case id 9 matches no page, the first 5 gives card 50, the second
// 5 adds nothing, 7 gives 70 and 71, and page 6, which the table misses, comes last with 60.
TEST(HcImportReader, PagesFollowTheListsPageTable) {
    struct Case {
        const char *what;
        std::vector<uint32_t> table;
        std::vector<uint32_t> order;
    };
    // The pages lie in the file as 7, 5, 6.
    const Case cases[] = {
        {"no table: file order", {}, {70, 71, 50, 60}},
        {"the table's order", {5, 6, 7}, {50, 60, 70, 71}},
        {"pages the table misses follow in file order", {6}, {60, 70, 71, 50}},
        {"absent and repeated ids are passed over", {9, 5, 5, 7}, {50, 70, 71, 60}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KvHyperCardReader reader;
        // Must agree with the 8 byte entries that PageBlock writes, as the reader takes the step
        // between cards from this field.
        reader.pageEntrySize = 8;
        reader.pages = {PageBlock(7, {70, 71}), PageBlock(5, {50}), PageBlock(6, {60})};
        reader.pageTable = c.table;
        ASSERT_TRUE(KvHyperCardReadPages(reader));
        EXPECT_EQ(reader.cardOrder, c.order);
    }
}

TEST(HcImportReader, HeaderProtectionAndStrayBlockSizes) {
    KvHyperCardReader locked;
    ASSERT_TRUE(ReadFixture("protected.stak", locked));
    EXPECT_EQ(locked.stackFlags, 0x8000 | 0x4000 | 0x0800);
    // The master block's size word is 0x40000400: read as 0x400, the walk
    // goes on to the cards after it.
    for (const char *file : {"stray.stak", "stray.mbin", "stray.hqx"}) {
        SCOPED_TRACE(file);
        KvHyperCardReader reader;
        ASSERT_TRUE(ReadFixture(file, reader));
        // Exactly one card, and it lies behind the master block, so it can be found only if the
        // walk used the right size to step over that block.
        ASSERT_EQ(reader.cards.size(), 1u);
        EXPECT_EQ(reader.cards[0].name, "after master");
    }
    KvHyperCardReader beyond;
    EXPECT_FALSE(ReadFixture("bad_stray_length.bin", beyond));
}

TEST(HcImportReader, EveryCutOfAStackIsRefusedOrRead) {
    // Cut anywhere, a stack either reads or fails, never reaching past its
    // bytes (the sanitizers watch).
    std::string bytes = HcFixtureBytes("v2.mbin");
    // The step of 7 has no factor in common with 2 or 4, so the cuts fall at every position within
    // a word while the test stays much quicker than one that tries each length.
    for (size_t length = 2048; length < bytes.size(); length += 7) {
        KvHyperCardReader reader;
        KvHyperCardReadStack(reader, reinterpret_cast<const uint8_t *>(bytes.data()), length);
    }
}

TEST(HcImportText, Conversions) {
    // Plain text has only its line ends changed. The byte 0xAD stays as it is here, whereas the
    // script conversion below turns the same byte into "<>".
    EXPECT_EQ(KvHyperCardConvertText("a\rb\xad"), "a\nb\xad");
    // The blank after each hex escape matters in C++ too: an escape takes in every hex digit that
    // follows, so "\xad" written directly before "b" would become another number.
    EXPECT_EQ(KvHyperCardConvertScript("if a \xad b\xc2\rand c \xb2 d or e \xb3 f"),
              "if a <> b\\\nand c <= d or e >= f");
    EXPECT_EQ(KvHyperCardConvertScript(""), "");
    // Plain is the base that the other bits are added to, so 0x0200 gives plain with italic. The
    // last row sets four bits at once (0x4000, 0x2000, 0x1000 and 0x0800) and none of them leaves
    // a trace.
    struct Case {
        uint16_t word;
        uint16_t style;
    } cases[] = {
        {0xFFFF, kKvTextStylePlain},
        {0x0000, kKvTextStylePlain},
        {0x0100, 0x57},
        {0x0200, uint16_t(kKvTextStylePlain | kKvTextStyleItalic)},
        {0x0400, uint16_t(kKvTextStylePlain | kKvTextStyleUnderline)},
        {0x8000, uint16_t(kKvTextStylePlain | kKvTextStyleLink)},
        {0x7800, kKvTextStylePlain},  // outline, shadow, condense, extend
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvHyperCardConvertStyle(c.word), c.style) << std::hex << c.word;
}

TEST(HcImportText, NamesAndTextLeaveMacRomanOnTheWindowsPlayer) {
    // halvex-win's native set is Windows-1252: Mac Roman 0x8E (e acute) is
    // 0xE9 there, in names as in text; the MacBinary name goes the same way.
    KvPlatformRecordInstall(kKvPlatformRecordWin);
    KvHyperCardReader reader;
    bool read = ReadFixture("v2.mbin", reader);
    // Put back before the first assertion. A failing ASSERT leaves the test at once, and the tests
    // after it would then run with the Windows record.
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    ASSERT_TRUE(read);
    const KvHyperCardCard *first = FindCard(reader, 101);
    const KvHyperCardCard *third = FindCard(reader, 103);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->name, "caf\xe9");
    EXPECT_EQ(first->contents[1].text, "Card 101 text\n\xe9");
    // Pure ASCII is the same in both character sets, so the container's name must come through
    // unchanged.
    EXPECT_EQ(reader.fileName, "Sample Stack");
}

// An icon that the stack brings along is found under its own id, and 0 stays 0. Other ids go
// through a map to the engine's icons, where different ids may share one target, as 1000 and 1001
// do with 344.
TEST(HcImportText, IconMap) {
    KvHyperCardReader reader;
    KvHyperCardBitmap icon;
    icon.id = 2002;
    reader.icons.push_back(icon);
    struct Case {
        uint16_t id;
        uint32_t engineId;
    } cases[] = {{0, 0}, {2002, 2002}, {24694, 330}, {1000, 344}, {1001, 344}, {1002, 379}, {6464, 601}, {9999, 330}};
    for (const Case &c : cases)
        EXPECT_EQ(reader.findIcon(c.id), c.engineId) << c.id;
    reader.icons.clear();
    // Without the stack's own icon the same id falls back to the map. Together with the 2002 row
    // above this shows that the stack's icon is looked for first.
    EXPECT_EQ(reader.findIcon(2002), 361u);
}
