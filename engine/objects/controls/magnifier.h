// The two small controls of image editing. The magnifier shows the image
// in magnify mode enlarged and passes the mouse on to its paint tools; with
// no image magnified it shows nothing and takes no mouse. The colour
// palette shows the display's palette as a grid of cells and remembers the
// colour last clicked. Both come from stack files, pickles and copies only.
#pragma once

#include <cstdint>

#include "engine/objects/controls/control.h"

class KvMagnifier : public KvControl {
public:
    KvMagnifier() = default;
    KvMagnifier(const KvMagnifier &source) : KvControl(source) {}

    uint32_t getType() override { return kKvObjectTypeMagnifier; }
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    uint32_t open() override;
    uint32_t close() override;
    // It never takes the keyboard focus.
    bool takeFocusNext() override { return false; }
    bool takeFocusPrevious() override { return false; }
    bool mouseMove(int32_t x, int32_t y) override;
    void mouseLeave() override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedElsewhere) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;

    // Set by the first move since the mouse entered.
    uint16_t cursorSet = 0;
};

class KvColorPalette : public KvControl {
public:
    KvColorPalette() = default;
    // Copies start with nothing picked.
    KvColorPalette(const KvColorPalette &source) : KvControl(source) {}

    uint32_t getType() override { return kKvObjectTypeColorPalette; }
    const char *getTypeString() override { return "colorPalette"; }
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    bool mouseMove(int32_t x, int32_t y) override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedElsewhere) override;
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;

    // Rows and columns of the grid for the display's depth.
    static void GridForDepth(uint16_t depth, uint32_t &r_rows, uint32_t &r_columns);
    // The palette entry as 0xFFRRGGBB.
    static uint32_t PackedEntry(uint32_t index);

    uint32_t selectedColor = 0;
};
