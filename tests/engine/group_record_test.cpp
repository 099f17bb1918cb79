// Group records in stack files written by the fixture generator: nested
// groups load in every format with their labels, margins, bounding
// rectangles, clipping and background flags, save back byte for byte,
// store scrolled children at their unscrolled places, and damaged or
// too deeply nested files fail as corrupted.
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/stack_file_format.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_services.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/generated_stack_files.h"
#include "tests/support/script_object_support.h"

namespace {

// Adds one shortcut to the base fixture. The tests walk the fixture file's group tree by hand:
// down with Child, sideways with Next().
class GroupRecordTest : public GeneratedStackFilesTest {
protected:
    // Takes only the first child, so siblings are reached through Next(). The group is
    // dereferenced without a check, so a caller that goes down several levels relies on each level
    // being there.
    static KvGroup *Child(KvGroup *group) { return KvAsGroup(group->getChildren()); }
};

TEST_F(GroupRecordTest, NestedGroupsLoadInEveryFormat) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        std::string error;
        KvStack *stack = Load("groups_" + std::to_string(version) + ".kvb", &error);
        // An ASSERT leaves the whole test, not just this round, so after a failed load the
        // remaining versions are not tried. The trace above names the version that failed.
        ASSERT_NE(stack, nullptr) << error;

        // The expected tree is Back > Frame > Inner > Leaf, with Plain as Back's next sibling in
        // the stack's own list of controls.
        KvGroup *background = KvAsGroup(stack->getControls());
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(Name(background), "Back");
        EXPECT_EQ(background->getOwner(), stack);
        EXPECT_TRUE(background->isBackground());
        EXPECT_TRUE(background->isShared());
        EXPECT_EQ(TextOf(background->getLabel()), "Options");
        // The four margins differ from each other (2, 3, 4, 5), so two fields read in the wrong
        // order would show up here.
        EXPECT_EQ(background->getLeftMargin(), 2);
        EXPECT_EQ(background->getRightMargin(), 3);
        EXPECT_EQ(background->getTopMargin(), 4);
        EXPECT_EQ(background->getBottomMargin(), 5);

        KvGroup *frame = Child(background);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Name(frame), "Frame");
        EXPECT_EQ(frame->getOwner(), background);
        EXPECT_FALSE(frame->isBackground());
        // Clipping travels in the extension block, which 2400 files lack.
        EXPECT_EQ((frame->getGroupFlags() & kKvGroupClipsToRect) != 0, version >= 2700);
        EXPECT_TRUE(frame->getFlag(kKvGroupFlagBoundingRect));
        KvRectangle bounds = frame->getContentBounds();
        EXPECT_EQ(bounds.y, 60);
        EXPECT_EQ(bounds.height, 300);

        KvGroup *inner = Child(frame);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(Name(inner), "Inner");
        EXPECT_TRUE(inner->getFlag(kKvGroupFlagShowName));
        KvGroup *leaf = Child(inner);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(Name(leaf), "Leaf");
        EXPECT_EQ(leaf->getRect().y, 150);

        KvGroup *plain = KvAsGroup(static_cast<KvControl *>(background->Next()));
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(Name(plain), "Plain");
        EXPECT_TRUE(plain->getFlag(kKvObjectFlagOpaque));
        // Standing in the stack's control list does not put a group on a card. The card must hold
        // the group's id as well.
        EXPECT_TRUE(stack->getCards()->hasObjectId(plain->getId()));
    }
}

TEST_F(GroupRecordTest, EachFormatSavesBackByteForByte) {
    // 8100 is loaded in the test above but is not part of this comparison.
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u}) {
        SCOPED_TRACE(version);
        std::string name = "groups_" + std::to_string(version) + ".kvb";
        KvStack *stack = Load(name);
        ASSERT_NE(stack, nullptr);
        // The whole file is compared, so the stack's and the cards' own fields have to survive the
        // round trip too, not only the group records.
        EXPECT_EQ(Save(stack, version), ReadFile(Path(name)));
    }
}

// Children of scrolled groups are stored where they would be unscrolled,
// nested groups adding their own scroll.
TEST_F(GroupRecordTest, ScrolledChildrenSaveAtTheirUnscrolledPlaces) {
    KvStack *stack = Load("groups_7000.kvb");
    ASSERT_NE(stack, nullptr);
    KvGroup *frame = Child(KvAsGroup(stack->getControls()));
    KvGroup *inner = Child(frame);
    KvGroup *leaf = Child(inner);
    ASSERT_NE(leaf, nullptr);
    frame->open();
    ASSERT_TRUE(frame->scrollVertically(40, false));
    EXPECT_EQ(frame->getScrollY(), 40);
    // Leaf loads at y 150. Scrolling Frame by 40 puts it at 110, and scrolling Inner by another 10
    // puts it at 100.
    EXPECT_EQ(leaf->getRect().y, 110);
    ASSERT_TRUE(inner->scrollVertically(10, false));
    EXPECT_EQ(leaf->getRect().y, 100);
    // Saved while both scrolls are still in force: the writer has to add 10 and 40 back to reach
    // the stored 150, or the bytes differ.
    EXPECT_EQ(Save(stack, 7000), ReadFile(Path("groups_7000.kvb")));
    frame->close();
}

