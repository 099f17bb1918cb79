// Magnify mode: one image at a time shows part of its card enlarged in the
// magnifier of the "Magnify" palette, whose mouse goes to the image's paint
// tools. The palette is the engine's own stack of that name; without one
// magnify mode does not start.
#include <algorithm>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/media/image_pixels.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "engine/drawing/drawing_context.h"
#include "graphics/kv_g_context.h"

namespace {

// The part of the magnified image shown, relative to its left and top.
KvRectangle s_area{0, 0, 0, 0};
// Where the last step of dragging the area was, on the card.
KvPoint s_dragFrom{0, 0};

// How far the outline reaches out of the area.
constexpr int32_t kOutlineRings = 8;

// Never 0, because the result is used as a divisor when sizes and mouse positions are turned back
// into image pixels.
uint32_t Magnification() { return std::max<uint32_t>(g_magnification, 1); }

// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
uint16_t Clamp16U(uint64_t value) { return uint16_t(std::min<uint64_t>(value, 65535)); }

// The search starts from the stack that owns the given object; null means there is no such stack
// or no palette, and callers then do without it.
KvStack *MagnifyStack(KvObject *near) {
    KvStack *stack = near != nullptr ? static_cast<KvStack *>(near->getStack()) : nullptr;
    KvAutoName name;
    if (stack == nullptr || !KvNameCreateWithNativeChars("Magnify", 7, name.OutRef()))
        return nullptr;
    return stack->findStackByName(name);
}

// Tools that leave magnify mode when they are current at refresh time.
bool EndsMagnify(uint32_t tool) {
    switch (tool) {
    case kKvPaintButton:
    case kKvPaintField:
    case kKvPaintGraphic:
    case kKvPaintHelp:
    case kKvPaintScrollbar:
    case kKvPaintPlayer:
    case kKvPaintBrowser:
        return true;
    default:
        return false;
    }
}

// Tools whose presses in the magnifier go to the picture.
bool PaintsInMagnifier(uint32_t tool) {
    switch (tool) {
    case kKvPaintBrush:
    case kKvPaintBucket:
    case kKvPaintCurve:
    case kKvPaintEraser:
    case kKvPaintPencil:
    case kKvPaintPolygon:
    case kKvToolSelect:
    case kKvPaintSpray:
        return true;
    default:
        return false;
    }
}

// Null when the handle leads to no object, so each caller checks before using it.
KvControl *Magnifier() { return static_cast<KvControl *>(KvObjectHandleGet(g_magnifier)); }

// The area with its outline around it, on the card of an image at `rect`.
KvRectangle OutlineBand(const KvRectangle &rect) {
    // s_area is relative to the image, so the image's position is added. With the image at 100,50
    // and an area of 32 by 20 at 10,0, the band is 48 by 36 at 102,42.
    return KvRectangle{int16_t(rect.x + s_area.x - kOutlineRings), int16_t(rect.y + s_area.y - kOutlineRings),
                       uint16_t(s_area.width + 2 * kOutlineRings), uint16_t(s_area.height + 2 * kOutlineRings)};
}

// The rectangle grown out to multiples of 8 pixels.
KvRectangle WidenedTo8(const KvRectangle &rect) {
    // Left and top round down and right and bottom round up, also for negative positions. A
    // rectangle at x 13 that is 10 wide covers 13 to 23 and becomes 8 to 24, so 16 wide.
    int32_t left = int32_t(rect.x) & ~7, top = int32_t(rect.y) & ~7;
    int32_t right = (int32_t(rect.x) + rect.width + 7) & ~7, bottom = (int32_t(rect.y) + rect.height + 7) & ~7;
    return KvRectangle{int16_t(left), int16_t(top), Clamp16U(uint64_t(right - left)), Clamp16U(uint64_t(bottom - top))};
}

} // namespace

// Magnify mode is held in one global handle rather than in a flag on each image, so moving the
// handle to another image ends the mode for the previous one.
bool KvImage::isMagnified() { return KvObjectHandleGet(g_magnifiedImage) == this; }

const KvRectangle &KvImageMagnifiedArea(void) { return s_area; }

