// The rectangular paint selection: drawn with the select tool, lifted into
// floating pixels when moved, put down again when it ends; deleting, select
// all, pasting, rotating and flipping, and the outline drawn over the image.
#include <algorithm>
#include <cstdlib>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/media/image_resample.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"
#include "engine/drawing/drawing_context.h"

namespace {

bool ControlDown() { return (g_lastModifiers & 2) != 0; }
bool ShiftDown() { return (g_lastModifiers & 1) != 0; }

// Rectangle sides have 16 bits, so larger bitmaps are cut to 65535 instead of wrapping.
KvRectangle Bounds(const KvImageBitmap *bitmap) {
    return KvRectangle{0, 0, uint16_t(std::min<uint32_t>(bitmap->width, 65535)),
                       uint16_t(std::min<uint32_t>(bitmap->height, 65535))};
}

// Premultiplied source over premultiplied target, both clipped.
void CombineOver(KvImageBitmap *target, int32_t tx, int32_t ty, const KvImageBitmap *source, int32_t width,
                 int32_t height) {
    for (int32_t y = 0; y < height; y++) {
        int32_t dy = ty + y;
        if (dy < 0 || dy >= int32_t(target->height) || y >= int32_t(source->height))
            continue;
        for (int32_t x = 0; x < width; x++) {
            int32_t dx = tx + x;
            if (dx < 0 || dx >= int32_t(target->width) || x >= int32_t(source->width))
                continue;
            uint32_t s = source->data[size_t(y) * (source->stride / 4) + size_t(x)];
            uint32_t &d = target->data[size_t(dy) * (target->stride / 4) + size_t(dx)];
            // Each channel becomes source + target * (255 - source alpha) / 255, rounded. A
            // half-clear white of 128 over opaque white gives 128 + 127 = 255. The limit below
            // catches source channels larger than their alpha.
            uint32_t inverse = 255 - (s >> 24);
            uint32_t out = 0;
            for (uint32_t shift = 0; shift < 32; shift += 8) {
                uint32_t channel = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * inverse + 127) / 255;
                out |= std::min<uint32_t>(channel, 255) << shift;
            }
            d = out;
        }
    }
    // The pixels have changed, so the bitmap's flags are worked out again.
    KvImageBitmapCheckTransparency(target);
}

// Sides are at least 1, so an empty size still gives a usable bitmap. The caller owns it; null
// means that creation failed.
KvImageBitmap *ClearedBitmap(uint32_t width, uint32_t height) {
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1), bitmap))
        return nullptr;
    KvImageBitmapClear(bitmap);
    return bitmap;
}

} // namespace

// The pending message is cancelled first, so repeated calls restart the outline's timer instead of
// adding more.
void KvEditableImageRep::scheduleOutline(uint32_t delay) {
    if (g_screen != nullptr && m_image != nullptr) {
        g_screen->cancelMessage(m_image, g_internalName, nullptr);
        g_screen->addTimer(m_image, g_internalName, delay);
    }
}

// Puts the floating pixels down at the selection but keeps them and their flag, so the same pixels
// can be put down again elsewhere. endSelection is what releases them.
void KvEditableImageRep::dropFloating() {
    if (m_floating == nullptr)
        return;
    touch(m_selection);
    CombineOver(m_bitmap, m_selection.x, m_selection.y, m_floating, m_selection.width, m_selection.height);
    m_state |= kKvEditEdited;
}

