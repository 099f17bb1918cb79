// The base record of objects in stack files, through a card's record: which
// optional fields each format writes, scripts too long for the short field,
// the extension block (items, skipping what a reader does not know, the
// final byte of older formats), behaviour links, themes and text attributes,
// and damaged counts.
#include <string>

#include "engine/core/engine_globals.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/stacks/behaviour_registry.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/pattern_cache.h"
#include "engine/objects/model/object_record.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_string.h"
#include "graphics/paint_internal.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"
#include "tests/support/system_test_support.h"

namespace {

// A card whose record fields a test can set directly.
class RecordCard : public KvCard {
public:
    // These go straight into the members, so no setter runs and a test can store any value the
    // field type holds, such as a negative shadow offset.
    void setFields(uint8_t border, int8_t shadow, uint16_t altId, uint8_t ink, uint8_t opacity) {
        m_borderWidth = border;
        m_shadowOffset = shadow;
        m_altId = altId;
        m_ink = ink;
        m_opacity = opacity;
    }
    // The card takes its own reference to the string, so the KvAutoString a test passes in can let
    // go of its own at the end of its scope.
    void setTooltip(KvStringRef tooltip) {
        KvValueRelease(m_tooltip);
        m_tooltip = static_cast<KvStringRef>(KvValueRetain(tooltip));
    }
    void setThemes(uint32_t theme, uint32_t themeClass) {
        m_theme = theme;
        m_themeClass = themeClass;
    }
};

// Owns what a record needs around it: a stack as owner, one file context, and the cards made along
// the way. The colour and pattern tests further down run on this same fixture through an alias.
class ObjectRecordTest : public ObjectModelTest {
protected:
    // The base fixture comes up before the stack is made and goes down after it is deleted, so the
    // stack lives entirely inside it.
    void SetUp() override {
        ObjectModelTest::SetUp();
        m_stack = new KvStack();
    }
    // The cards go first because each was made with m_stack as its owner; deleting the stack
    // earlier would leave them with a dangling owner while they are destroyed.
    void TearDown() override {
        m_cards.clear();
        KvFontTableClear(m_context.fontTable);
        delete m_stack;
        ObjectModelTest::TearDown();
    }

    // The id and rectangle are the ones PlainRecord spells out in bytes, so change both together.
    // m_cards owns the card and callers only borrow the pointer, which holds until TearDown.
    RecordCard *NewCard() {
        RecordCard *card = new RecordCard();
        card->setOwner(m_stack);
        card->setId(1002);
        card->applyRect(KvRectangle{0, 0, 320, 240});
        m_cards.emplace_back(card);
        return card;
    }

    // The object's font joins the table as the stack writer collects it.
    Bytes Save(KvObject *object, uint32_t version) {
        // The entry goes into m_context, which Load uses too, so the font is still in the table
        // when the record is read back.
        if (object->hasTextAttributesInRecord()) {
            KvNameRef name;
            uint16_t size, style, index;
            object->getFontAttributes(name, size, style);
            KvFontTableAddEntry(m_context.fontTable, name, style, size, object->hasUnicodeFontMark(), true, index);
        }
        // Starting from an error means the check below passes only if the save really reported
        // success.
        KvIoStatus status = kKvIoStatusError;
        Bytes bytes = WrittenBytes(
            [&](KvIoHandle *handle) { return object->save(handle, 0, false, version, m_context); }, &status);
        EXPECT_EQ(status, kKvIoStatusNormal);
        return bytes;
    }

    // Reads a card record (its tag byte first) into a new card; the end tag
    // after it stays unread.
    KvIoStatus Load(const Bytes &bytes, uint32_t version, RecordCard *&r_card) {
        // The card is handed out before anything is read, so r_card is set even when the load
        // fails. The fixture owns it in either case.
        r_card = NewCard();
        ReadHandle handle(Concat({bytes, Bytes{0}}));
        uint8_t tag = 0;
        // The tag is consumed here because load() starts at the field after it.
        KvIoStatus status = KvIoReadUInt8(tag, handle);
        EXPECT_EQ(tag, kKvCardRecordTag);
        if (status == kKvIoStatusNormal)
            status = r_card->load(handle, version, m_context);
        if (status == kKvIoStatusNormal) {
            // The position counts the tag byte as well, so it equals the record's full size. A
            // reader that ran on into the added zero byte would be one too far, and one that
            // stopped early would leave the next record misaligned.
            EXPECT_EQ(size_t(handle.position()), bytes.size()) << "the record is read exactly";
        }
        return status;
    }

