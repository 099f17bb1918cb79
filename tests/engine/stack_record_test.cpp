// Stack files written by the fixture generator (tests/fixtures/
// make_stack_files.py) in every format: each loads with its stacks, cards,
// scripts, custom properties, colours, patterns and fonts, and saves back
// byte for byte; damaged files fail as corrupted.
#include <dirent.h>

#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/stack_file_format.h"
#include "engine/objects/model/custom_property_sets.h"
#include "engine/objects/model/object_record.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_services.h"
#include "foundation/kv_array.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/generated_stack_files.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// Gives the generated-file tests a short way to read custom properties. StackFieldsTest further
// down derives from it as well, so a change here reaches both groups of tests.
class StackRecordTest : public GeneratedStackFilesTest {
protected:
    static std::string Property(KvObject *object, const char *set, const char *key) {
        KvCustomPropertySet *found = object->findCustomPropertySet(KvNAME(set), false);
        KvValueRef value = nullptr;
        if (found == nullptr || found->array == nullptr || !KvArrayFetchValue(found->array, false, KvNAME(key), value))
            return "<none>";
        return TextOf(value);
    }
};

// Formats whose saved bytes are compared with their own file. 8100 is left out because a stack
// that needs nothing newer is written as 7000; the test for that choice loads the 8100 file
// itself.
const uint32_t kVersions[] = {2400, 2700, 5500, 7000};

// The files differ in format but describe the same document, so one set of expectations serves all
// five. An ASSERT that fails ends the whole test, so a broken 2400 load also hides the results for
// later versions; the trace names the version that was being read.
TEST_F(StackRecordTest, EachFormatLoadsTheWholeDocument) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        std::string error;
        KvStack *stack = Load("stack_" + std::to_string(version) + ".kvb", &error);
        ASSERT_NE(stack, nullptr) << error;

        EXPECT_EQ(Name(stack), "Main");
        EXPECT_EQ(stack->getId(), 1005u);
        EXPECT_EQ(TextOf(stack->getTitle()), "Main Title");
        EXPECT_EQ(TextOf(stack->getStackFiles()), "Other,other.kv");
        EXPECT_EQ(TextOf(KvNameGetString(stack->getMenubar())), "Menus");
        EXPECT_EQ(stack->getDecorations(), 0x21F);
        // 65535 is the largest 16-bit value and stands for no maximum;
        // MaximumOf1280By1024MeansNone shows a stored pair that is read as this value.
        EXPECT_EQ(stack->getMaxWidth(), 65535);
        KvRectangle rect = stack->getStoredRect();
        EXPECT_EQ(rect.x, 100);
        EXPECT_EQ(rect.height, 300);
        EXPECT_TRUE(stack->getFlag(0x40)) << "every new stack carries the legacy bit";
        EXPECT_NE(TextOf(stack->getScript()).find("on startUp"), std::string::npos);

        KvColor link, hilite, visited;
        bool underline = false;
        stack->getLinkColors(link, hilite, visited, underline);
        EXPECT_TRUE(stack->hasLinkColors());
        // Colour channels are 16 bits wide, so full intensity is 0xFFFF and not 0xFF.
        EXPECT_EQ(link.blue, 0xFFFF);
        EXPECT_EQ(visited.red, 0x8080);
        EXPECT_TRUE(underline);

        // The stack's font comes from its own font table, read after its record.
        EXPECT_EQ(TextOf(KvNameGetString(stack->getTextFont())), "Courier");
        EXPECT_EQ(stack->getTextSize(), 12);
        EXPECT_EQ(stack->getTextStyle(), 85);
        // The flag is clear even though the stack has a font, a size and a style by now. It
        // therefore can't be used to ask whether an object in memory has text attributes;
        // hasTextAttributes, used for the substack below, answers that.
        EXPECT_FALSE(stack->getFlag(kKvObjectFlagRecordTextAttributes));

        KvColor colour;
        KvStringRef colourName = nullptr;
        ASSERT_TRUE(stack->getColor(1, colour, colourName));
        EXPECT_EQ(colour.red, 0xFFFF);
        EXPECT_EQ(colour.blue, 0);
        EXPECT_EQ(TextOf(colourName), "yellow");

        EXPECT_EQ(Property(stack, "", "k"), "v");
        EXPECT_EQ(Property(stack, "alpha", "x"), "1");
        EXPECT_EQ(TextOf(KvNameGetString(stack->getCustomPropertySetName())), "");

        KvCard *first = stack->getCards();
        ASSERT_NE(first, nullptr);
        // Cards form a ring: with two cards, the second one's Next() is the first again. A walk
        // over cards has to stop when it meets its starting card, since it won't come to a null.
        KvCard *second = static_cast<KvCard *>(first->Next());
        ASSERT_NE(second, first);
        EXPECT_EQ(second->Next(), first);
        EXPECT_EQ(stack->getCurrentCard(), first);
        EXPECT_EQ(Name(first), "First");
        EXPECT_EQ(first->getOwner(), stack);
        uint32_t pattern = 0;
        EXPECT_TRUE(first->getPatternId(2, pattern));
        EXPECT_EQ(pattern, 137u);
        EXPECT_EQ(TextOf(first->getTooltip()), "tip");
        EXPECT_EQ(Property(first, "", "c"), "1");
        EXPECT_EQ(first->getInk(), kKvInkCopy);
        EXPECT_TRUE(first->getFlag(kKvObjectFlagOpaque));

        // The second card stores its size only; name and style come from the stack.
        EXPECT_EQ(second->getId(), 1003u);
        // Comparing the masked flags for equality, and not just testing the size bit, proves that
        // font and style are unset on this card. The "Courier" read below is then inherited from
        // the stack, while 18 is the card's own.
        EXPECT_EQ(second->getTextAttributeFlags() & kKvTextAttributesAll, kKvTextAttributeSize);
        EXPECT_EQ(second->getTextSize(), 18);
        EXPECT_EQ(TextOf(KvNameGetString(second->getTextFont())), "Courier");
        EXPECT_EQ(TextOf(second->getScript()), "on mouseUp\n  beep\nend mouseUp\n");

        KvStack *sub = stack->getSubstacks();
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(Name(sub), "Sub");
        EXPECT_EQ(sub->getOwner(), stack);
        ASSERT_NE(sub->getCards(), nullptr);
        EXPECT_EQ(Name(sub->getCards()), "Only");
        // A substack stores no font and inherits its main stack's.
        EXPECT_EQ(sub->getTextSize(), 12);
        EXPECT_FALSE(sub->hasTextAttributes());
    }
}