// Starts a gesture. A press inside the selection begins a move, lifting the pixels if they are not
// floating yet. A press outside ends the selection and, unless a remembered tool comes back,
// starts a new one.
void KvEditableImageRep::selectPress() {
    KvPoint at = relative(m_point);
    bool inside = hasSelection() && KvRectangleContainsPoint(m_selection, at.x, at.y);
    if (hasSelection() && !inside) {
        if (g_paintState.rememberedTool != 0) {
            // Read before endSelection, which resets the remembered tool to 0.
            g_currentTool = g_paintState.rememberedTool;
            endSelection();
            return;
        }
        endSelection();
    }
    // Snapping comes after the hit test, so inside or outside is decided by the real pointer
    // position.
    KvSnapToGrid(m_point.x);
    KvSnapToGrid(m_point.y);
    m_anchor = m_point;
    if (inside) {
        m_state |= kKvEditMoving;
        if ((m_state & kKvEditFloating) == 0) {
            KvImageBitmapFree(m_floating);
            m_floating = nullptr;
            if (!KvImageBitmapCopyRect(m_bitmap, m_selection, m_floating))
                return;
            // With Control held the original pixels stay, so the move drags a copy. If the pixels
            // already float, Control instead leaves a copy behind at the current place.
            if (!ControlDown()) {
                touch(m_selection);
                KvImageBitmapClearRect(m_bitmap, m_selection);
            }
            m_state |= kKvEditFloating;
        } else if (ControlDown()) {
            dropFloating();
        }
        return;
    }
    // Worked out again because the point has been snapped since.
    at = relative(m_point);
    KvRectangle bounds = Bounds(m_bitmap);
    m_selection = KvRectangleConstrainTo(KvRectangle{at.x, at.y, 1, 1}, 0, 0, bounds.width, bounds.height);
    m_state |= kKvEditToolActive | kKvEditSelected;
    KvObjectHandleAssign(g_activeImage, m_image);
    scheduleOutline(g_moveSpeed);
}

// Moves the selection or stretches it from the anchor, depending on what selectPress started.
void KvEditableImageRep::selectDrag() {
    KvSnapToGrid(m_point.x);
    KvSnapToGrid(m_point.y);
    KvRectangle old = m_selection;
    KvRectangle bounds = Bounds(m_bitmap);
    if ((m_state & kKvEditMoving) != 0) {
        // If the pointer goes from 100 to 110 but only 4 fit, the anchor becomes 104. The pointer
        // must then come back past 104 before the selection leaves the edge.
        KvRectangle moved = KvRectangleOffset(m_selection, m_point.x - m_anchor.x, m_point.y - m_anchor.y);
        KvRectangle kept = KvRectangleConstrainTo(moved, 0, 0, bounds.width, bounds.height);
        m_selection = kept;
        // The pointer keeps its place on the selection after meeting an edge.
        m_anchor = KvPoint{int16_t(m_point.x + kept.x - moved.x), int16_t(m_point.y + kept.y - moved.y)};
    } else {
        int32_t dx = m_point.x - m_anchor.x, dy = m_point.y - m_anchor.y;
        // Shift makes a square of the shorter side and keeps the direction: -30 by 12 becomes -12
        // by 12.
        if (ShiftDown()) {
            int32_t side = std::min(std::abs(dx), std::abs(dy));
            dx = dx < 0 ? -side : side;
            dy = dy < 0 ? -side : side;
        }
        KvPoint end{int16_t(m_anchor.x + dx), int16_t(m_anchor.y + dy)};
        // When centred, the anchor is the middle: anchor 50 and end 70 start at 30.
        KvPoint start = g_centered ? KvPoint{int16_t(2 * m_anchor.x - end.x), int16_t(2 * m_anchor.y - end.y)}
                                   : m_anchor;
        KvRectangle spanned = KvRectangleFromPoints(start.x, start.y, end.x, end.y);
        // Inside the bitmap, which may be smaller than a resized image.
        m_selection = KvRectangleClipTo(KvRectangleOffset(spanned, -m_rect.x, -m_rect.y), 0, 0, bounds.width,
                                        bounds.height);
    }
    // Covers the old area as well, so that the previous outline is redrawn.
    reportRelative(KvRectangleUnion(old, m_selection));
}

// After a move the pixels keep floating, ready for another one. After drawing a new selection,
// leftover floating pixels are thrown away.
void KvEditableImageRep::selectRelease() {
    if ((m_state & kKvEditMoving) != 0) {
        m_state &= ~uint32_t(kKvEditMoving);
    } else {
        KvImageBitmapFree(m_floating);
        m_floating = nullptr;
        m_state &= ~uint32_t(kKvEditFloating);
    }
    // Anything under 3 pixels on a side counts as no selection, which is how a plain click ends.
    if (m_selection.width < 3 || m_selection.height < 3)
        endSelection();
}