    // Saved, read back and saved again: the two saves are equal.
    RecordCard *RoundTrip(KvObject *object, uint32_t version) {
        // Comparing bytes also catches a field that is lost in reading and that no getter in the
        // test looks at. The checks are EXPECT rather than ASSERT because a function that returns
        // a value cannot use ASSERT; callers check the copy themselves.
        Bytes first = Save(object, version);
        RecordCard *copy = nullptr;
        EXPECT_EQ(Load(first, version, copy), kKvIoStatusNormal);
        EXPECT_EQ(Save(copy, version), first);
        return copy;
    }

    KvStack *m_stack;
    // One context serves all saves and loads of a test, so fonts added by an earlier Save stay in
    // its table.
    KvStackFileContext m_context;
    std::vector<std::unique_ptr<RecordCard>> m_cards;
};

// Both helpers put the high byte first: U16(1002) gives 0x03, 0xEA.
Bytes U16(uint16_t value) { return Bytes{uint8_t(value >> 8), uint8_t(value)}; }
Bytes U32(uint32_t value) { return Bytes{uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)}; }

// id, empty name, flags, mask 0, no colours, pattern word 0, the rectangle.
Bytes PlainRecord(uint32_t flags) {
    // The last eight bytes are x, y, width and height as 16-bit words: 0x0140 is 320 and 0x00F0 is
    // 240, as in NewCard. The whole comes to 25 bytes.
    return Concat({Bytes{kKvCardRecordTag}, U32(1002), U16(0), U32(flags), U16(0), U16(0), U16(0),
                   Bytes{0, 0, 0, 0, 0x01, 0x40, 0x00, 0xF0}});
}

TEST_F(ObjectRecordTest, DefaultObjectWritesOnlyTheFixedFields) {
    RecordCard *card = NewCard();
    uint32_t flags = card->getFlags();
    // Format 2400 has the opaque flag set in the stored flags even though the card's own flags are
    // passed on unchanged, and it ends at the rectangle with no check byte.
    EXPECT_EQ(Save(card, 2400), PlainRecord(flags | kKvObjectFlagOpaque));
    // From here on one more byte follows the rectangle, worked out from the id and the flags,
    // which makes 26 bytes.
    EXPECT_EQ(Save(card, 2700), Concat({PlainRecord(flags), Bytes{KvObjectRecordCheckByte(1002, flags)}}));
    // The 7000 name is a compact length: two zero bytes as well.
    EXPECT_EQ(Save(card, 7000).size(), PlainRecord(flags).size() + 1);
    // Defaults equal to the base values are not written either.
    card->setFields(2, 4, 0, 3, 100);
    // Border 2, shadow 4, alternate id 0, ink 3 and opacity 100 count as unset, so the record
    // stays at 26 bytes.
    EXPECT_EQ(Save(card, 7000).size(), PlainRecord(flags).size() + 1);
}