// x and y are relative to the image's left and top, not to the card. They become the centre of the
// area shown, as far as the picture's edges allow.
void KvImage::startMagnify(int32_t x, int32_t y) {
    KvStack *palette = MagnifyStack(this);
    if (palette == nullptr)
        return;
    // The handle is cleared before the redraw, so the other image is painted without its outline.
    if (KvImage *other = KvImageCast(KvObjectHandleGet(g_magnifiedImage)); other != nullptr && other != this) {
        KvObjectHandleClear(g_magnifiedImage);
        other->redrawAll();
    }
    uint32_t magnification = Magnification();
    // Computed wide: a large picture times the magnification passes 16 bits.
    palette->setMaxWidth(Clamp16U(uint64_t(m_rect.width) * magnification));
    palette->setMaxHeight(Clamp16U(uint64_t(m_rect.height) * magnification));
    KvRectangle rect = palette->getRect();
    // At most 32 by 32 image pixels are shown at first. A picture of 100 by 20 at magnification 8
    // gives a palette of 256 by 160, which the division below turns back into an area of 32 by 20.
    rect.width = Clamp16U(uint64_t(std::min<uint16_t>(m_rect.width, 32)) * magnification);
    rect.height = Clamp16U(uint64_t(std::min<uint16_t>(m_rect.height, 32)) * magnification);
    palette->setRect(rect);
    uint16_t width = uint16_t(rect.width / magnification), height = uint16_t(rect.height / magnification);
    // For that area a press at 50,10 puts the left at 50 - 16 = 34 and the top at 10 - 10 = 0.
    // Near an edge the constraint moves the area back over the picture.
    s_area = KvRectangleConstrainTo(KvRectangle{int16_t(x - width / 2), int16_t(y - height / 2), width, height}, 0, 0,
                                    m_rect.width, m_rect.height);
    // Opening the palette may leave this image deleted, so no member is touched afterwards until
    // the handle has been checked.
    KvAutoObjectHandle self(this);
    // Opened again, the palette's magnifier closes and ends magnify mode
    // first: this image becomes the magnified one after.
    palette->openInMode(palette->getRect(), kKvStackModePalette, static_cast<KvStack *>(getStack()), 0, 0);
    if (!self.isValid())
        return;
    KvObjectHandleAssign(g_magnifiedImage, this);
    if (g_screen != nullptr) {
        // Each step in advanceMagnify adds this message again. Cancelling a pending one first
        // keeps a single chain running; two would animate the outline at double speed.
        g_screen->cancelMessage(this, g_internal2Name, nullptr);
        g_screen->addTimer(this, g_internal2Name, g_moveSpeed);
    }
    redrawAll();
    if (KvControl *magnifier = Magnifier())
        magnifier->redrawAll();
}

void KvImage::endMagnify(bool close) {
    // The drag flag goes even when this image is no longer the magnified one, so a drag cannot
    // outlive the mode.
    m_state &= ~uint32_t(kKvImageStateDraggingMagnifiedArea);
    if (!isMagnified())
        return;
    // Cleared before the palette closes: if closing it comes back to this method, the isMagnified
    // test above stops the second pass.
    KvObjectHandleClear(g_magnifiedImage);
    if (m_openCount > 0)
        redrawAll();
    if (!close)
        return;
    if (KvStack *palette = MagnifyStack(this)) {
        // Closing may already destroy the palette, so it is touched again only while the handle is
        // valid.
        KvAutoObjectHandle held(palette);
        palette->close();
        if (held.isValid())
            palette->destroyIfUnused();
    }
}

// One step of the timer that startMagnify sets going. Returning before addTimer, as the first two
// exits do, is what stops the ticking.
bool KvImage::advanceMagnify() {
    if (!isMagnified())
        return false;
    if (EndsMagnify(getEffectiveTool())) {
        endMagnify(true);
        return true;
    }
    KvEditableImageRep *rep = KvImageEditableRep(this);
    // The phase runs from 0 to 7 and wraps. While the editable rep has a selection it is not
    // advanced here, but the outline is still repainted below.
    if (rep == nullptr || !rep->hasSelection())
        g_paintState.outlinePhase = uint8_t((g_paintState.outlinePhase + 1) & 7);
    redrawRect(OutlineBand(m_rect));
    if (g_screen != nullptr)
        g_screen->addTimer(this, g_internal2Name, g_moveSpeed);
    return true;
}