TEST_F(GroupRecordTest, LoadingMendsOlderRecords) {
    for (const char *name : {"group_changes_2400.kvb", "group_changes_7000.kvb", "group_changes_release_1.kvb"}) {
        SCOPED_TRACE(name);
        std::string error;
        KvStack *stack = Load(name, &error);
        ASSERT_NE(stack, nullptr) << error;
        KvGroup *margins = KvAsGroup(stack->getControls());
        ASSERT_NE(margins, nullptr);
        EXPECT_FALSE(margins->getFlag(kKvGroupFlagMargins)) << "default margins are not stored again";
        // 4 is also the margin of a newly made group, so the value must hold although the flag for
        // stored margins is clear.
        EXPECT_EQ(margins->getLeftMargin(), 4);
        KvGroup *unshared = KvAsGroup(static_cast<KvControl *>(margins->Next()));
        ASSERT_NE(unshared, nullptr);
        EXPECT_TRUE(unshared->isBackground());
        EXPECT_TRUE(unshared->isShared()) << "older files mark every background shared";
        // Only the outer group may stay a background. One that lies inside another group comes out
        // neither background nor shared.
        KvGroup *nested = Child(unshared);
        ASSERT_NE(nested, nullptr);
        EXPECT_FALSE(nested->isBackground());
        EXPECT_FALSE(nested->isShared());
        KvGroup *filled = KvAsGroup(static_cast<KvControl *>(unshared->Next()));
        ASSERT_NE(filled, nullptr);
        // Converted to std::string because comparing two char pointers would compare addresses,
        // not text.
        bool firstRelease = std::string(name) == "group_changes_release_1.kvb";
        // The same group is expected opaque and bordered from the two later files, but with both
        // flags off from the first release's file.
        EXPECT_EQ(filled->getFlag(kKvObjectFlagOpaque), !firstRelease);
        EXPECT_EQ(filled->getFlag(kKvObjectFlagShowBorder), !firstRelease);
    }
}

TEST_F(GroupRecordTest, TheFirstReleaseShellHeaderLoads) {
    std::string error;
    KvStack *stack = Load("groups_release_1.kvb", &error);
    ASSERT_NE(stack, nullptr) << error;
    KvGroup *background = KvAsGroup(stack->getControls());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(TextOf(background->getLabel()), "Options");
    ASSERT_NE(Child(Child(Child(background))), nullptr);
    // Saved in a current format its groups are those of that format's file
    // (the stack's own fields of the first release differ).
    const std::string firstGroup("\x05\x00\x00\x03\xEB", 5);
    std::string saved = Save(stack, 2400);
    std::string expected = ReadFile(Path("groups_2400.kvb"));
    // Checked before substr is called, which throws when it is handed npos as a start.
    ASSERT_NE(saved.find(firstGroup), std::string::npos);
    // Both texts are compared from the first group to the end of the file; whatever stands before
    // it is left out.
    EXPECT_EQ(saved.substr(saved.find(firstGroup)), expected.substr(expected.find(firstGroup)));
}

TEST_F(GroupRecordTest, DamagedAndDeepFilesFailAsCorrupted) {
    for (const char *name : {"groups_cut_before_end.kvb", "groups_deep.kvb", "groups_scrollbar_child.kvb"}) {
        SCOPED_TRACE(name);
        std::string error;
        // EXPECT rather than ASSERT, so one file that loads by mistake does not keep the others
        // from being tried.
        EXPECT_EQ(Load(name, &error), nullptr);
        EXPECT_EQ(error, kKvStackErrorCorrupted);
    }
}

// Every prefix of a file with nested groups is a damaged file.
TEST_F(GroupRecordTest, EveryTruncationFailsCleanly) {
    std::string whole = ReadFile(Path("groups_2700.kvb"));
    // Stops one byte short of the full size, because the complete file is valid and would load.
    // Length 0 covers the empty file.
    for (size_t length = 0; length < whole.size(); length++) {
        std::string bytes = whole.substr(0, length);
        // The handle reads from bytes, which stays alive until after the handle is closed below.
        KvIoHandle *handle = KvIoHandleCreateForReading(bytes.data(), bytes.size());
        KvObject *stack = nullptr;
        const char *error = "";
        KvStackFileReadResult result = KvStackFileReadBinary(handle, nullptr, nullptr, stack, error);
        KvIoHandleClose(handle);
        // Any result except a loaded stack will do, since cuts at different places may fail in
        // different ways. The stack pointer must still be null, so no half-read stack reaches the
        // caller.
        EXPECT_NE(result, kKvStackFileReadStack) << length;
        EXPECT_EQ(stack, nullptr);
    }
}

} // namespace