TEST_F(ObjectRecordTest, OptionalFieldsRoundTripInEachFormat) {
    // The two columns hold what comes back after storing ink 30 and opacity 60. Where a format
    // cannot carry them, the reader ends up with the defaults 3 and 100.
    struct Case {
        uint32_t version;
        uint8_t inkRead;
        uint8_t opacityRead;
    } cases[] = {
        {2400, 3, 100}, // an ink of 25 or more is unknown there; no opacity field
        {2700, 30, 60},
        {5500, 30, 60},
        {7000, 30, 60},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.version);
        RecordCard *card = NewCard();
        // Each value differs from its default, since a default would be left out of the record and
        // prove nothing. The negative shadow also shows that the sign survives.
        card->setFields(5, -3, 77, 30, 60);
        KvAutoString tooltip(MakeString("caf\xC3\xA9 tip"));
        card->setTooltip(tooltip);
        card->setName(KvNAME("Named"));
        KvAutoString colourName(MakeString("teal"));
        ASSERT_TRUE(card->setColor(3, KvColor{0, 0x8080, 0x8080}, colourName));
        KvAutoString pattern(MakeString("1"));
        ASSERT_TRUE(card->setPattern(0, pattern));

        Bytes bytes = Save(card, row.version);
        RecordCard *copy = nullptr;
        ASSERT_EQ(Load(bytes, row.version, copy), kKvIoStatusNormal);
        EXPECT_EQ(copy->getBorderWidth(), 5);
        EXPECT_EQ(copy->getShadowOffset(), -3);
        EXPECT_EQ(copy->getAltId(), 77);
        EXPECT_EQ(copy->getInk(), row.inkRead);
        EXPECT_EQ(copy->getOpacity(), row.opacityRead);
        EXPECT_EQ(TextOf(copy->getName()), "Named");
        // Native text before 5500 cannot hold the accent as UTF-8 does.
        if (row.version >= 5500) {
            EXPECT_EQ(TextOf(copy->getTooltip()), "caf\xC3\xA9 tip");
        }
        KvColor colour;
        KvStringRef readName = nullptr;
        ASSERT_TRUE(copy->getColor(3, colour, readName));
        EXPECT_EQ(colour.green, 0x8080);
        EXPECT_EQ(TextOf(readName), "teal");
        uint32_t id = 0;
        EXPECT_TRUE(copy->getPatternId(0, id));
        // Pattern "1" was set, and it is kept as image id 137, that is 1 + 136.
        EXPECT_EQ(id, 137u);
        // At 2400 the copy holds ink 3 and opacity 100 instead of 30 and 60, so equal bytes are
        // asked only of the later formats.
        if (row.version >= 2700) {
            EXPECT_EQ(Save(copy, row.version), bytes);
        }
    }
}

TEST_F(ObjectRecordTest, LongScriptsTravelOutsideTheShortField) {
    // 5 + 70000 + 7 characters make 70012, more than the 65535 a 16-bit length can count.
    std::string text = "on x\n" + std::string(70000, '-') + "\nend x\n";
    KvAutoString script(MakeString(text));
    // The long script is tried with and without an extension block in 5500 and 7000, because a
    // reader has to find both when both are present.
    struct Case {
        uint32_t version;
        bool withExtension;
    } cases[] = {{5500, false}, {5500, true}, {2400, false}, {7000, false}, {7000, true}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.version);
        SCOPED_TRACE(row.withExtension);
        RecordCard *card = NewCard();
        card->setScriptText(script);
        // Only the size stored: the record then needs the extension block.
        if (row.withExtension)
            card->setTextAttributes(kKvTextAttributeSize, nullptr, 20, 0);
        RecordCard *copy = RoundTrip(card, row.version);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(TextOf(copy->getScript()), text);
        if (row.withExtension) {
            // The size coming back beside the full script shows that neither one was read in place
            // of the other.
            EXPECT_EQ(copy->getTextSize(), 20);
        }
    }
}

TEST_F(ObjectRecordTest, BehaviourAndThemeTravelInTheExtensionBlock) {
    for (uint32_t version : {2700u, 5500u, 7000u}) {
        SCOPED_TRACE(version);
        RecordCard *card = NewCard();
        ASSERT_TRUE(card->setParentScriptByName(1010, KvNAME("Library")));
        card->setThemes(2, 1);
        // Cleared after the link is set up, so the true value checked below can only come from the
        // round trip.
        g_behavioursNeedResolving = false;
        RecordCard *copy = RoundTrip(card, version);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->getParentScriptUse(), nullptr);
        // The link travels as an object id and a stack name. No stack called "Library" exists in
        // this test, so reading does not need the target; it only raises the flag that asks for
        // resolving later.
        EXPECT_EQ(copy->getParentScriptUse()->getParent()->getObjectId(), 1010u);
        EXPECT_EQ(TextOf(KvNameGetString(copy->getParentScriptUse()->getParent()->getStackName())), "Library");
        EXPECT_TRUE(g_behavioursNeedResolving);
        EXPECT_EQ(copy->getTheme(), 2u);
        EXPECT_EQ(copy->getThemeClass(), 1u);
    }
}