TEST_F(StackRecordTest, EachFormatSavesBackByteForByte) {
    for (uint32_t version : kVersions) {
        SCOPED_TRACE(version);
        std::string name = "stack_" + std::to_string(version) + ".kvb";
        KvStack *stack = Load(name);
        ASSERT_NE(stack, nullptr);
        std::string saved = Save(stack, version);
        EXPECT_EQ(saved, ReadFile(Path(name)));
        // The save leaves the stack as it was: saving again gives the same.
        EXPECT_EQ(Save(stack, version), saved);
    }
}

// A plain 8100 save of a stack that needs nothing newer is written as 7000.
TEST_F(StackRecordTest, NewestRequestIsWrittenAs7000WhenTheStackAllows) {
    KvStack *stack = Load("stack_8100.kvb");
    ASSERT_NE(stack, nullptr);
    // The minimum version comes from the stack's content, and the chooser turns it into the
    // version to write. The result is passed on to Save, so the byte comparison also shows that
    // the 8100 file loads to the same document as the 7000 one.
    uint32_t version = KvStackFileChooseSaveVersion(-1, g_stackFileStacks->getMinimumVersion(stack));
    EXPECT_EQ(version, 7000u);
    EXPECT_EQ(Save(stack, version), ReadFile(Path("stack_7000.kvb")));
}

// Files cut short, a record of a control kind without a reader, and an
// older extension block whose final byte is not 0.
TEST_F(StackRecordTest, DamagedFilesFailAsCorrupted) {
    std::vector<std::string> names;
    DIR *folder = opendir(s_folder.c_str());
    ASSERT_NE(folder, nullptr);
    while (dirent *entry = readdir(folder)) {
        std::string name = entry->d_name;
        // rfind with start position 0 can match only at the very beginning, which makes it a
        // prefix test: a name with "truncated_" further along is not taken.
        if (name.rfind("truncated_", 0) == 0 || name == "button_record.kvb" || name == "bad_final_byte.kvb")
            names.push_back(name);
    }
    closedir(folder);
    // The count keeps the test from passing on an empty folder, where the loop below would check
    // nothing. With the two files named above present, four truncated ones make up the six, so
    // adding another truncated fixture means raising this number.
    EXPECT_EQ(names.size(), 6u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(Load(name, &error), nullptr);
        EXPECT_EQ(error, kKvStackErrorCorrupted);
    }
}


