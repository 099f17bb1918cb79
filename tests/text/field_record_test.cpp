// Field records: generated stacks in every stack-file version loaded and
// saved back byte for byte, damaged ones, the first release's forms; and the
// paragraph and run records on memory handles, byte by byte.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/font_table.h"
#include "engine/core/io_handle.h"
#include "engine/core/object_pickle.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/group.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "tests/support/generated_stack_files.h"

namespace {

// Gives two upper-case digits a byte with a space between, so a failed comparison shows which byte
// differs. The loop takes unsigned char because a plain char may be signed, and 0xD0 would then
// shift to a negative index into the digits.
std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes the written bytes out of a handle and frees the buffer once they are copied. A handle
// without data gives a marker text instead of an empty string, so the two cases stay apart in a
// test's output.
std::string HandleBytes(KvIoHandle *&x_handle) {
    void *buffer = nullptr;
    size_t length = 0;
    if (KvIoHandleTakeData(x_handle, buffer, length) != kKvIoStatusNormal)
        return "<no data>";
    // The length is passed because records are full of zero bytes, and a plain C string would end
    // at the first of them.
    std::string out(static_cast<const char *>(buffer), length);
    free(buffer);
    return out;
}

// Helpers that turn a loaded stack into plain strings, so a test can compare all the text of a
// field in one line.
class FieldRecordTest : public GeneratedStackFilesTest {
protected:
    // Walks the controls in list order and descends into a group where it stands. The list
    // gathered so far goes down by value and comes back extended, so the tests can index fields by
    // their position across groups.
    static std::vector<KvField *> Fields(KvControl *head, std::vector<KvField *> out = {}) {
        KvDLListEach(head, [&](KvControl *control) {
            if (KvField *field = KvFieldCast(control))
                out.push_back(field);
            else if (KvGroup *group = KvAsGroup(control))
                out = Fields(group->getChildren(), out);
            return true;
        });
        return out;
    }
    // "id:text|text" for every record of the field, by card id.
    static std::string Records(KvField *field) {
        // Both the records and their paragraphs are rings, hence the do loops that stop on
        // returning to the first one. Asking a legacy record for its paragraphs converts it, so
        // anything that depends on the unconverted form has to be checked before this is called.
        std::vector<std::pair<uint32_t, std::string>> records;
        KvCardData *head = field->getTextRecords(), *record = head;
        if (record == nullptr)
            return "";
        do {
            std::string texts;
            KvParagraph *first = record->getParagraphs(field), *paragraph = first;
            do {
                // The separator depends on the paragraph's position, not on whether the text so
                // far is empty, so empty paragraphs stay visible: "Second card|" is two
                // paragraphs, the second one empty.
                texts += (paragraph == first ? "" : "|") + TextOf(paragraph->peekText());
                paragraph = paragraph->next();
            } while (paragraph != first);
            records.push_back({record->getId(), texts});
            record = record->next();
        } while (record != head);
        // Sorting by numeric id makes the result independent of which record currently heads the
        // ring, and that changes as cards change.
        std::sort(records.begin(), records.end());
        std::string out;
        for (const auto &one : records)
            out += (out.empty() ? "" : " ") + std::to_string(one.first) + ":" + one.second;
        return out;
    }
};

TEST_F(FieldRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        std::string name = "fields_" + std::to_string(version) + ".kvb";
        KvStack *stack = Load(name);
        ASSERT_NE(stack, nullptr);
        // The 8100 file is saved as 7000 and compared with the 7000 file, while the other versions
        // are compared with the file they came from. The 8100 round therefore checks that both
        // files load to the same content.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        // Saved before anything converts legacy text.
        EXPECT_EQ(Hex(Save(stack, saveVersion)), Hex(ReadFile(Path("fields_" + std::to_string(saveVersion) + ".kvb"))));
        std::vector<KvField *> fields = Fields(stack->getControls());
        // An assertion rather than an expectation, because the indexes up to 3 below would run
        // past a shorter list.
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(Records(fields[0]), "1002:First card 1003:Second card|");
        EXPECT_EQ(Records(fields[1]), "0:All of it|List|Quiet");
        EXPECT_EQ(fields[1]->getLeftMargin(), 2);
        EXPECT_EQ(fields[1]->getBottomMargin(), 5);
        EXPECT_EQ(fields[1]->getFirstIndent(), 4);
        EXPECT_EQ(Records(fields[3]), "1002:Styled runs here|Zhe \xD0\x96 wide");
        EXPECT_EQ(fields[3]->getTabStopCount(), 3);
        // These settings are absent from 2400, where the loaded field must show the defaults:
        // direction -1 and zero for the rest.
        bool extended = version >= 2700;
        EXPECT_EQ(fields[3]->getTextDirection(), extended ? 1 : -1);
        EXPECT_EQ(fields[3]->getTabAlignCount(), extended ? 3 : 0);
        EXPECT_EQ(fields[3]->getKeyboardType(), extended ? 3u : 0u);
        EXPECT_EQ(fields[3]->getReturnKeyType(), extended ? 5u : 0u);

        // Paragraph attributes exist from 5500.
        KvParagraph *all = fields[1]->getTextRecords()->getParagraphs(fields[1]);
        KvParagraphAttrs *a = all->getAttributes();
        if (version < 5500) {
            EXPECT_EQ(a, nullptr);
        } else {
            ASSERT_NE(a, nullptr);
            // The mask leaves the presence bits alone. 0xFFBFF is the low twenty bits without
            // 0x400, so one bit is expected to be clear while its neighbours are set.
            EXPECT_EQ(a->flags & kKvParagraphAttrPresenceMask, 0xFFBFFu);
            EXPECT_EQ(a->getAlignment(), 1u);
            EXPECT_EQ(a->getListStyle(), 4u);
            EXPECT_EQ(a->getListDepth(), 2u);
            EXPECT_EQ(a->booleans, kKvParagraphVGrid | kKvParagraphHGrid | kKvParagraphDontWrap | kKvParagraphHidden);
            EXPECT_EQ(a->firstIndent, -12);
            EXPECT_EQ(a->tabStopCount, 2);
            EXPECT_EQ(a->tabAlignCount, 3);
            EXPECT_EQ(TextOf(a->metadata), "note");
            EXPECT_EQ(a->listIndex, 7);
            // The third paragraph carries just a list index, which shows that one attribute alone
            // is enough to give a paragraph an attribute record.
            KvParagraphAttrs *quiet = all->next()->next()->getAttributes();
            ASSERT_NE(quiet, nullptr);
            EXPECT_EQ(quiet->flags & kKvParagraphAttrPresenceMask, uint32_t(kKvParagraphAttrListIndex));
        }

        // Runs: fonts, colours, strings, the pressed mark; metadata from 5500.
        KvParagraph *styled = fields[3]->getTextRecords()->getParagraphs(fields[3]);
        // The ring of runs is copied into a vector so that the checks below can name a run by its
        // position.
        std::vector<KvBlock *> runs;
        KvBlock *block = styled->getBlocks();
        do {
            runs.push_back(block);
            block = block->next();
        } while (block != styled->getBlocks());
        ASSERT_EQ(runs.size(), 7u);
        KvNameRef font = nullptr;
        uint16_t value = 0;
        EXPECT_TRUE(runs[0]->getTextFont(font));
        EXPECT_EQ(TextOf(KvNameGetString(font)), "Times");
        // The getters return whether the run sets the attribute itself. This run has a font but no
        // size, so the two are stored independently.
        EXPECT_FALSE(runs[0]->getTextSize(value));
        EXPECT_TRUE(runs[1]->getTextSize(value));
        EXPECT_EQ(value, 18);
        EXPECT_TRUE(runs[2]->getTextStyle(value));
        EXPECT_EQ(value, 0x155);
        KvColor colour{};
        EXPECT_TRUE(runs[2]->getForeColor(colour));
        EXPECT_EQ(colour.blue, 0x8000);
        EXPECT_TRUE(runs[3]->getBackColor(colour));
        int16_t shift = 0;
        EXPECT_TRUE(runs[3]->getTextShift(shift));
        EXPECT_EQ(shift, -3);
        EXPECT_EQ(TextOf(runs[4]->getLinkText()), "go there");
        EXPECT_TRUE(runs[4]->getFlag(kKvBlockFlagLinkPressed));
        EXPECT_EQ(TextOf(runs[5]->getImageSource()), "pic.png");
        EXPECT_EQ(TextOf(runs[6]->getMetadata()), version >= 5500 ? "m1" : "");
        // The index is the run's start in the text. "Styled runs here" has 16 characters, so a
        // last run starting at 15 covers just the final "e".
        EXPECT_EQ(runs[6]->getIndex(), 15);
    }
}

