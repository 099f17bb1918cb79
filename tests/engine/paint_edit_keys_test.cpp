// The stack's edit keys on the image being painted (delete, backspace,
// copy, cut, paste, undo and the Control letters outside look-and-feel 2),
// the paste of a clipboard picture into that image, and the dropper's pick
// of a screen colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/clipboard.h"
#include "engine/core/dispatcher.h"
#include "engine/objects/stacks/stack_edit_keys.h"
#include "tests/support/paint_test_support.h"

namespace {

// Special keys travel in the same uint32_t argument of KvStackDoEditKey as plain characters, so
// the tests pass 'c' or 'V' wherever one of these codes could stand.
enum : uint32_t {
    kBackspace = 0xFF08,
    kInsert = 0xFF63,
    kDelete = 0xFFFF,
    kCopyKey = 0x1004FF02,
    kCutKey = 0x1004FF03,
    kPasteKey = 0x1004FF04,
    kUndoKey = 0x1004FF65,
};

// Each test drives KvStackDoEditKey through key() and then looks at the pixels, the clipboard or
// the selection it left behind.
class PaintEditKeysTest : public PaintFixture {
protected:
    // Control letters are edit keys outside look-and-feel 2, the default.
    void SetUp() override {
        // The base SetUp runs first, so the look-and-feel set after it is the one the test starts
        // with.
        PaintFixture::SetUp();
        g_lookAndFeel = 0;
    }
    // A white 40 x 40 picture with a red block at 10,10 - 19,19, selected.
    KvImage *selectedBlock() {
        // The tool is set before the drag because the drag acts through the current tool. Both end
        // pixels belong to the selection, so dragging from 10 to 19 selects ten columns and ten
        // rows, exactly the red block.
        g_currentTool = kKvToolSelect;
        KvImage *image = makeImage(KvRectangle{0, 0, 40, 40}, [](uint32_t x, uint32_t y) {
            return x >= 10 && x < 20 && y >= 10 && y < 20 ? kPaintRed : kPaintWhite;
        });
        drag(image, {{10, 10}, {19, 19}});
        return image;
    }
    // The modifiers are not an argument of KvStackDoEditKey; they reach it through
    // g_lastModifiers. As the tables below name them, 1 is shift, 2 control and 4 option. They go
    // back to 0 afterwards so that a later drag or press does not run with a key still held.
    bool key(uint32_t code, uint16_t modifiers = 0) {
        g_lastModifiers = modifiers;
        bool taken = KvStackDoEditKey(stack, code);
        g_lastModifiers = 0;
        return taken;
    }
    // Gives the clipboard's picture as bytes, or an empty string when the lock fails, there is no
    // image or the fetch fails. The bytes are copied before the data is released, and a successful
    // lock is matched by the unlock on every path.
    static std::string ClipboardImage() {
        std::string bytes;
        if (!g_clipboard->lock())
            return bytes;
        KvDataRef data = nullptr;
        if (g_clipboard->containsImage() && g_clipboard->fetchImage(data))
            bytes.assign(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data));
        KvValueRelease(data);
        g_clipboard->unlock();
        return bytes;
    }
};

TEST_F(PaintEditKeysTest, WhichKeysAreEditKeys) {
    // No image is made in this test, so a key counts as taken because it is an edit key, even with
    // nothing to edit. Letters count in either case, and control-x under look 3 shows that look 2
    // is the exception rather than the start of a range.
    const struct {
        const char *name;
        uint32_t code;
        uint16_t modifiers;
        uint32_t lookAndFeel;
        bool taken;
    } cases[] = {
        {"backspace", kBackspace, 0, 0, true},       {"option-backspace", kBackspace, 4, 0, true},
        {"delete", kDelete, 0, 0, true},             {"shift-delete", kDelete, 1, 0, true},
        {"insert", kInsert, 0, 0, true},             {"shift-insert", kInsert, 1, 0, true},
        {"the copy key", kCopyKey, 0, 0, true},      {"the cut key", kCutKey, 0, 0, true},
        {"the paste key", kPasteKey, 0, 0, true},    {"the undo key", kUndoKey, 0, 0, true},
        {"control-c", 'c', 2, 0, true},              {"control-V", 'V', 2, 0, true},
        {"control-x", 'x', 2, 3, true},              {"control-Z", 'Z', 2, 0, true},
        {"control-c in look 2", 'c', 2, 2, false},   {"control-z in look 2", 'z', 2, 2, false},
        {"c alone", 'c', 0, 0, false},               {"option-c", 'c', 4, 0, false},
        {"control-a", 'a', 2, 0, false},             {"return", 0xFF0D, 0, 0, false},
    };
    for (const auto &c : cases) {
        g_lookAndFeel = c.lookAndFeel;
        EXPECT_EQ(key(c.code, c.modifiers), c.taken) << c.name;
    }
}