// A copy keeps what the record carries beyond the object's own fields.
TEST_F(StackRecordTest, CopiedStackKeepsItsLinkColours) {
    KvStack *stack = Load("stack_7000.kvb");
    ASSERT_NE(stack, nullptr);
    KvStack *copy = new KvStack(*stack);
    m_loaded.push_back(copy);
    ASSERT_TRUE(copy->hasLinkColors());
    KvColor link, hilite, visited;
    bool underline = false;
    copy->getLinkColors(link, hilite, visited, underline);
    EXPECT_EQ(link.blue, 0xFFFF);
    EXPECT_TRUE(underline);
    EXPECT_EQ(Property(copy, "alpha", "x"), "1");
}

// Every prefix of a good file is a damaged file.
TEST_F(StackRecordTest, EveryTruncationFailsCleanly) {
    std::string whole = ReadFile(Path("stack_5500.kvb"));
    // Lengths run from 0, the empty file, to one byte short of the whole; the complete file is
    // left out because it would load.
    for (size_t length = 0; length < whole.size(); length++) {
        std::string bytes = whole.substr(0, length);
        // The handle is built on the buffer of bytes, which is declared first and outlives the
        // close below, so the pointer stays good for the whole read.
        KvIoHandle *handle = KvIoHandleCreateForReading(bytes.data(), bytes.size());
        KvObject *stack = nullptr;
        const char *error = "";
        KvStackFileReadResult result = KvStackFileReadBinary(handle, nullptr, nullptr, stack, error);
        KvIoHandleClose(handle);
        // Any result but success will do, as no particular failure is demanded of a given length.
        // A failed read must also hand out no half-built stack, which the null check covers.
        EXPECT_NE(result, kKvStackFileReadStack) << length;
        EXPECT_EQ(stack, nullptr);
    }
}

// Records of a stack built here, written and read without the file frame.
class StackFieldsTest : public StackRecordTest {
protected:
    static Bytes SaveRecord(KvStack *stack, uint32_t version) {
        // Writing and reading each start with a context of their own, so nothing remembered while
        // saving can help the load along.
        KvStackFileContext context;
        return WrittenBytes([&](KvIoHandle *handle) { return stack->save(handle, 0, false, version, context); });
    }
    // The record and the byte after it, which must stay unread.
    KvStack *LoadRecord(const Bytes &bytes, uint32_t version) {
        // The extra zero byte gives a reader that goes too far something to consume. For a record
        // of 60 bytes the buffer holds 61, and the position must end at 60; without the spare byte
        // an overrun would show up only as a read error.
        ReadHandle handle(Concat({bytes, Bytes{0}}));
        KvStack *stack = new KvStack();
        m_loaded.push_back(stack);
        KvStackFileContext context;
        uint8_t tag = 0;
        // loadRecord takes the tag as an argument and does not read it itself, so it has to be
        // consumed here first. Leaving this out would shift every later field by one byte.
        EXPECT_EQ(KvIoReadUInt8(tag, handle), kKvIoStatusNormal);
        EXPECT_EQ(stack->loadRecord(handle, version, tag, context), kKvIoStatusNormal);
        EXPECT_EQ(size_t(handle.position()), bytes.size());
        return stack;
    }
    KvStack *Fresh() {
        KvStack *stack = new KvStack();
        // The length of this name is part of kFlagsAt: a longer name would move the flags word,
        // and the test that patches bytes would then change the wrong field.
        stack->setName(KvNAME("S"));
        m_loaded.push_back(stack);
        return stack;
    }
};

// The flags word follows the tag, the id and the two-byte name "S".
constexpr size_t kFlagsAt = 1 + 4 + 4;