// A writer that knows more puts a class part and trailing bytes in the
// block; the reader steps over what it does not read.
TEST_F(ObjectRecordTest, UnknownExtensionContentIsSkipped) {
    uint32_t flags = kKvObjectFlagsDefault;
    // Each item starts with a 32-bit word holding its length in the upper 24 bits and its kind in
    // the low byte. 0x305 announces three bytes of kind 5, and 0x110 one byte of kind 0x10. The
    // last two bytes are too few for another such word, so the reader must use the block size, 4 +
    // 3 + 4 + 1 + 2 = 14, to find the end.
    Bytes block = Concat({U32((3u << 8) | 0x5), Bytes{0xAA, 0xBB, 0xCC}, // class part, unknown
                          U32((1u << 8) | 0x10), Bytes{kKvTextAttributeSize}, Bytes{0xDE, 0xAD}});
    // With the text attribute flag set, five words stand between the flags and the rectangle
    // instead of three. The 0x5A lies after the block and is not counted in its size, yet Load
    // expects it to be consumed.
    Bytes record = Concat({Bytes{kKvCardRecordTag}, U32(1002), U16(0), U32(flags | kKvObjectFlagRecordTextAttributes),
                           U16(0), U16(0), U16(0), U16(0), U16(kKvRecordHasExtension),
                           Bytes{0, 0, 0, 0, 0x01, 0x40, 0x00, 0xF0}, U32(uint32_t(block.size())), block,
                           Bytes{0x5A}});
    RecordCard *card = nullptr;
    ASSERT_EQ(Load(record, 7000, card), kKvIoStatusNormal);
    // The one-byte item names the size alone, so the font and style are not taken as set on the
    // card.
    EXPECT_EQ(card->getTextAttributeFlags() & kKvTextAttributesAll, kKvTextAttributeSize);
}

TEST_F(ObjectRecordTest, DamagedRecordsFail) {
    uint32_t flags = kKvObjectFlagsDefault;
    // The third word after the flags holds both the pattern count and the extension flag, which is
    // why 2 and kKvRecordHasExtension appear in the same place. In the first case the mask 0x1 has
    // room for one colour while the count says three.
    struct Case {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"colour count beyond the mask",
         Concat({Bytes{kKvCardRecordTag}, U32(1002), U16(0), U32(flags), U16(0x1), U16(3)})},
        {"pattern count beyond the mask",
         Concat({Bytes{kKvCardRecordTag}, U32(1002), U16(0), U32(flags), U16(0), U16(0), U16(2)})},
        {"extension longer than the file",
         Concat({Bytes{kKvCardRecordTag}, U32(1002), U16(0), U32(flags), U16(0), U16(0), U16(kKvRecordHasExtension),
                 Bytes{0, 0, 0, 0, 0, 1, 0, 1}, U32(0x7FFFFFF0)})},
        {"extension too short for its final byte",
         Concat({Bytes{kKvCardRecordTag}, U32(1002), U16(0), U32(flags), U16(0), U16(0), U16(kKvRecordHasExtension),
                 Bytes{0, 0, 0, 0, 0, 1, 0, 1}, U32(1), Bytes{0}, Bytes{0}})},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        RecordCard *card = nullptr;
        // Any status other than normal will do; the test does not tie the reader to one particular
        // error.
        EXPECT_NE(Load(row.bytes, 5500, card), kKvIoStatusNormal);
    }
}