TEST_F(PaintEditKeysTest, DeleteKeysClearThePaintSelectionAndUndoGivesItBack) {
    // The first pair spells out its type so that the bare braces after it can convert to the same
    // one.
    for (auto [code, modifiers] : {std::pair<uint32_t, uint16_t>{kBackspace, 0}, {kDelete, 0}}) {
        SCOPED_TRACE(code);
        KvImage *image = selectedBlock();
        EXPECT_TRUE(key(code, modifiers));
        // Cleared pixels become 0, which is fully transparent, not white. The pixel at 25,25 lies
        // outside the selection and must keep its colour.
        EXPECT_EQ(At(image, 12, 12), 0u);
        EXPECT_EQ(At(image, 25, 25), kPaintWhite);
        // Option-delete and option-backspace are undo.
        EXPECT_TRUE(key(code, 4));
        EXPECT_EQ(At(image, 12, 12), kPaintRed);
        discard(image);
    }
}

TEST_F(PaintEditKeysTest, CopyAndCutKeysPutThePaintSelectionOnTheClipboard) {
    const struct {
        const char *name;
        uint32_t code;
        uint16_t modifiers;
        // copies expects a PNG on the clipboard afterwards; clears expects the selected pixels
        // gone from the image. A cut sets both.
        bool copies, clears;
    } cases[] = {
        {"the copy key", kCopyKey, 0, true, false}, {"control-c", 'c', 2, true, false},
        {"control-insert", kInsert, 2, true, false}, {"the cut key", kCutKey, 0, true, true},
        {"control-x", 'x', 2, true, true},           {"shift-delete", kDelete, 1, true, true},
        // Insert alone copies objects only.
        {"insert", kInsert, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the PNG left by the row before would still be there, and a key that copies
        // nothing, such as insert alone, would seem to have copied.
        g_clipboard->clear();
        KvImage *image = selectedBlock();
        EXPECT_TRUE(key(c.code, c.modifiers));
        std::string png = ClipboardImage();
        // A PNG begins with an eight-byte signature whose bytes 1 to 3 spell the format's name.
        // The size test comes first because compare() throws when its start lies past the end of
        // the string, as it would for an empty clipboard.
        EXPECT_EQ(png.size() > 8 && png.compare(1, 3, "PNG") == 0, c.copies);
        EXPECT_EQ(At(image, 12, 12), c.clears ? 0u : kPaintRed);
        discard(image);
    }
}

TEST_F(PaintEditKeysTest, PasteKeysPutAClipboardPictureIntoTheImageBeingPainted) {
    KvDispatcher dispatcher;
    g_dispatcher = &dispatcher;
    for (auto [code, modifiers] : {std::pair<uint32_t, uint16_t>{kPasteKey, 0}, {'v', 2}, {kInsert, 1}}) {
        SCOPED_TRACE(code);
        // The red block copied, then pasted: it floats in the middle of the
        // selection it replaces.
        KvImage *image = selectedBlock();
        ASSERT_TRUE(key(kCopyKey));
        KvEditableImageRep *rep = KvImageEditableRep(image);
        // Puts the first selection down, so the block is back in the picture and the next drag
        // marks a new area instead of moving the old one.
        rep->endSelection();
        g_currentTool = kKvToolSelect;
        // This selection is 20 pixels wide and the copied block 10, so centring puts the paste at
        // 20 + (20 - 10) / 2 = 25, covering 25 to 34.
        drag(image, {{20, 20}, {39, 39}});
        ASSERT_TRUE(key(code, modifiers));
        EXPECT_TRUE(rep->hasSelection());
        EXPECT_EQ(rep->getSelection().x, 25);
        EXPECT_EQ(rep->getSelection().width, 10);
        // The paste is still floating; ending the selection writes it into the picture, where the
        // pixels can be read.
        image->endSelection();
        EXPECT_EQ(At(image, 25, 25), kPaintRed);
        EXPECT_EQ(At(image, 34, 34), kPaintRed);
        // 35,35 was inside the selection of 20 to 39 but lies outside the pasted block. It stays
        // white, so the paste does not clear the rest of the area.
        EXPECT_EQ(At(image, 35, 35), kPaintWhite);
        discard(image);
    }
    g_dispatcher = nullptr;
}

// A device whose screen is one colour.
class ColourScreen : public PointsScreen {
public:
    // Records the requested area and returns a bitmap of that size, which the caller takes over.
    // Only the first pixel is written, so a pick has to read that one to see the colour.
    KvImageBitmap *snapshot(const KvRectangle &area, KvWindowId, const KvPoint *) override {
        asked = area;
        KvImageBitmap *bitmap = nullptr;
        if (!KvImageBitmapCreate(area.width, area.height, bitmap))
            return nullptr;
        bitmap->data[0] = 0xFF102030;
        return bitmap;
    }
    // The area of the latest snapshot, from which the test tells where on the screen a pick
    // looked.
    KvRectangle asked{0, 0, 0, 0};
};

TEST_F(PaintEditKeysTest, TheDropperPicksTheScreenColour) {
    g_currentTool = kKvPaintDropper;
    g_mousePosition = KvPoint{7, 9};
    // Without a snapshot the colour is black.
    card->mouseDown(1);
    card->mouseUp(1, false);
    EXPECT_EQ(g_penColor.red, 0);
    EXPECT_EQ(g_penColor.blue, 0);
    // The message proves that the press picked a colour, which a black pen alone would not show if
    // it had been black before.
    EXPECT_NE(std::find(TestLog().begin(), TestLog().end(), "colorChanged"), TestLog().end());

    auto *colours = new ColourScreen();
    delete g_screen;
    // The old screen is gone, so the global and the fixture's own pointer both have to move to the
    // new one.
    g_screen = screen = colours;
    // The mouse position is relative to the stack, while the snapshot is taken in screen
    // coordinates: 7 + 100 = 107 and 9 + 200 = 209.
    stack->setRect(KvRectangle{100, 200, 300, 300});
    KvColor brush = g_brushColor;
    card->mouseDown(1);
    card->mouseUp(1, false);
    EXPECT_EQ(colours->asked.x, 107);
    EXPECT_EQ(colours->asked.y, 209);
    // Each 8-bit channel of 0xFF102030 widens to 16 bits by repeating its byte, so red 0x10
    // becomes 0x1010.
    EXPECT_EQ(g_penColor.red, 0x1010);
    EXPECT_EQ(g_penColor.green, 0x2020);
    EXPECT_EQ(g_penColor.blue, 0x3030);
    // Without control only the pen takes the colour; the brush must be as it was saved before the
    // press.
    EXPECT_EQ(g_brushColor.red, brush.red);
    EXPECT_EQ(g_brushColor.blue, brush.blue);
    // Control picks the brush colour.
    g_brushColor = KvColor{65535, 65535, 65535};
    g_lastModifiers = 2;
    KvColor picked{1, 1, 1};
    // A direct pick writes only to the colour passed in: the brush stays white although control is
    // held. With nullptr as its first argument the point is not shifted by the stack's position,
    // so the area asked for starts at 3.
    g_screen->pickColorAt(nullptr, 3, 4, &picked);
    EXPECT_EQ(picked.red, 0x1010);
    EXPECT_EQ(colours->asked.x, 3);
    EXPECT_EQ(g_brushColor.red, 65535);
    card->mouseDown(1);
    card->mouseUp(1, false);
    g_lastModifiers = 0;
    EXPECT_EQ(g_brushColor.red, 0x1010);
    EXPECT_EQ(g_brushColor.blue, 0x3030);
}

} // namespace