TEST_F(StackFieldsTest, OldVersionsClearAndSetTheLegacyBits) {
    KvStack *stack = Fresh();
    Bytes bytes = SaveRecord(stack, 2400);
    // The flags word is stored high byte first. Here extra is 0x08000100, so bit 27 becomes 0x08
    // in the first byte and bit 8 becomes 0x01 in the third; bit 6 lies in the fourth byte, where
    // it is cleared.
    uint32_t extra = 1u << 8 | 1u << 27;
    bytes[kFlagsAt] |= uint8_t(extra >> 24);
    bytes[kFlagsAt + 2] |= uint8_t(extra >> 8);
    bytes[kFlagsAt + 3] &= uint8_t(~0x40);
    // The same bytes are read under two version numbers, so any difference comes from the loader.
    // At 2200 bits 8 and 27 are set in the record yet read as 0. At 2500 bit 27 comes through, and
    // bit 6 reads as 1 although the record has it cleared.
    KvStack *old = LoadRecord(bytes, 2200);
    EXPECT_EQ(old->getFlags() & (1u << 5 | 1u << 6 | 1u << 8 | 1u << 27), 0u);
    KvStack *newer = LoadRecord(bytes, 2500);
    EXPECT_TRUE(newer->getFlag(1u << 6));
    EXPECT_TRUE(newer->getFlag(1u << 27));
}

// Only the exact pair is special: 1280 by 1024 comes back as 65535 by 65535, while 1280 by 1023
// keeps both numbers. A check on the width alone would fail the second row.
TEST_F(StackFieldsTest, MaximumOf1280By1024MeansNone) {
    struct Case {
        uint16_t height;
        uint16_t readWidth;
        uint16_t readHeight;
    } cases[] = {{1024, 65535, 65535}, {1023, 1280, 1023}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.height);
        KvStack *stack = Fresh();
        stack->setMaxWidth(1280);
        stack->setMaxHeight(row.height);
        KvStack *read = LoadRecord(SaveRecord(stack, 7000), 7000);
        EXPECT_EQ(read->getMaxWidth(), row.readWidth);
        EXPECT_EQ(read->getMaxHeight(), row.readHeight);
    }
}

// Both rows contain 0x20 and both stacks are given shape 77, so the other decoration bits decide.
// With 0x23F the id survives the round trip; with 0x8020 it is lost and reads as 0, though the
// decorations themselves return unchanged.
TEST_F(StackFieldsTest, ShapedWindowIdOnlyWithNamedDecorations) {
    struct Case {
        uint16_t decorations;
        uint32_t readShape;
    } cases[] = {{0x21F | 0x20, 77}, {0x8000 | 0x20, 0}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.decorations);
        KvStack *stack = Fresh();
        stack->setDecorationsValue(row.decorations, true);
        stack->setWindowShapeId(77);
        KvStack *read = LoadRecord(SaveRecord(stack, 7000), 7000);
        EXPECT_EQ(read->getDecorations(), row.decorations);
        EXPECT_EQ(read->getWindowShape(), row.readShape);
    }
}

// While a stack is fullscreen its current rectangle is the screen's, here 1920 by 1080. The record
// gets restoreRect instead, so the stack reopens at 50,60 with its ordinary size.
TEST_F(StackFieldsTest, FullscreenSavesTheRestoreRectangle) {
    KvStack *stack = Fresh();
    stack->applyRect(KvRectangle{0, 0, 1920, 1080});
    stack->getView().fullscreen = true;
    stack->getView().restoreRect = KvRectangle{50, 60, 300, 200};
    KvStack *read = LoadRecord(SaveRecord(stack, 7000), 7000);
    EXPECT_EQ(read->getStoredRect().x, 50);
    EXPECT_EQ(read->getStoredRect().height, 200);
    EXPECT_EQ(stack->getStoredRect().width, 1920) << "the stack itself keeps its rectangle";
}

TEST_F(StackFieldsTest, StackWithoutCardsMakesOneWhenAsked) {
    KvStack *stack = Fresh();
    KvStack *read = LoadRecord(SaveRecord(stack, 7000), 7000);
    EXPECT_EQ(read->getCards(), nullptr);
    // Loading leaves a cardless stack without cards; it is this getCard call that creates one.
    // Tests elsewhere count on the same behaviour when they put a control on the card of a new
    // stack.
    EXPECT_NE(read->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard), nullptr);
}

// A property set by a script is written even though no file gave it.
TEST_F(StackFieldsTest, ListsSetInMemoryAreWritten) {
    KvStack *stack = Fresh();
    KvAutoString files(MakeString("A,a.kv\nB,\nC,c.kv"));
    stack->setStackFiles(files);
    KvStack *read = LoadRecord(SaveRecord(stack, 7000), 7000);
    EXPECT_EQ(TextOf(read->getStackFiles()), "A,a.kv\nC,c.kv") << "a line without a path is dropped";
    // Nothing in the test raises bit 31 by hand, so it has to come from setting the list or from
    // saving and loading it.
    EXPECT_TRUE(read->getFlag(1u << 31));
}

} // namespace
