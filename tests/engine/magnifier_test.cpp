// The magnifier and the colour palette: their records in every version and
// cut ones, the palette's grid by display depth, its pick and its marked
// cell, and a magnifier with nothing to magnify.
// Pictures go to HALVEX_TEST_PNG_DIR when it names a folder.
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/objects/controls/magnifier.h"
#include "engine/objects/model/object_colours.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/generated_stack_files.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

class PaintingRecordTest : public GeneratedStackFilesTest {};

// Loading and saving again must reproduce the file exactly, so a field that is dropped, reordered
// or given another default shows up as a difference in bytes.
TEST_F(PaintingRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("painting_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        std::vector<KvControl *> controls;
        // Returning true keeps the walk going, so the vector holds the controls in stack order:
        // the magnifier first, then the palette.
        KvDLListEach(stack->getControls(), [&](KvControl *control) {
            controls.push_back(control);
            return true;
        });
        ASSERT_EQ(controls.size(), 3u);
        EXPECT_NE(dynamic_cast<KvMagnifier *>(controls[0]), nullptr);
        EXPECT_STREQ(controls[1]->getTypeString(), "colorPalette");
        EXPECT_EQ(controls[1]->getRect().width, 160);
        // The 8100 stack is written out as 7000 and so is compared with the 7000 file, while the
        // other versions are compared with the file they came from.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion), ReadFile(Path("painting_" + std::to_string(saveVersion) + ".kvb")));
    }
}

TEST_F(PaintingRecordTest, CutRecordsFailAsCorrupted) {
    // The length is given because the bytes include a zero, at which a string built from the bare
    // literal would end.
    ExpectCutRecordsFail("painting_", 4, "painting_7000.kvb", std::string("\x10\x00\x00\x03\xf2", 5));
}

// Reports whatever depth the test asks for, so the palette's grid can be checked without a real
// display.
class DepthScreen : public KvScreen {
public:
    explicit DepthScreen(uint16_t depth) : KvScreen(TestClock), m_depth(depth) {}
    uint16_t getDepth() override { return m_depth; }

private:
    uint16_t m_depth;
};

class PaletteTest : public ControlEditFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void useDepth(uint16_t depth) {
        // The global screen is replaced, so a pointer to the old one is dead after this call.
        // Tests call it before they place a palette, because the grid depends on the depth.
        delete g_screen;
        g_screen = new DepthScreen(depth);
    }
    // Builds a control the way a card would hold it: named and numbered first, then listed in both
    // the stack and the card, given its rectangle and owner, and opened last, when all of that is
    // in place. The name "P" is what the log entries begin with.
    template <typename T> T *placed(const KvRectangle &rect) {
        T *control = new T();
        control->setNameFromCString("P");
        control->setId(stack->newObjectId());
        stack->appendControl(control);
        card->appendControl(control);
        control->applyRect(rect);
        control->setOwner(card);
        control->open();
        return control;
    }
    // The control is drawn into a fresh context whose origin is the card's origin, so grid
    // positions are card coordinates and not relative to the control. Width and height must fit in
    // 16 bits.
    static PixelGrid Draw(KvControl *control, uint32_t w, uint32_t h, const std::string &name) {
        KvGraphicsContext context(w, h, true);
        control->draw(&context, KvRectangle{0, 0, uint16_t(w), uint16_t(h)}, false, false);
        KvGContextRef g = context.getGContext();
        PixelGrid grid = PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)),
                                            KvGContextGetWidth(g), KvGContextGetHeight(g), KvGContextGetWidth(g) * 4,
                                            false);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(grid, PixelTestPNGPath(name));
        return grid;
    }
    // Presses and releases at the point under the browse tool.
    static void Click(KvColorPalette *palette, int16_t x, int16_t y) {
        // The position has to be set first, because mouseDown and mouseUp receive only the button
        // and the pick uses the last known mouse position.
        palette->setLastMouse(x, y);
        palette->mouseDown(1);
        palette->mouseUp(1, false);
    }
};