// The oldest files spell the text attributes out in full.
TEST_F(ObjectRecordTest, OldestFormatCarriesFontAttributesInFull) {
    // The length 6 covers the five letters and the closing zero, which must not end up in the font
    // name.
    Bytes font = {0, 6, 'T', 'i', 'm', 'e', 's', 0};
    // After the font name come the height, 16, and then the size, 12. The record ends at the
    // rectangle, with no check byte in this format.
    Bytes record = Concat({Bytes{kKvCardRecordTag}, U32(1002), U16(0),
                           U32(kKvObjectFlagsDefault | kKvObjectFlagRecordTextAttributes), font, U16(16), U16(12),
                           U16(85), U16(0), U16(0), U16(0), Bytes{0, 0, 0, 0, 0, 1, 0, 1}});
    RecordCard *card = nullptr;
    ASSERT_EQ(Load(record, 1300, card), kKvIoStatusNormal);
    EXPECT_EQ(TextOf(KvNameGetString(card->getTextFont())), "Times");
    EXPECT_EQ(card->getTextSize(), 12);
    EXPECT_EQ(card->getStoredTextHeight(), 16);
    // In the file the flag only announces that the attributes follow; the loaded card does not
    // keep it.
    EXPECT_FALSE(card->getFlag(kKvObjectFlagRecordTextAttributes));
}

TEST_F(ObjectRecordTest, TextAttributesInheritAndDefault) {
    RecordCard *card = NewCard();
    // Neither the card nor its stack has text attributes yet, so these are the built-in defaults.
    EXPECT_EQ(TextOf(KvNameGetString(card->getTextFont())), "Helvetica");
    EXPECT_EQ(card->getTextSize(), 14);
    EXPECT_EQ(card->getTextStyle(), 0);
    EXPECT_EQ(card->getTextHeight(), 18);
    KvAutoString courier(MakeString("Courier"));
    // Size 0 means not set. The stack gives only the font, so the card takes Courier from it and
    // adds its own size of 12.
    ASSERT_TRUE(m_stack->setFontAttributes(courier, 0, 0));
    ASSERT_TRUE(card->setTextAttributes(kKvTextAttributeSize, nullptr, 12, 0));
    EXPECT_EQ(TextOf(KvNameGetString(card->getTextFont())), "Courier");
    EXPECT_EQ(card->getTextSize(), 12);
    // Taking away the only attribute leaves the card with none at all, and the size returns to the
    // default 14 because the stack sets none.
    ASSERT_TRUE(card->setTextAttributes(kKvTextAttributeSize, nullptr, 0, 0));
    EXPECT_FALSE(card->hasTextAttributes());
    EXPECT_EQ(card->getTextSize(), 14);
}

// --- colours and patterns of objects -------------------------------------------

class ImageDouble : public KvControl {
public:
    uint32_t getType() override { return kKvObjectTypeImage; }
};

// Counts the calls so that tests can see how often the cache really makes and frees a pattern. The
// image pointer itself serves as the pattern: it is not null, it differs for each image, and there
// is nothing to free.
class CountingPatternMaker final : public KvPatternMaker {
public:
    void *makePattern(KvObject *image) override {
        made++;
        return image;
    }
    void releasePattern(void *) override { released++; }
    int made = 0;
    int released = 0;
};

using ObjectColoursTest = ObjectRecordTest;

TEST_F(ObjectColoursTest, SlotsInheritUpTheOwnerChain) {
    RecordCard *card = NewCard();
    RecordCard *other = NewCard();
    RecordCard *child = NewCard();
    // This makes the chain child, card, stack; only the card has a colour.
    child->setOwner(card);
    ASSERT_TRUE(card->setColor(kKvColorSlotBackground, KvColor{0x1111, 0x2222, 0x3333}, nullptr));
    KvColor colour{};
    void *pattern = nullptr;
    int32_t x = 0, y = 0;
    ASSERT_TRUE(child->getColorOrPattern(kKvColorSlotBackground, false, false, colour, pattern, x, y, nullptr, false));
    EXPECT_EQ(colour.green, 0x2222);
    // The pixel keeps the high byte of each 16-bit channel under a full alpha: 0x1111, 0x2222,
    // 0x3333 become 0xFF112233.
    EXPECT_EQ(child->getPixelColor(kKvColorSlotBackground), 0xFF112233u);
    // Derived slot 9 resolves through the background.
    ASSERT_TRUE(child->getColorOrPattern(9, false, false, colour, pattern, x, y, nullptr, false));
    EXPECT_EQ(colour.blue, 0x3333);
    // Neither the new owner nor the stack above it has a background, so the colour found through
    // the old owner must no longer show.
    child->setOwner(other);
    ASSERT_TRUE(child->getColorOrPattern(kKvColorSlotBackground, false, false, colour, pattern, x, y, nullptr, false));
    EXPECT_EQ(colour.red, 0xC0C0) << "the device's background at the top";
}

