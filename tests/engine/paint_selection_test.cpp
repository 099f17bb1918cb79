// The paint selection under the select tool: a drag held at the picture's
// edge keeps the pointer's grip on it, Control-drags leave copies, a
// floating selection turned and undone, the outline's "internal" timer on
// the stand-in clock, and "undoChanged" handlers that replace the picture,
// delete the image or switch the tool while a press records its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/objects/model/object_handle.h"
#include "tests/support/paint_test_support.h"

namespace {

// A white 60 x 40 picture at 0,0 with a red block from 10,10 to 19,19.
class PaintSelectionTest : public PaintFixture {
protected:
    KvImage *blockImage() {
        return makeImage(KvRectangle{0, 0, 60, 40}, [](uint32_t x, uint32_t y) {
            return x >= 10 && x < 20 && y >= 10 && y < 20 ? kPaintRed : kPaintWhite;
        });
    }
    KvImage *selectedBlock() {
        g_currentTool = kKvToolSelect;
        KvImage *image = blockImage();
        drag(image, {{10, 10}, {19, 19}});
        return image;
    }
    static KvRectangle Selection(KvImage *image) { return KvImageEditableRep(image)->getSelection(); }
};

TEST_F(PaintSelectionTest, ADragHeldAtTheEdgeKeepsThePointersGrip) {
    KvImage *image = selectedBlock();
    EXPECT_EQ(Selection(image).x, 10);
    EXPECT_EQ(Selection(image).width, 10);
    // Gripped 5 pixels from its left edge.
    press(image, 15, 15);
    const struct {
        int16_t pointer;
        int16_t left;
    } steps[] = {{80, 50}, {70, 50}, {56, 50}, {55, 50}, {52, 47}, {20, 15}, {-30, 0}, {4, 0}, {6, 1}, {8, 3}};
    for (const auto &step : steps) {
        image->mouseMove(step.pointer, 15);
        EXPECT_EQ(Selection(image).x, step.left) << "pointer at " << step.pointer;
        EXPECT_EQ(Selection(image).width, 10);
    }
    release(image);
    image->endSelection();
    EXPECT_EQ(At(image, 3, 10), kPaintRed);
    EXPECT_EQ(At(image, 12, 10), kPaintRed);
    // Where the pixels were lifted from is left transparent.
    EXPECT_EQ(At(image, 13, 10), 0u);
    EXPECT_EQ(At(image, 2, 10), kPaintWhite);
}

TEST_F(PaintSelectionTest, ControlDragsLeaveCopies) {
    const struct {
        const char *name;
        std::vector<uint16_t> modifiers;
        std::vector<int16_t> redColumns, clearedColumns;
    } cases[] = {
        {"a plain move lifts the pixels", {0}, {35}, {10, 15}},
        {"a control-drag leaves them", {2}, {10, 35}, {}},
        {"a floating selection control-dragged is put down first", {0, 2}, {35, 55}, {10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KvImage *image = selectedBlock();
        int16_t from = 15;
        for (uint16_t modifiers : c.modifiers) {
            g_lastModifiers = modifiers;
            drag(image, {{from, 15}, {int16_t(from + 20), 15}});
            from = int16_t(from + 20);
        }
        g_lastModifiers = 0;
        image->endSelection();
        for (int16_t x : c.redColumns)
            EXPECT_EQ(At(image, x, 15), kPaintRed) << x;
        for (int16_t x : c.clearedColumns)
            EXPECT_EQ(At(image, x, 15), 0u) << x;
        EXPECT_EQ(At(image, 25, 15), kPaintWhite);
        discard(image);
    }
}

TEST_F(PaintSelectionTest, AFloatingSelectionTurnsAboutItsCentreAndUndoGivesThePressBack) {
    g_currentTool = kKvToolSelect;
    KvImage *image = blockImage();
    // 20 x 5: red on its left half, white on its right.
    drag(image, {{10, 10}, {29, 14}});
    ASSERT_TRUE(image->rotateSelection(90));
    const KvRectangle turned = Selection(image);
    EXPECT_EQ(turned.x, 17);
    EXPECT_EQ(turned.y, 3);
    EXPECT_EQ(turned.width, 5);
    EXPECT_EQ(turned.height, 20);
    image->endSelection();
    // Lifted from where it was, put down turned: red above white or below.
    EXPECT_EQ(At(image, 12, 12), 0u);
    EXPECT_EQ(At(image, 26, 12), 0u);
    std::string column;
    for (int32_t y = 3; y < 23; y += 5)
        column += At(image, 19, y) == kPaintRed ? 'R' : At(image, 19, y) == kPaintWhite ? 'W' : '?';
    EXPECT_TRUE(column == "RRWW" || column == "WWRR") << column;
    EXPECT_EQ(At(image, 16, 5), kPaintWhite);
    // The picture as the select press found it.
    ASSERT_TRUE(g_undoList->undo());
    EXPECT_EQ(At(image, 12, 12), kPaintRed);
    EXPECT_EQ(At(image, 26, 12), kPaintWhite);
    EXPECT_EQ(At(image, 19, 3), kPaintWhite);
    // And undone again, the turned one.
    ASSERT_TRUE(g_undoList->undo());
    EXPECT_EQ(At(image, 12, 12), 0u);
}

TEST_F(PaintSelectionTest, TheOutlineMovesOnEveryMoveSpeedWhileShown) {
    g_moveSpeed = 200;
    KvImage *image = selectedBlock();
    std::vector<std::string> pending = timers();
    ASSERT_EQ(std::count(pending.begin(), pending.end(), "internal"), 1);
    uint8_t phase = g_paintState.outlinePhase;
    // Not yet due. Steps of a quarter second stay exact on the clock.
    TestClockNow() += 0.125;
    runDue();
    EXPECT_EQ(g_paintState.outlinePhase, phase);
    for (int step = 1; step <= 9; step++) {
        TestClockNow() += 0.25;
        runDue();
        EXPECT_EQ(g_paintState.outlinePhase, (phase + step) & 7);
        pending = timers();
        EXPECT_EQ(std::count(pending.begin(), pending.end(), "internal"), 1);
    }
    // With the selection gone the message goes to the frames, which have
    // none to show: nothing more is scheduled.
    image->endSelection();
    TestClockNow() += 0.25;
    runDue();
    pending = timers();
    EXPECT_EQ(std::count(pending.begin(), pending.end(), "internal"), 0);
    EXPECT_EQ(g_paintState.outlinePhase, (phase + 9) & 7);
}

// What a handler of "undoChanged" does while a press records its step.
TEST_F(PaintSelectionTest, UndoChangedHandlersCannotPullThePictureAway) {
    g_currentTool = kKvPaintPencil;
    KvImage *image = blockImage();
    alignas(KvExecutionContext) unsigned char storage[sizeof(KvExecutionContext)] = {};
    KvExecutionContext &ctxt = *reinterpret_cast<KvExecutionContext *>(storage);
    KvExecutionContextInit(ctxt, image, nullptr, nullptr);

    // Replacing the pixels is refused with 895; the press paints on.
    end.onMessage = [&](const std::string &entry) {
        if (entry == "undoChanged") {
            KvDataRef data = nullptr;
            EXPECT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("\0\0\0\0"), 4, data));
            image->setPixelData(ctxt, data);
            KvValueRelease(data);
        }
        return kKvEngineStatusNotHandled;
    };
    drag(image, {{30, 30}, {35, 30}});
    EXPECT_NE(executionErrors().find("895"), std::string::npos) << executionErrors();
    EXPECT_EQ(At(image, 33, 30), kPaintRed);
    EXPECT_EQ(At(image, 0, 0), kPaintWhite);

    // A switch of tool stops the press before it paints.
    end.onMessage = [&](const std::string &entry) {
        if (entry == "undoChanged")
            g_currentTool = kKvToolBrowse;
        return kKvEngineStatusNotHandled;
    };
    drag(image, {{30, 35}, {35, 35}});
    // The release came under browse: the next paint tool's release ends it.
    g_currentTool = kKvPaintPencil;
    release(image);
    EXPECT_EQ(At(image, 30, 35), kPaintWhite);
    EXPECT_EQ(At(image, 33, 35), kPaintWhite);

    // A committed picture (a handler reading its text) ends the press too.
    g_currentTool = kKvPaintRectangle;
    end.onMessage = [&](const std::string &entry) {
        if (entry == "undoChanged")
            image->commitEditing();
        return kKvEngineStatusNotHandled;
    };
    drag(image, {{40, 5}, {50, 15}});
    EXPECT_EQ(KvImageEditableRep(image), nullptr);

    // Deleting the image under the press.
    g_currentTool = kKvPaintBrush;
    setShape(0, 1, 1, {0xFF000000}, 1, 1);
    KvObjectHandle *handle = image->getHandle()->retain();
    end.onMessage = [&](const std::string &entry) {
        if (entry == "undoChanged" && handle->isValid()) {
            EXPECT_TRUE(image->deleteObject());
            image->scheduleDeletion();
        }
        return kKvEngineStatusNotHandled;
    };
    press(image, 30, 30);
    if (handle->isValid()) {
        image->mouseMove(35, 30);
        release(image);
    }
    end.onMessage = nullptr;
    KvDeletionPoolDrain();
    EXPECT_FALSE(handle->isValid());
    handle->release();
    ctxt.~KvExecutionContext();
}

} // namespace