// Entries run along the rows from the top left, so the bottom right cell shows entry rows *
// columns - 1. At depth 1 there are two cells, each 32 wide, and entry 1 begins at x 32; at depth
// 6 the last entry is 63. Depths 16 and 32 share the grid of 256.
TEST_F(PaletteTest, TheGridFollowsTheDepthAndEachCellShowsItsEntry) {
    struct Case {
        uint16_t depth;
        uint32_t rows, columns;
    } cases[] = {{1, 1, 2}, {2, 2, 2}, {4, 4, 4}, {6, 8, 8}, {32, 16, 16}, {16, 16, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        useDepth(c.depth);
        uint32_t rows = 0, columns = 0;
        KvColorPalette::GridForDepth(c.depth, rows, columns);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(columns, c.columns);
        // 64 x 64 inside, no border: every cell is 64 / columns wide.
        KvColorPalette *palette = placed<KvColorPalette>({0, 0, 64, 64});
        palette->changeFlags(0, kKvObjectFlagShowBorder);
        palette->setBorderWidth(0);
        PixelGrid grid = Draw(palette, 64, 64, "palette_depth_" + std::to_string(c.depth));
        uint32_t last = c.rows * c.columns - 1;
        EXPECT_EQ(grid.at(0, 0), KvColorPalette::PackedEntry(0));
        EXPECT_EQ(grid.at(63, 63), KvColorPalette::PackedEntry(last));
        if (c.columns > 1) {
            EXPECT_EQ(grid.at(64 / c.columns, 0), KvColorPalette::PackedEntry(1));
        }
    }
}

TEST_F(PaletteTest, APickTakesTheCellUnderTheMouseAndIsMarked) {
    useDepth(32);
    KvColorPalette *palette = placed<KvColorPalette>({10, 10, 160, 160});
    // Clicks are in card coordinates. The palette spans 10 to 169 both ways, so (169, 169) is its
    // last point and falls in the last of 256 cells. Sixteen columns over 160 make cells about 10
    // wide, so x 25, which is 15 in, lands in the second.
    Click(palette, 169, 169);
    EXPECT_EQ(palette->selectedColor, KvColorPalette::PackedEntry(255));
    Click(palette, 10, 10);
    EXPECT_EQ(palette->selectedColor, KvColorPalette::PackedEntry(0));
    Click(palette, 25, 10);
    EXPECT_EQ(palette->selectedColor, KvColorPalette::PackedEntry(1));
    EXPECT_EQ(TestLog(), (std::vector<std::string>{"P mouseDown(1)", "P mouseUp(1)", "P mouseDown(1)", "P mouseUp(1)",
                                                   "P mouseDown(1)", "P mouseUp(1)"}));
    // The picked cell carries a sunken ring; a copy picks nothing yet.
    PixelGrid marked = Draw(palette, 180, 180, "palette_marked");
    // The copy has the same rectangle but not the selected colour, so it can be drawn as the
    // unmarked counterpart of the same palette.
    KvColorPalette copy(*palette);
    EXPECT_EQ(copy.selectedColor, 0u);
    PixelGrid unmarked = Draw(&copy, 180, 180, "palette_copy");
    // (21, 12) lies just inside the top left corner of the second cell, where the ring of the
    // picked cell covers the entry's colour.
    EXPECT_NE(marked.at(21, 12), unmarked.at(21, 12));
    EXPECT_EQ(unmarked.at(21, 12), KvColorPalette::PackedEntry(1));
}

TEST_F(PaletteTest, APaletteWithNoWidthOrHeightPicksNothing) {
    useDepth(32);
    // One side is zero at a time, since the column comes from the width and the row from the
    // height, and either one alone leaves no cell to pick. The selected colour keeps its initial
    // 0.
    for (KvRectangle rect : {KvRectangle{10, 10, 0, 50}, KvRectangle{10, 10, 50, 0}}) {
        KvColorPalette *palette = placed<KvColorPalette>(rect);
        Click(palette, 10, 10);
        EXPECT_EQ(palette->selectedColor, 0u);
    }
    // Outside the rectangle nothing is picked either.
    KvColorPalette *palette = placed<KvColorPalette>({10, 10, 50, 50});
    Click(palette, 200, 200);
    EXPECT_EQ(palette->selectedColor, 0u);
}

TEST_F(PaletteTest, AMagnifierWithNothingToMagnifyDrawsNothingAndDeclinesTheMouse) {
    KvMagnifier *magnifier = placed<KvMagnifier>({0, 0, 30, 30});
    // Opening the control, which placed does last, is what makes it the current magnifier; closing
    // it empties the handle again.
    EXPECT_EQ(KvObjectHandleGet(g_magnifier), magnifier);
    PixelGrid grid = Draw(magnifier, 30, 30, "magnifier");
    for (uint32_t pixel : grid.pixels)
        ASSERT_EQ(pixel, 0u);
    // Each handler returns false and nothing is logged, so the events are left for others to
    // handle and no script message is sent.
    EXPECT_FALSE(magnifier->mouseMove(5, 5));
    EXPECT_FALSE(magnifier->mouseDown(1));
    EXPECT_FALSE(magnifier->mouseUp(1, false));
    EXPECT_FALSE(magnifier->takeFocusNext());
    EXPECT_TRUE(TestLog().empty());
    magnifier->close();
    EXPECT_EQ(KvObjectHandleGet(g_magnifier), nullptr);
}

} // namespace