TEST_F(FieldRecordTest, LegacyTextBecomesParagraphsWhenFirstUsed) {
    KvStack *stack = Load("fields_7000.kvb");
    ASSERT_NE(stack, nullptr);
    KvField *legacy = Fields(stack->getControls())[2];
    // The kind has to be read before Records, because that call converts the legacy text into
    // paragraphs.
    EXPECT_EQ(legacy->getTextRecords()->getKind(), KvCardData::kLegacyText);
    EXPECT_EQ(Records(legacy), "1003:a|b");
    EXPECT_EQ(legacy->getTextRecords()->getCardId(), 1003u);
}

TEST_F(FieldRecordTest, DamagedRecordsFailAsCorrupted) {
    // The explicit length of 5 keeps the zero bytes, which would otherwise end the string after
    // its first byte. The last four bytes are 1005, high byte first.
    ExpectCutRecordsFail("fields_", 12, "fields_7000.kvb", std::string("\x0a\x00\x00\x03\xed", 5));
    // Damage inside a field has to refuse the whole stack: the load gives no stack at all and
    // reports the corrupted error.
    for (const char *name : {"fields_run_gap.kvb", "fields_scrollbar.kvb"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(Load(name, &error), nullptr);
        EXPECT_EQ(error, kKvStackErrorCorrupted);
    }
}

TEST_F(FieldRecordTest, TheFirstReleaseInsetsAndReadsOldRunForms) {
    KvStack *stack = Load("fields_release_1.kvb");
    ASSERT_NE(stack, nullptr);
    std::vector<KvField *> fields = Fields(stack->getControls());
    ASSERT_EQ(fields.size(), 1u);
    // The rectangle is read after loading, so these are the figures with the inset already
    // applied.
    KvRectangle rect = fields[0]->getRect();
    EXPECT_EQ(rect.x, 12);
    EXPECT_EQ(rect.y, 12);
    EXPECT_EQ(rect.width, 96);
    EXPECT_EQ(rect.height, 46);
    KvParagraph *paragraph = fields[0]->getTextRecords()->getParagraphs(fields[0]);
    EXPECT_EQ(TextOf(paragraph->peekText()), "Hi");
    KvBlock *run = paragraph->getBlocks();
    KvNameRef font = nullptr;
    uint16_t value = 0;
    // The font stored in full is not applied; the colours are kept.
    EXPECT_FALSE(run->getTextFont(font));
    EXPECT_FALSE(run->getTextSize(value));
    KvColor colour{};
    EXPECT_TRUE(run->getForeColor(colour));
    EXPECT_EQ(colour.red, 0xFFFF);
    EXPECT_TRUE(run->getBackColor(colour));
    EXPECT_EQ(colour.blue, 0xFFFF);
}

TEST_F(FieldRecordTest, SavingOneCardWritesItsRecordUnderIdZero) {
    KvStack *stack = Load("fields_7000.kvb");
    ASSERT_NE(stack, nullptr);
    std::vector<KvField *> fields = Fields(stack->getControls());
    KvStackFileContext context;
    // The legacy field has text for card 1003 alone. Saving for 1002 must therefore write no
    // record, and saving for 1003 must write one.
    for (uint32_t part : {1002u, 1003u}) {
        SCOPED_TRACE(part);
        // A new handle for each part, so the search below sees the bytes of a single save.
        KvIoHandle *handle = KvIoHandleCreateForWriting();
        // The legacy record is converted first, so it matches its card.
        ASSERT_EQ(fields[2]->save(handle, part, false, 7000, context), kKvIoStatusNormal);
        std::string bytes = HandleBytes(handle);
        // The pattern is a record tag, a four-byte id of zero and the tag of the first paragraph.
        // Including the paragraph tag makes a chance match on a row of zeros less likely.
        bool written = bytes.find(std::string("\x0b\x00\x00\x00\x00\x0c", 6)) != std::string::npos;
        EXPECT_EQ(written, part == 1003);
    }
    // A shared field writes only its id-0 record, whatever the part.
    KvIoHandle *handle = KvIoHandleCreateForWriting();
    ASSERT_EQ(fields[1]->save(handle, 1002, false, 7000, context), kKvIoStatusNormal);
    EXPECT_NE(HandleBytes(handle).find(std::string("\x0b\x00\x00\x00\x00", 5)), std::string::npos);
}

// "text|text" of the paragraphs shown.
std::string Shown(KvField *field) {
    // Reads what the field has on display, where Records reads what is stored for all cards. A
    // field that is not open has no paragraphs on display and gives "<closed>".
    std::string out;
    KvParagraph *first = field->getParagraphs(), *paragraph = first;
    if (paragraph == nullptr)
        return "<closed>";
    do {
        out += (paragraph == first ? "" : "|") + TextOf(paragraph->peekText());
        paragraph = paragraph->next();
    } while (paragraph != first);
    return out;
}

TEST_F(FieldRecordTest, TextFollowsItsCard) {
    KvStack *stack = Load("fields_7000.kvb");
    ASSERT_NE(stack, nullptr);
    // The stack is opened first, then the current card is recorded, then the card is opened, so
    // the field already knows whose text to show when it opens with the card.
    stack->open();
    KvCard *one = stack->getCards();
    KvCard *two = static_cast<KvCard *>(one->Next());
    stack->storeCurrentCard(one);
    one->open();
    KvField *notes = Fields(stack->getControls())[0];
    ASSERT_EQ(notes->getOpenCount(), 1u);
    EXPECT_EQ(Shown(notes), "First card");
    // The background stays open across the change: the next card opens
    // before this one closes.
    for (int round = 0; round < 2; round++) {
        // The second round matters: it returns to cards whose text has already been put away once,
        // so text lost or swapped on leaving a card would show up here.
        stack->setCurrentCard(two);
        EXPECT_EQ(notes->getOpenCount(), 1u);
        EXPECT_EQ(Shown(notes), "Second card|");
        stack->setCurrentCard(one);
        EXPECT_EQ(Shown(notes), "First card");
    }
    EXPECT_EQ(Records(notes), "1002:First card 1003:Second card|");

    // Closing the card takes the text off display, but the records checked above stay with the
    // field, as the clone below shows.
    one->close();
    EXPECT_EQ(Shown(notes), "<closed>");

    // A copied card keeps its text under its own id; a deleted one's goes.
    KvCard *copy = one->clone(true, true, nullptr);
    ASSERT_NE(copy, nullptr);
    // The copy's id is handed out at run time, so it is read back rather than written down. The
    // expected string puts it last, which relies on new ids being higher than 1003.
    std::string copyId = std::to_string(copy->getId());
    EXPECT_EQ(Records(notes), "1002:First card 1003:Second card| " + copyId + ":First card");
    EXPECT_TRUE(copy->deleteObject());
    copy->scheduleDeletion();
    EXPECT_EQ(Records(notes), "1002:First card 1003:Second card|");

    // Sharing keeps the text on screen: the shared record takes it, the
    // card's record what the shared one held (nothing: one empty paragraph).
    stack->storeCurrentCard(one);
    one->open();
    notes->setSharedText(true);
    EXPECT_EQ(Shown(notes), "First card");
    // Nothing after "1002:" is the single empty paragraph that came over from the shared record.
    // The two records have exchanged their contents, so no text is lost.
    EXPECT_EQ(Records(notes), "0:First card 1002: 1003:Second card|");
    // With shared text a change of card no longer changes what is shown, and the second card's own
    // record waits untouched under 1003.
    stack->setCurrentCard(two);
    EXPECT_EQ(Shown(notes), "First card");
    notes->setSharedText(false);
    EXPECT_EQ(Shown(notes), "First card");
    // Unsharing on the second card: its record takes the shown text and
    // the shared record what that card held.
    EXPECT_EQ(Records(notes), "0:Second card| 1002: 1003:First card");
    // The record on display heads the ring, so after unsharing the head must be that of the
    // current card, 1003. "First card" has thereby moved from the first card's record to the
    // second's.
    EXPECT_EQ(notes->getTextRecords()->getId(), 1003u);
    stack->close();
}

TEST_F(FieldRecordTest, APastedFieldShowsItsTextOnTheTargetsCurrentCard) {
    KvStack *source = Load("fields_7000.kvb");
    KvStack *target = Load("buttons_7000.kvb");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    // The source stack is never opened, so the text is reached by card id rather than through the
    // paragraphs on display.
    KvField *runs = Fields(source->getControls())[3];
    // A text too long for the old sections: they cut it, the newest keeps all.
    std::string longText(70000, 'x');
    KvAutoString text(MakeString(longText));
    runs->getCardParagraphs(1002)->next()->setText(text.Get());
    // Written both with sections for several versions and with a single one. Reading has to choose
    // a section that holds the whole text in either case.
    for (bool multiVersion : {true, false}) {
        SCOPED_TRACE(multiVersion);
        KvObjectPickle *writer = KvObjectPickleCreate(multiVersion);
        KvObjectPickleWrite(writer, runs, 0);
        KvDataRef data = nullptr;
        ASSERT_TRUE(KvObjectPickleFinish(writer, data));
        KvObject *objects = nullptr;
        ASSERT_TRUE(KvObjectPickleRead(data, target, objects));
        // The data is released as soon as it has been read, so the checks below also show that the
        // pasted field does not depend on it.
        KvValueRelease(KvValueRef(data));
        KvField *pasted = KvFieldCast(objects);
        ASSERT_NE(pasted, nullptr);
        // The source's records belong to cards of another stack. The pasted field must have its
        // text under the target's current card or it would have nothing to show there.
        EXPECT_EQ(pasted->getTextRecords()->getId(), target->getCurrentCard()->getId());
        KvParagraph *first = pasted->getTextRecords()->getParagraphs(pasted);
        EXPECT_EQ(TextOf(first->peekText()), "Styled runs here");
        // 70000 is beyond 65535, the most a 16-bit length can hold, so a text taken from a cut
        // section would fail here.
        EXPECT_EQ(first->next()->getLength(), 70000);
        delete pasted;
    }
}

TEST_F(FieldRecordTest, ARunPastSixteenBitsMakesADefaultSaveNewest) {
    KvStack *stack = Load("fields_7000.kvb");
    ASSERT_NE(stack, nullptr);
    // Passing -1 leaves the choice of version to the stack's computed minimum. The first eight
    // bytes of the file name the version that was chosen.
    auto defaultSave = [&] {
        return Save(stack, KvStackFileChooseSaveVersion(-1, stack->computeMinimumStackFileVersion())).substr(0, 8);
    };
    EXPECT_EQ(defaultSave(), "ZORA7000");
    KvField *runs = Fields(stack->getControls())[3];
    KvParagraph *second = runs->getCardParagraphs(1002)->next();
    KvAutoString text(MakeString(std::string(40001, 'a')));
    ASSERT_TRUE(second->setText(text.Get()));
    // The text itself would fit in 16 bits. It is the start of the second run that does not:
    // ranges are stored doubled, and 40000 becomes 80000, above 65535.
    second->getBlocks()->split(40000);
    second->getBlocks()->next()->setTextSize(20);
    EXPECT_EQ(defaultSave(), "ZORA8100");
}

// --- paragraph and run records on memory handles ------------------------------------

class ParagraphRecordTest : public ObjectModelTest {
protected:
    // The font table gets one entry, Courier in style 0x55 at size 12. Records below that refer to
    // font index 0 get their style and size from it.
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvAutoString text(MakeString("Courier"));
        KvAutoName name;
        KvNameCreate(text.Get(), name.OutRef());
        uint16_t index = 0;
        KvFontTableAddEntry(m_context.fontTable, name.Get(), 0x55, 12, true, true, index);
    }
    // The table is cleared before the base fixture goes, the reverse of the order in SetUp.
    void TearDown() override {
        KvFontTableClear(m_context.fontTable);
        ObjectModelTest::TearDown();
    }
    // The caller owns the paragraph and has to delete it.
    static KvParagraph *Make(const char *text) {
        KvParagraph *paragraph = new KvParagraph();
        KvAutoString string(MakeString(text));
        paragraph->setText(string.Get());
        return paragraph;
    }
    // The bytes are taken from the handle even when the save fails, so the handle is dealt with in
    // both cases. A caller that expects a failure should look at the status, not at the bytes.
    std::string SaveBytes(KvParagraph *paragraph, uint32_t version, KvIoStatus *r_status = nullptr) {
        KvIoHandle *handle = KvIoHandleCreateForWriting();
        KvIoStatus status = paragraph->save(handle, nullptr, version, m_context);
        if (r_status != nullptr)
            *r_status = status;
        return HandleBytes(handle);
    }
    // Reads one paragraph record (its tag included).
    KvParagraph *LoadBytes(const std::string &bytes, uint32_t version, KvIoStatus *r_status = nullptr) {
        // The handle reads from the caller's string, which has to hold at least the tag. The
        // paragraph loader does not read the tag itself: it is told whether attributes follow, so
        // the position is moved past the first byte.
        KvIoHandle *handle = KvIoHandleCreateForReading(bytes.data(), bytes.size());
        uint8_t tag = uint8_t(bytes[0]);
        KvIoHandleSeekSet(handle, 1);
        KvParagraph *paragraph = new KvParagraph();
        KvIoStatus status = paragraph->load(handle, version, tag == kKvParagraphTagWithAttributes, m_context);
        KvIoHandleClose(handle);
        if (r_status != nullptr)
            *r_status = status;
        // The paragraph is returned after a failed load too, and the caller deletes it either way.
        return paragraph;
    }
    KvStackFileContext m_context;
};