void KvImage::select() {
    // The base class changes the selection first, because the magnifier paints the card as it then
    // stands and would otherwise show the old state.
    KvControl::select();
    if (KvControl *magnifier = isMagnified() ? Magnifier() : nullptr)
        magnifier->redrawAll();
}

void KvImage::deselect() {
    KvControl::deselect();
    if (KvControl *magnifier = isMagnified() ? Magnifier() : nullptr)
        magnifier->redrawAll();
}

// Starts a drag only for a press on the outline itself: a point inside the area belongs to the
// paint tools and one beyond the rings is no concern of magnify mode, so both return false.
bool KvImage::pressBesideMagnifiedArea(int32_t x, int32_t y) {
    if (!isMagnified())
        return false;
    KvRectangle band = OutlineBand(m_rect);
    if (KvRectangleContainsPoint(KvRectangleOffset(s_area, m_rect.x, m_rect.y), x, y) ||
        !KvRectangleContainsPoint(band, x, y))
        return false;
    m_state |= kKvImageStateDraggingMagnifiedArea;
    s_dragFrom = KvPoint{int16_t(x), int16_t(y)};
    redrawRect(WidenedTo8(band));
    return true;
}

bool KvImage::dragMagnifiedArea(int32_t x, int32_t y) {
    if (!getStateFlag(kKvImageStateDraggingMagnifiedArea) || !isMagnified())
        return false;
    // Taken before s_area changes, so the place the outline leaves is repainted as well as the
    // place it reaches.
    KvRectangle before = OutlineBand(m_rect);
    s_area = KvRectangleConstrainTo(KvRectangleOffset(s_area, x - s_dragFrom.x, y - s_dragFrom.y), 0, 0,
                                    m_rect.width, m_rect.height);
    // Movement is measured from the last step, not from the press. After the area has been held at
    // an edge, it moves again as soon as the pointer turns back.
    s_dragFrom = KvPoint{int16_t(x), int16_t(y)};
    redrawRect(before);
    redrawRect(OutlineBand(m_rect));
    if (KvControl *magnifier = Magnifier())
        magnifier->redrawAll();
    return true;
}

void KvImage::drawMagnifiedOutline(KvDrawingContext *context) {
    if (!isMagnified() || s_area.width == 0 || s_area.height == 0)
        return;
    KvRectangle area = KvRectangleOffset(s_area, m_rect.x, m_rect.y);
    context->setLineAttributes(0, kKvLineStyleSolid, 1, 2);
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    // The rings go black and white in pairs, shifting with the phase.
    for (int32_t ring = 1; ring <= kOutlineRings; ring++) {
        // At phase 0 rings 1 and 2 are black, 3 and 4 white, 5 and 6 black, 7 and 8 white. At
        // phase 1 ring 2 is already white, so the pattern moves inwards by one ring per step and
        // repeats after four.
        bool white = ((g_paintState.outlinePhase + ring - 1) & 2) != 0;
        context->setForeground(white ? KvColor{65535, 65535, 65535} : KvColor{0, 0, 0});
        context->drawRect(KvRectangle{int16_t(area.x - ring), int16_t(area.y - ring), uint16_t(area.width + 2 * ring),
                                      uint16_t(area.height + 2 * ring)},
                          true);
    }
}