// Puts floating pixels down, frees them and clears all selection state. It also resets the
// remembered tool, so callers that set one must do so after this call.
void KvEditableImageRep::endSelection() {
    if ((m_state & kKvEditFloating) != 0)
        dropFloating();
    KvImageBitmapFree(m_floating);
    m_floating = nullptr;
    // Asked before the flags are cleared, so that the old area can still be reported below.
    bool had = hasSelection();
    m_state &= ~uint32_t(kKvEditSelected | kKvEditFloating | kKvEditMoving);
    // Another image may have become the active one since, and its handle must stay.
    if (KvObjectHandleGet(g_activeImage) == m_image)
        KvObjectHandleClear(g_activeImage);
    if (had)
        reportRelative(m_selection);
    g_paintState.rememberedTool = 0;
}

void KvEditableImageRep::selectAll() {
    uint32_t previous = g_currentTool;
    // Has to precede the lines that remember the tool, or endSelection would wipe it.
    if (hasSelection())
        endSelection();
    if (previous != kKvToolSelect) {
        g_paintState.rememberedTool = previous;
        g_currentTool = kKvToolSelect;
    }
    m_state |= kKvEditSelected | kKvEditEdited;
    m_selection = Bounds(m_bitmap);
    scheduleOutline(g_repeatRate);
    KvObjectHandleAssign(g_activeImage, m_image);
    KvObjectHandleAssign(g_selectedImage, m_image);
    if (!recordUndoStep())
        return;
    report(m_rect);
}

// Clears the floating pixels, the selected area or the whole bitmap, whichever applies first. The
// selection itself stays, and clearing floating pixels leaves the bitmap underneath alone.
void KvEditableImageRep::deleteSelection() {
    if ((m_state & kKvEditFloating) != 0) {
        KvImageBitmapClear(m_floating);
    } else if (hasSelection()) {
        KvRectangle area = KvRectangleClipTo(m_selection, 0, 0, Bounds(m_bitmap).width, Bounds(m_bitmap).height);
        touch(area);
        KvImageBitmapClearRect(m_bitmap, area);
    } else {
        touch(Bounds(m_bitmap));
        KvImageBitmapClear(m_bitmap);
    }
    m_state |= kKvEditEdited;
}

// Makes the pasted picture a floating selection. The bitmap itself does not take in the new pixels
// until the selection is put down.
void KvEditableImageRep::pasteAsSelection(const KvImageBitmap *bitmap) {
    KvImageBitmap *copy = nullptr;
    if (!KvImageBitmapCopy(bitmap, copy))
        return;
    // The copy is converted because CombineOver expects premultiplied pixels; the caller's bitmap
    // is not altered.
    KvImageBitmapPremultiply(copy);
    uint32_t previous = g_currentTool;
    // Taken before endSelection, while it is still known whether there was a selection to centre
    // on.
    KvRectangle container = hasSelection() ? m_selection : Bounds(m_bitmap);
    endSelection();
    if (previous != kKvToolSelect) {
        g_paintState.rememberedTool = previous;
        g_currentTool = kKvToolSelect;
    }
    KvRectangle size{0, 0, uint16_t(std::min<uint32_t>(copy->width, 65535)),
                     uint16_t(std::min<uint32_t>(copy->height, 65535))};
    m_selection = KvRectangleCenteredIn(container, size);
    KvImageBitmapFree(m_floating);
    m_floating = copy;
    m_state |= kKvEditSelected | kKvEditFloating | kKvEditEdited;
    KvObjectHandleAssign(g_activeImage, m_image);
    scheduleOutline(g_moveSpeed);
    report(m_rect);
}