TEST_F(ParagraphRecordTest, RunRecordsByVersion) {
    // Each case is one text with the exact record expected at one version. In the 5500 rows the
    // stored length counts a closing zero byte, so "Hi" has length 3; the empty text has length 0,
    // no such byte, and still one run.
    struct Case {
        const char *text;
        uint32_t version;
        const char *bytes;
    } cases[] = {
        // A plain run always carries the font reference from 7000; its
        // range is doubled, and 32-bit from 8100.
        {"Hi", 8100, "0C 00 02 48 69 0D 27 00 00 08 00 00 00 00 00 00 00 00 00 04"},
        {"Hi", 7000, "0C 00 02 48 69 0D 27 00 00 08 00 00 00 00 00 04"},
        // Native text before 7000: native bytes, the unicode bit cleared, no
        // font reference for a plain run.
        {"Hi", 5500, "0C 00 03 48 69 00 0D 00 00 00 00 00 00 00 02"},
        // Any other character makes the whole text UTF-16 with byte ranges.
        {"\xD0\x96", 5500, "0C 00 03 04 16 00 0D 27 00 00 08 00 00 00 00 00 02"},
        {"", 2400, "0C 00 00 0D 00 00 00 00 00 00 00 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.version));
        KvParagraph *paragraph = Make(c.text);
        std::string saved = SaveBytes(paragraph, c.version);
        EXPECT_EQ(Hex(saved), c.bytes);
        // The saved record is loaded and saved again. Comparing the second set of bytes as well
        // catches anything that a load changes without altering the text.
        KvParagraph *back = LoadBytes(saved, c.version);
        EXPECT_EQ(TextOf(back->peekText()), c.text);
        EXPECT_EQ(Hex(SaveBytes(back, c.version)), c.bytes);
        delete back;
        delete paragraph;
    }
}

TEST_F(ParagraphRecordTest, RunRangesNeedingThirtyTwoBitsNeed8100) {
    std::string text(40001, 'a');
    KvParagraph *paragraph = Make(text.c_str());
    // The second run starts at 40000, which is 80000 once doubled and so too large for the 16-bit
    // start of a 7000 record.
    paragraph->getBlocks()->split(40000);
    paragraph->getBlocks()->next()->setTextSize(20);
    EXPECT_EQ(paragraph->getMinimumFileVersion(), kKvStackFileVersion8100);
    KvIoStatus status;
    // An explicit 7000 save cannot hold the start: it fails, never cut.
    SaveBytes(paragraph, 7000, &status);
    EXPECT_EQ(status, kKvIoStatusError);
    SaveBytes(paragraph, 8100, &status);
    EXPECT_EQ(status, kKvIoStatusNormal);
    delete paragraph;
    // A short text with one plain run asks for nothing newer, so it gets the lowest version.
    KvParagraph *small = Make("a");
    EXPECT_EQ(small->getMinimumFileVersion(), kKvStackFileVersion2400);
    delete small;
}

TEST_F(ParagraphRecordTest, LongOldTextsFailUnlessAPickleCutsThem) {
    // 32,768 code units outside the native set: 65,536 bytes of UTF-16.
    std::string text;
    // Each pass adds two bytes of UTF-8 that make one UTF-16 code unit.
    for (int i = 0; i < 32768; i++)
        text += "\xD0\x96";
    KvParagraph *paragraph = Make(text.c_str());
    KvIoStatus status;
    SaveBytes(paragraph, 5500, &status);
    EXPECT_EQ(status, kKvIoStatusError);
    // The flag lives in the context that every save of this test shares, so the save that must
    // fail has to come before it.
    m_context.cutLongTexts = true;
    std::string cut = SaveBytes(paragraph, 5500, &status);
    EXPECT_EQ(status, kKvIoStatusNormal);
    KvParagraph *back = LoadBytes(cut, 5500, &status);
    EXPECT_EQ(status, kKvIoStatusNormal);
    // 32767 code units are 65534 bytes, and with the closing zero byte 65535, the largest 16-bit
    // length. One more unit would not fit.
    EXPECT_EQ(back->getLength(), 32767);
    delete back;
    delete paragraph;
}

TEST_F(ParagraphRecordTest, DamagedAndUnusualRunRecords) {
    // For failing cases the text and ranges are not compared. At 7000 stored ranges are halved on
    // loading: a length of 0x10 means 8 characters and is cut to the 2 there are, while a start of
    // 2 means character 1 and leaves character 0 without a run, which is an error.
    struct Case {
        const char *what;
        uint32_t version;
        const char *bytes;
        KvIoStatus status;
        const char *text;
        const char *ranges; // "start+length" of each run
    } cases[] = {
        {"a run starting late", 7000, "0C 00 02 48 69 0D 27 00 00 08 00 00 00 02 00 02", kKvIoStatusError, "Hi", ""},
        {"a run past the text is cut", 7000, "0C 00 02 48 69 0D 27 00 00 08 00 00 00 00 00 10", kKvIoStatusNormal, "Hi",
         "0+2"},
        {"text past the last run gets a plain run", 7000, "0C 00 02 48 69 0D 27 00 00 08 00 00 00 00 00 02",
         kKvIoStatusNormal, "Hi", "0+1 1+1"},
        {"a run past the stored bytes", 5500, "0C 00 03 48 69 00 0D 00 00 00 00 00 05 00 01", kKvIoStatusError, "", ""},
        {"a run reaching past them is cut", 5500, "0C 00 03 48 69 00 0D 00 00 00 00 00 01 00 09", kKvIoStatusNormal,
         "i", "0+1"},
        {"no runs: all bytes as native", 5500, "0C 00 03 48 69 00", kKvIoStatusNormal, "Hi", "0+2"},
        {"an odd final UTF-16 byte", 5500, "0C 00 04 00 48 69 00 0D 20 00 00 00 00 00 00 03", kKvIoStatusNormal,
         "Hi", "0+2"},
        {"a cut-off run", 7000, "0C 00 02 48 69 0D 27 00", kKvIoStatusError, "Hi", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        // A pair followed by a space advances by three. The last pair is followed by the
        // terminator and advances by two, landing exactly on it.
        for (const char *p = c.bytes; *p != '\0'; p += (p[2] == ' ' ? 3 : 2))
            bytes += char(std::stoi(std::string(p, 2), nullptr, 16));
        KvIoStatus status;
        KvParagraph *paragraph = LoadBytes(bytes, c.version, &status);
        // A failing case has to give some status other than normal; which one is not pinned down.
        if (c.status == kKvIoStatusNormal)
            EXPECT_EQ(status, kKvIoStatusNormal);
        else
            EXPECT_NE(status, kKvIoStatusNormal);
        if (status == kKvIoStatusNormal) {
            EXPECT_EQ(TextOf(paragraph->peekText()), c.text);
            std::string ranges;
            KvBlock *block = paragraph->getBlocks();
            do {
                ranges += (ranges.empty() ? "" : " ") + std::to_string(block->getIndex()) + "+" +
                          std::to_string(block->getLength());
                block = block->next();
            } while (block != paragraph->getBlocks());
            EXPECT_EQ(ranges, c.ranges);
        }
        delete paragraph;
    }
}

TEST_F(ParagraphRecordTest, FontReferencesAndMetadata) {
    // Stored font bits 0x5000000 (inverted): only the size is the run's.
    KvParagraph *size = LoadBytes(std::string("\x0c\x00\x01\x61\x0d\x25\x00\x00\x08\x00\x00\x00\x00\x00\x02", 15),
                                  7000);
    KvNameRef font = nullptr;
    uint16_t value = 0;
    EXPECT_FALSE(size->getBlocks()->getTextFont(font));
    // The bits are inverted, so the missing 0x2000000 is what makes the size the run's own. The
    // value 12 comes from entry 0, added in SetUp.
    EXPECT_TRUE(size->getBlocks()->getTextSize(value));
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(size->getBlocks()->getTextStyle(value));
    delete size;
    // An index beyond the table gives the default entry: style 0x55, size 14.
    KvParagraph *beyond = LoadBytes(std::string("\x0c\x00\x01\x61\x0d\x21\x00\x00\x08\x00\x09\x00\x00\x00\x02", 15),
                                    7000);
    // Here 0x1000000 alone is left of the three bits, so size and style both belong to the run and
    // show which entry was used.
    EXPECT_TRUE(beyond->getBlocks()->getTextSize(value));
    EXPECT_EQ(value, 14);
    EXPECT_TRUE(beyond->getBlocks()->getTextStyle(value));
    EXPECT_EQ(value, 0x55);
    delete beyond;
    // Metadata needs the extended record: before 5500 it is lost.
    KvParagraph *paragraph = Make("ab");
    KvAutoString meta(MakeString("m"));
    paragraph->getBlocks()->setMetadata(KvValueRef(meta.Get()));
    std::string old = SaveBytes(paragraph, 2700);
    // The run's tag follows the tag and length (3 bytes), the two letters and the closing zero
    // byte, at offset 6. It must be the ordinary run tag, since 2700 has no extended one.
    EXPECT_EQ(old[3 + 2 + 1], '\x0d');
    KvParagraph *back = LoadBytes(old, 2700);
    EXPECT_EQ(TextOf(back->getBlocks()->getMetadata()), "");
    delete back;
    std::string extended = SaveBytes(paragraph, 5500);
    back = LoadBytes(extended, 5500);
    EXPECT_EQ(TextOf(back->getBlocks()->getMetadata()), "m");
    // Saving the loaded paragraph again must give the same bytes, so the metadata survives in both
    // directions.
    EXPECT_EQ(Hex(SaveBytes(back, 5500)), Hex(extended));
    delete back;
    delete paragraph;
}

TEST_F(ParagraphRecordTest, AttributeRecordsSkipUnknownBytes) {
    // Presence 0x20 (space above) with two unknown bytes after the second
    // presence word's place: the word is read (0), the rest skipped.
    std::string bytes("\x1a\x00\x02\x61\x00\x00\x08\x00\x20\x00\x05\x00\x00\xee\xee"
                      "\x0d\x00\x00\x00\x00\x00\x00\x00\x01",
                      24);
    KvIoStatus status;
    KvParagraph *paragraph = LoadBytes(bytes, 5500, &status);
    EXPECT_EQ(status, kKvIoStatusNormal);
    ASSERT_NE(paragraph->getAttributes(), nullptr);
    EXPECT_EQ(paragraph->getAttributes()->spaceAbove, 5);
    // The attribute size of 8 covers the presence word, the value 5, the second word and the two
    // unknown bytes, two bytes each. Stopping short of that would make the run's tag be read from
    // the wrong place.
    EXPECT_EQ(paragraph->getLength(), 1);
    delete paragraph;
    // Without those bytes the record has no second word.
    KvParagraph *plain = Make("a");
    // Both the presence bit and the value have to be set, because the bit tells whether the value
    // is stored. The size then is 4: two bytes of presence and two of value.
    plain->ensureAttributes()->flags |= kKvParagraphAttrSpaceAbove;
    plain->getAttributes()->spaceAbove = 5;
    EXPECT_EQ(Hex(SaveBytes(plain, 5500)), "1A 00 02 61 00 00 04 00 20 00 05 0D 00 00 00 00 00 00 00 01");
    delete plain;
}

} // namespace