// Passes a change on the card on to the magnifier, repainting only the part of it that shows the
// changed pixels.
void KvImage::refreshMagnifier(const KvRectangle &rect) {
    KvControl *magnifier = Magnifier();
    if (!isMagnified() || magnifier == nullptr)
        return;
    // From card coordinates to coordinates within the area. With the image at 100, the area at 10
    // and magnification 8, a change at x 115 that is 4 wide becomes 5 and then 40 to 72 in the
    // magnifier.
    KvRectangle relative = KvRectangleOffset(rect, -m_rect.x - s_area.x, -m_rect.y - s_area.y);
    relative = KvRectangleClipTo(relative, 0, 0, s_area.width, s_area.height);
    if (relative.width == 0 || relative.height == 0)
        return;
    uint32_t magnification = Magnification();
    KvRectangle box = magnifier->getRect();
    KvRectangle scaled{int16_t(box.x + relative.x * int32_t(magnification)),
                       int16_t(box.y + relative.y * int32_t(magnification)),
                       Clamp16U(uint64_t(relative.width) * magnification),
                       Clamp16U(uint64_t(relative.height) * magnification)};
    magnifier->redrawRect(scaled);
}

void KvImage::drawMagnified(KvDrawingContext *context, const KvRectangle &dirty) {
    KvObject *magnifier = Magnifier();
    KvStack *stack = static_cast<KvStack *>(getStack());
    // Without a magnifier there is nothing to draw into, so the mode ends, but the palette is not
    // asked to close from inside a paint.
    if (magnifier == nullptr) {
        endMagnify(false);
        return;
    }
    if (stack == nullptr || s_area.width == 0 || s_area.height == 0)
        return;
    // The card as it shows there, everything visible included.
    KvGContextRef card = nullptr;
    if (!KvGContextCreate(s_area.width, s_area.height, true, &card))
        return;
    // Shifts the card so that the top left pixel of the area lands at 0,0 of a context exactly as
    // large as the area.
    KvGContextTranslateCTM(card, -float(m_rect.x + s_area.x), -float(m_rect.y + s_area.y));
    stack->renderIntoGContext(card, KvRectangleOffset(s_area, m_rect.x, m_rect.y));
    const uint8_t *pixels = static_cast<const uint8_t *>(KvGContextGetPixelPointer(card));
    uint32_t magnification = Magnification();
    KvRectangle box = magnifier->getRect();
    KvRectangle wanted = KvRectangleIntersect(dirty, box);
    // Whole bands of one image row each.
    int32_t first = std::max(0, (wanted.y - box.y) / int32_t(magnification));
    // Rounded up, while the first row is rounded down, so partly covered rows are drawn whole. At
    // magnification 8, a dirty strip from 10 to 20 below the magnifier's top gives first 1 and
    // last 3: rows 1 and 2, covering 8 to 24.
    int32_t last = std::min<int32_t>(s_area.height, (wanted.y + wanted.height - box.y + int32_t(magnification) - 1) /
                                                         int32_t(magnification));
    KvImageBitmap *band = nullptr;
    uint32_t bandWidth = uint32_t(s_area.width) * magnification;
    if (wanted.width != 0 && wanted.height != 0 && first < last &&
        KvImageBitmapCreate(bandWidth, magnification, band)) {
        // The same band is refilled for each row, so memory stays at one enlarged row however tall
        // the area is.
        for (int32_t row = first; row < last; row++) {
            // The rendered card is read as four bytes a pixel with rows packed at the area's
            // width, while the band is stepped by its own stride.
            const uint32_t *source = reinterpret_cast<const uint32_t *>(pixels + size_t(row) * s_area.width * 4);
            for (uint32_t y = 0; y < magnification; y++) {
                uint32_t *target = band->data + size_t(y) * (band->stride / 4);
                for (uint32_t x = 0; x < bandWidth; x++)
                    target[x] = source[x / magnification];
            }
            KvGImageRef image = nullptr;
            if (!KvImageBitmapToGImage(band, true, image))
                break;
            KvImageDescriptor descriptor{};
            descriptor.transform = KvGAffineTransform{1, 0, 0, 1, 0, 0};
            descriptor.xScale = descriptor.yScale = 1.0f;
            descriptor.image = image;
            context->drawImage(descriptor, 0, 0, int32_t(bandWidth), int32_t(magnification), box.x,
                               int32_t(box.y) + row * int32_t(magnification));
            KvGImageRelease(image);
        }
    }
    KvImageBitmapFree(band);
    KvGContextRelease(card);
}