TEST_F(ObjectColoursTest, FallbacksAtTheTopOfTheChain) {
    RecordCard *card = NewCard();
    // Without an owner the search ends at the card itself, so each slot has to fall back to a
    // fixed colour.
    card->setOwner(nullptr);
    struct Case {
        uint32_t slot;
        bool reversed;
        uint16_t red;
    } cases[] = {{kKvColorSlotForeground, false, 0}, {kKvColorSlotForeground, true, 0xFFFF},
                 {kKvColorSlotBackground, false, 0xC0C0}, {kKvColorSlotTop, false, 0xFFFF},
                 {kKvColorSlotBottom, false, 0}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.slot);
        // No case expects 1, so a call that returned true without filling in the colour would be
        // noticed.
        KvColor colour{1, 1, 1};
        void *pattern = nullptr;
        int32_t x = 0, y = 0;
        ASSERT_TRUE(card->getColorOrPattern(row.slot, row.reversed, false, colour, pattern, x, y, nullptr, false));
        EXPECT_EQ(colour.red, row.red);
    }
    card->setFlags(kKvObjectFlagDisabled, kKvObjectFlagDisabled);
    KvColor colour{};
    void *pattern = nullptr;
    int32_t x = 0, y = 0;
    ASSERT_TRUE(card->getColorOrPattern(kKvColorSlotForeground, false, false, colour, pattern, x, y, nullptr, false));
    EXPECT_EQ(colour.red, 0x8080) << "disabled text is gray";
}

TEST_F(ObjectColoursTest, TheForegroundPaintIsTheInheritedColourOrNone) {
    RecordCard *card = NewCard();
    RecordCard *child = NewCard();
    child->setOwner(card);
    ASSERT_TRUE(card->setColor(kKvColorSlotForeground, KvColor{0xFFFF, 0x8080, 0}, nullptr));
    KvGPaintRef paint = nullptr;
    ASSERT_TRUE(KvObjectGetForegroundPaint(child, paint));
    EXPECT_EQ(paint->kind, kKvGPaintKindSolid);
    // Red 0xFFFF, green 0x8080 and blue 0 become FF, 80 and 00 behind an opaque alpha.
    EXPECT_EQ(paint->color, 0xFFFF8000u);
    // The caller owns the paint it receives and has to release it.
    KvGPaintRelease(paint);
    // A pattern in the slot gives no paint.
    KvAutoString pattern(MakeString("1"));
    ASSERT_TRUE(card->setPattern(kKvColorSlotForeground, pattern));
    // The old paint is already released, and a null start lets the last check show that a failed
    // call hands nothing out.
    paint = nullptr;
    EXPECT_FALSE(KvObjectGetForegroundPaint(child, paint));
    EXPECT_EQ(paint, nullptr);
}