// Flips the floating pixels, else the selected area, else the whole bitmap. It works on a
// temporary copy and writes the result back at the same size and place.
void KvEditableImageRep::flip(bool horizontal) {
    bool floating = (m_state & kKvEditFloating) != 0;
    KvRectangle area = hasSelection() ? KvRectangleClipTo(m_selection, 0, 0, Bounds(m_bitmap).width,
                                                         Bounds(m_bitmap).height)
                                      : Bounds(m_bitmap);
    KvImageBitmap *source = nullptr;
    if (floating ? !KvImageBitmapCopy(m_floating, source) : !KvImageBitmapCopyRect(m_bitmap, area, source))
        return;
    KvImageBitmap *mirrored = nullptr;
    bool done = horizontal ? KvImageBitmapCopyMirrored(source, mirrored)
                           : KvImageBitmapCopyFlippedVertically(source, mirrored);
    KvImageBitmapFree(source);
    if (!done)
        return;
    if (floating) {
        KvImageBitmapBlit(mirrored, m_floating, 0, 0, 0, 0, int32_t(mirrored->width), int32_t(mirrored->height));
    } else {
        touch(area);
        KvImageBitmapBlit(mirrored, m_bitmap, 0, 0, area.x, area.y, area.width, area.height);
    }
    KvImageBitmapFree(mirrored);
    m_state |= kKvEditEdited;
    report(m_rect);
}

// Turns the selection or, without one, the whole bitmap. The pixels are copied out, their old
// place cleared, the copy turned and trimmed to its opaque bounds, and the result written back
// around the old centre.
void KvEditableImageRep::rotate(uint32_t angle) {
    touch(Bounds(m_bitmap));
    bool whole = !hasSelection();
    // Only lends the code below an old area to centre on; the selected flag is not set.
    if (whole)
        m_selection = Bounds(m_bitmap);
    // An unlifted selection is made floating first, so that its turned pixels do not overwrite the
    // surrounding ones.
    if ((m_state & kKvEditFloating) == 0 && !whole) {
        KvImageBitmapFree(m_floating);
        m_floating = nullptr;
        if (!KvImageBitmapCopyRect(m_bitmap, m_selection, m_floating))
            return;
        KvImageBitmapClearRect(m_bitmap, m_selection);
        m_state |= kKvEditFloating;
    }
    bool floating = (m_state & kKvEditFloating) != 0;
    KvImageBitmap *source = nullptr;
    if (!KvImageBitmapCopy(floating ? m_floating : m_bitmap, source))
        return;
    if (floating)
        KvImageBitmapClear(m_floating);
    else
        KvImageBitmapClear(m_bitmap);
    // The rotation works on unpremultiplied pixels and gives them back so.
    KvImageBitmapUnpremultiply(source);
    KvImageBitmap *result = nullptr;
    bool turned = KvImageBitmapRotate(source, double(angle), m_image != nullptr && m_image->getResizeQuality() != 0,
                                      0, result);
    KvImageBitmapFree(source);
    if (!turned)
        return;
    KvImageBitmapPremultiply(result);
    KvRectangle b = KvImageBitmapGetOpaqueBounds(result, 0);
    if (b.width == 0 || b.height == 0) {
        KvImageBitmapFree(result);
        return;
    }
    bool lockLocation = m_image != nullptr && m_image->getFlag(kKvObjectFlagLockLocation);
    bool replaced = false;
    KvRectangle old = m_selection;
    int32_t sourceX = b.x, sourceY = b.y;
    // A floating or location-locked result is fitted into the existing bitmap; otherwise the
    // image's own rectangle takes the new size. At x = 20, going from width 10 to 14 gives x = 18.
    if (floating || lockLocation) {
        int32_t x = old.x + (int32_t(old.width) - int32_t(b.width)) / 2;
        int32_t y = old.y + (int32_t(old.height) - int32_t(b.height)) / 2;
        KvRectangle bounds = Bounds(m_bitmap);
        // The outer maximum wins when the result is larger than the bitmap, so it starts at 0.
        x = std::max(0, std::min(x, int32_t(bounds.width) - int32_t(b.width)));
        y = std::max(0, std::min(y, int32_t(bounds.height) - int32_t(b.height)));
        uint16_t w = std::min(bounds.width, b.width), h = std::min(bounds.height, b.height);
        // What does not fit is cut evenly from both sides: 120 pixels into 100 skip the first 10.
        if (b.width > w)
            sourceX += (b.width - w) / 2;
        if (b.height > h)
            sourceY += (b.height - h) / 2;
        m_selection = KvRectangle{int16_t(x), int16_t(y), w, h};
    } else {
        m_rect.x = int16_t(m_rect.x + (int32_t(m_rect.width) - int32_t(b.width)) / 2);
        m_rect.y = int16_t(m_rect.y + (int32_t(m_rect.height) - int32_t(b.height)) / 2);
        m_rect.width = b.width;
        m_rect.height = b.height;
        if (b.width != m_bitmap->width || b.height != m_bitmap->height) {
            KvImageBitmap *fresh = ClearedBitmap(b.width, b.height);
            if (fresh == nullptr) {
                KvImageBitmapFree(result);
                return;
            }
            KvImageBitmapFree(m_bitmap);
            m_bitmap = fresh;
            // The undo state is dropped along with the bitmap of the old size; a new step is
            // recorded further down, once the turned pixels are in place.
            freeUndo();
            replaced = true;
        }
        m_selection = KvRectangle{0, 0, b.width, b.height};
    }
    // The floating bitmap is replaced only when it is too small. A larger one is kept, its
    // remaining pixels having been cleared above.
    if (floating && (m_selection.width > old.width || m_selection.height > old.height)) {
        KvImageBitmap *fresh = ClearedBitmap(m_selection.width, m_selection.height);
        if (fresh != nullptr) {
            KvImageBitmapFree(m_floating);
            m_floating = fresh;
        }
    }
    if (floating)
        KvImageBitmapBlit(result, m_floating, sourceX, sourceY, 0, 0, m_selection.width, m_selection.height);
    else
        KvImageBitmapBlit(result, m_bitmap, sourceX, sourceY, m_selection.x, m_selection.y, m_selection.width,
                          m_selection.height);
    KvImageBitmapFree(result);
    m_state |= kKvEditEdited;
    if (replaced && !recordUndoStep())
        return;
    if (m_image != nullptr)
        m_image->moveEditedRect(m_rect);
}