// Turns a position in the magnifier into the card position it stands for and gives it to the paint
// tool as if the mouse were there.
bool KvImage::magnifierMouseMove(int32_t x, int32_t y) {
    uint32_t magnification = Magnification();
    KvObject *magnifier = Magnifier();
    KvRectangle box = magnifier != nullptr ? magnifier->getRect() : KvRectangle{0, 0, 0, 0};
    // The division makes every screen pixel of an enlarged image pixel give the same result. At
    // magnification 8, with the image at 100 and the area at 10, 20 pixels into the magnifier
    // gives 2 + 100 + 10 = 112.
    int32_t imageX = (x - box.x) / int32_t(magnification) + m_rect.x + s_area.x;
    int32_t imageY = (y - box.y) / int32_t(magnification) + m_rect.y + s_area.y;
    // Remembered on the image because magnifierMouseDown gets no position and reads it back from
    // here.
    setLastMouse(int16_t(imageX), int16_t(imageY));
    KvEditableImageRep *rep = KvImageEditableRep(this);
    if (rep == nullptr)
        return false;
    // The reference keeps the rep alive through the call, even if the tool's action makes the
    // image drop it.
    KvImageRepRetain(rep);
    bool taken = rep->mouseMove(imageX, imageY);
    KvImageRepRelease(rep);
    return taken;
}

bool KvImage::magnifierMouseDown(uint32_t button) {
    constexpr uint16_t kModifierControl = 0x2;
    if (getStateFlag(kKvControlStatePressed))
        return true;
    uint32_t tool = getEffectiveTool();
    // The colour is picked at the mouse position in the magnifier's own stack, so it is the
    // enlarged pixel under the pointer. The current card then hears that the colour changed.
    if (tool == kKvPaintDropper) {
        KvControl *magnifier = Magnifier();
        if (g_screen != nullptr && magnifier != nullptr)
            g_screen->pickColorAt(magnifier->getStack(), magnifier->getLastMouseX(), magnifier->getLastMouseY(),
                                  nullptr);
        if (KvObject *card = getStack() != nullptr ? getStack()->getCurrentCard() : nullptr)
            card->message(g_colorChangedName, nullptr);
        return true;
    }
    // Comes after the dropper, so Control does not keep a colour from being picked, and before
    // painting, so a Control press leaves no mark.
    if ((g_lastModifiers & kModifierControl) != 0) {
        endMagnify(true);
        return false;
    }
    if (PaintsInMagnifier(tool)) {
        KvAutoObjectHandle self(this);
        if (!ensureEditable())
            return false;
        KvEditableImageRep *rep = KvImageEditableRep(this);
        KvImageRepRetain(rep);
        // The tool is moved to the last mouse position first, since the press carries none and a
        // rep that has just been made has not seen any movement.
        rep->mouseMove(getLastMouseX(), getLastMouseY());
        bool taken = rep->mouseDown(button);
        KvImageRepRelease(rep);
        return taken;
    }
    // Other tools do nothing to the picture; the press is only recorded, so that further presses
    // are swallowed until magnifierMouseUp clears it.
    m_state |= kKvControlStatePressed;
    return true;
}

bool KvImage::magnifierMouseUp(uint32_t button) {
    // Cleared before the rep is looked up, so the press ends even when there is no editable rep to
    // tell.
    m_state &= ~uint32_t(kKvControlStatePressed);
    KvEditableImageRep *rep = KvImageEditableRep(this);
    if (rep == nullptr)
        return false;
    KvImageRepRetain(rep);
    bool taken = rep->mouseUp(button);
    KvImageRepRelease(rep);
    return taken;
}

bool KvImage::magnifierDoubleDown(uint32_t button) {
    KvEditableImageRep *rep = KvImageEditableRep(this);
    return rep != nullptr && rep->doubleDown(button);
}

bool KvImage::magnifierDoubleUp(uint32_t button) {
    KvEditableImageRep *rep = KvImageEditableRep(this);
    if (rep == nullptr)
        return false;
    KvImageRepRetain(rep);
    bool taken = rep->doubleUp(button);
    KvImageRepRelease(rep);
    return taken;
}