TEST_F(ObjectColoursTest, PatternsAndColoursShareASlot) {
    RecordCard *card = NewCard();
    ASSERT_TRUE(card->setColor(kKvColorSlotHilite, KvColor{1, 2, 3}, nullptr));
    KvAutoString one(MakeString("1"));
    ASSERT_TRUE(card->setPattern(kKvColorSlotHilite, one));
    uint32_t id = 0;
    EXPECT_TRUE(card->getPatternId(kKvColorSlotHilite, id));
    EXPECT_EQ(id, 137u);
    KvColor colour;
    KvStringRef name;
    EXPECT_FALSE(card->getColor(kKvColorSlotHilite, colour, name)) << "the pattern replaced the colour";
    // Line n fills slot n, counted from 0, so 140 goes to slot 0 and 200 to slot 2, replacing the
    // 137 set above. Numbers like these are kept as they are, unlike "1".
    KvAutoString patterns(MakeString("140\n\n200"));
    ASSERT_TRUE(card->setPatterns(patterns));
    EXPECT_TRUE(card->getPatternId(0, id));
    EXPECT_EQ(id, 140u);
    EXPECT_FALSE(card->getPatternId(kKvColorSlotBackground, id)) << "an empty line leaves the slot empty";
    EXPECT_TRUE(card->getPatternId(kKvColorSlotHilite, id));
    EXPECT_EQ(id, 200u);
    // Pattern slot n sets bit 8 + n, here bits 8 and 10. The colour replaced earlier leaves no bit
    // behind.
    EXPECT_EQ(card->getColorPatternMask(), (1u << 8) | (1u << 10));

    // Emptied first so that the text read below begins with this test's error.
    g_executionErrors->clear();
    KvAutoString bad(MakeString("stripes"));
    EXPECT_FALSE(card->setPattern(0, bad));
    KvAutoString errors;
    g_executionErrors->copyText(errors.OutRef());
    // rfind with position 0 matches only at the very start, so this asks whether the text begins
    // with 359.
    EXPECT_EQ(TextOf(errors).rfind("359", 0), 0u);
}

TEST_F(ObjectColoursTest, OpenObjectsShareOnePatternPerImage) {
    CountingPatternMaker maker;
    g_patternMaker = &maker;
    ImageDouble *image = new ImageDouble();
    // 137 is the id that pattern "1" stands for, so both cards lead to this image.
    image->setId(137);
    m_stack->appendControl(image);
    RecordCard *first = NewCard();
    RecordCard *second = NewCard();
    KvAutoString one(MakeString("1"));
    ASSERT_TRUE(first->setPattern(0, one));
    // The two cards use different slots, which shows that sharing depends on the image and not on
    // the slot.
    ASSERT_TRUE(second->setPattern(1, one));
    first->open();
    second->open();
    EXPECT_EQ(KvPatternCacheGetEntryCount(g_patternCache), 1u);
    EXPECT_EQ(KvPatternCacheGetUseCount(g_patternCache, image), 2u);
    EXPECT_EQ(maker.made, 1);
    // Each open card counts as one use, so the first close leaves the entry in place and the
    // second one removes it and releases the pattern.
    first->close();
    second->close();
    EXPECT_EQ(KvPatternCacheGetEntryCount(g_patternCache), 0u);
    EXPECT_EQ(maker.released, 1);
    // The maker is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    g_patternMaker = nullptr;
    // The test deletes the image itself, so it first takes it out of the stack, which would
    // otherwise keep a pointer to a deleted control.
    m_stack->removeControl(image);
    delete image;
}

TEST_F(ObjectColoursTest, FinalizingTheCacheReleasesWhatIsStillHeld) {
    CountingPatternMaker maker;
    g_patternMaker = &maker;
    // An empty cache has nothing to release.
    KvPatternCacheFinalize(KvPatternCacheInitialize(g_patternCache));
    EXPECT_EQ(maker.released, 0);
    ImageDouble *image = new ImageDouble();
    image->setId(137);
    m_stack->appendControl(image);
    RecordCard *card = NewCard();
    KvAutoString one(MakeString("1"));
    ASSERT_TRUE(card->setPattern(0, one));
    card->open();
    ASSERT_EQ(KvPatternCacheGetEntryCount(g_patternCache), 1u);
    // The card is still open here, so its use is outstanding when the cache is emptied.
    KvPatternCacheFinalize(g_patternCache);
    EXPECT_EQ(KvPatternCacheGetEntryCount(g_patternCache), 0u);
    EXPECT_EQ(maker.released, 1);
    // A late release finds no entry and frees nothing twice.
    card->close();
    EXPECT_EQ(maker.released, 1);
    g_patternMaker = nullptr;
    m_stack->removeControl(image);
    delete image;
}

} // namespace