void KvEditableImageRep::draw(KvDrawingContext *context) {
    if (!hasSelection())
        return;
    // The selection is stored relative to the bitmap, so the image's position is added for
    // drawing.
    KvRectangle card = KvRectangleOffset(m_selection, m_rect.x, m_rect.y);
    if ((m_state & kKvEditFloating) != 0 && m_floating != nullptr) {
        KvGImageRef image = nullptr;
        if (KvImageBitmapToGImage(m_floating, true, image)) {
            KvImageDescriptor descriptor{};
            descriptor.transform = KvGAffineTransform{1, 0, 0, 1, 0, 0};
            descriptor.xScale = descriptor.yScale = 1.0f;
            descriptor.image = image;
            context->drawImage(descriptor, 0, 0, card.width, card.height, card.x, card.y);
            KvGImageRelease(image);
        }
    }
    // During a scripted drag the floating pixels are still drawn, but not the outline.
    if (g_scriptDragging)
        return;
    static const uint8_t kDashes[2] = {4, 4};
    context->setLineAttributes(0, kKvLineStyleDashed, 1, 2);
    context->setForeground(KvColor{0, 0, 0});
    context->setBackground(KvColor{65535, 65535, 65535});
    // The phase shifts where the 4 on, 4 off pattern begins, so changing it between draws makes
    // the dashes move.
    context->setDashes(g_paintState.outlinePhase, kDashes, 2);
    context->drawRect(card, true);
    // Puts solid lines back, so that later drawing in this context is not dashed.
    context->setLineAttributes(0, kKvLineStyleSolid, 1, 2);
}
