// The paint suites' fixture: a stack and card with the edit services, an
// image of a chosen picture placed on the card, presses, moves and releases
// handed to it with the modifier keys, and its editable pixels read back
// (premultiplied, so opaque pixels read as their colour).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/media/image_pixels.h"
#include "engine/objects/stacks/edit_services.h"
#include "graphics/kv_g_context.h"
#include "foundation/kv_data.h"
#include "tests/support/control_edit_support.h"

constexpr uint32_t kPaintWhite = 0xFFFFFFFF;
constexpr uint32_t kPaintRed = 0xFFFF0000;
constexpr uint32_t kPaintBlue = 0xFF0000FF;

// A device that keeps a longer point list, as real displays do.
class PointsScreen : public KvScreen {
public:
    PointsScreen() : KvScreen(TestClock) {}
    uint16_t getMaxPoints() override { return 64; }
    void grabPointer(KvWindowId) override { grabbed = true; }
    void ungrabPointer() override { grabbed = false; }
    bool grabbed = false;
};

class PaintFixture : public ControlEditFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        ControlEditFixture::SetUp();
        delete g_screen;
        g_screen = screen = new PointsScreen();
        ASSERT_TRUE(KvEditServicesInstall());
        // Tools other than browse work in open top-level stacks only.
        stack->setStoredMode(kKvStackModeTopLevel);
        stack->open();
        g_grid = false;
        g_lineSize = 1;
        g_slices = 16;
        g_penColor = KvColor{65535, 0, 0};
        g_brushColor = KvColor{0, 0, 65535};
        g_lastModifiers = 0;
    }
    void TearDown() override {
        stack->close();
        KvImageFreePaintTools();
        KvObjectHandleClear(g_selectedImage);
        KvEditServicesRemove();
        ControlEditFixture::TearDown();
    }

    // An image on the card at the rectangle, each pixel from the function
    // (unpremultiplied 0xAARRGGBB).
    KvImage *makeImage(const KvRectangle &rect, const std::function<uint32_t(uint32_t, uint32_t)> &pixel) {
        auto *image = new KvImage();
        image->setNameFromCString("canvas");
        image->setId(stack->newObjectId());
        stack->appendControl(image);
        card->appendControl(image);
        image->applyRect(rect);
        image->setOwner(card);
        image->open();
        KvImageBitmap *bitmap = nullptr;
        EXPECT_TRUE(KvImageBitmapCreate(rect.width, rect.height, bitmap));
        for (uint32_t y = 0; y < rect.height; y++)
            for (uint32_t x = 0; x < rect.width; x++)
                bitmap->data[size_t(y) * (bitmap->stride / 4) + x] = pixel(x, y);
        KvImageBitmapCheckTransparency(bitmap);
        EXPECT_TRUE(image->setBitmap(bitmap, false));
        KvImageBitmapFree(bitmap);
        return image;
    }
    // Takes the image off the card and the stack and deletes it.
    void discard(KvImage *image) {
        image->close();
        card->removeControl(image, true);
        stack->removeControl(image);
        delete image;
    }
    KvImage *makeWhiteImage(const KvRectangle &rect) {
        return makeImage(rect, [](uint32_t, uint32_t) { return kPaintWhite; });
    }

    // The brush (0), spray (1) or eraser (2) shape from pixels, hot spot
    // at (hotX, hotY) counted from 1.
    void setShape(uint32_t slot, uint32_t width, uint32_t height, const std::vector<uint32_t> &pixels, int16_t hotX,
                  int16_t hotY) {
        KvImageBitmap *bitmap = nullptr;
        ASSERT_TRUE(KvImageBitmapCreate(width, height, bitmap));
        for (uint32_t i = 0; i < width * height; i++)
            bitmap->data[size_t(i / width) * (bitmap->stride / 4) + i % width] = pixels[i];
        KvImageBitmapCheckTransparency(bitmap);
        KvPaintToolImage &tool = g_paintToolImages[slot];
        KvGImageRelease(tool.image);
        tool.image = nullptr;
        EXPECT_TRUE(KvImageBitmapToGImage(bitmap, false, tool.image));
        KvImageBitmapFree(bitmap);
        tool.hotX = hotX;
        tool.hotY = hotY;
    }

    void press(KvImage *image, int32_t x, int32_t y, uint32_t button = 1) {
        image->mouseMove(x, y);
        image->mouseDown(button);
    }
    void release(KvImage *image, uint32_t button = 1) { image->mouseUp(button, false); }
    void drag(KvImage *image, std::vector<KvPoint> points, uint32_t button = 1) {
        press(image, points[0].x, points[0].y, button);
        for (size_t i = 1; i < points.size(); i++)
            image->mouseMove(points[i].x, points[i].y);
        release(image, button);
    }

    static const KvImageBitmap *Pixels(KvImage *image) {
        KvEditableImageRep *rep = KvImageEditableRep(image);
        return rep != nullptr ? rep->getBitmap() : nullptr;
    }
    static uint32_t At(KvImage *image, int32_t x, int32_t y) {
        const KvImageBitmap *bitmap = Pixels(image);
        return bitmap != nullptr ? KvImageBitmapGetPixel(bitmap, x, y) : 0;
    }
    // The picture as rows of '#' (not white) and '.' (white).
    static std::vector<std::string> Rows(KvImage *image) {
        std::vector<std::string> rows;
        const KvImageBitmap *bitmap = Pixels(image);
        for (uint32_t y = 0; bitmap != nullptr && y < bitmap->height; y++) {
            std::string row;
            for (uint32_t x = 0; x < bitmap->width; x++)
                row += KvImageBitmapGetPixel(bitmap, int32_t(x), int32_t(y)) == kPaintWhite ? '.' : '#';
            rows.push_back(row);
        }
        return rows;
    }

    PointsScreen *screen = nullptr;
};
