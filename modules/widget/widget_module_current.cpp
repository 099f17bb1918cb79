// The widget module's operations on the current widget: redraws, the timer,
// the host's name, geometry, font, colours and scale, and the pointer and
// touch state in the widget's own coordinates.
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image_rep.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/pattern.h"
#include "graphics/kv_g_image.h"
#include "modules/canvas/kv_canvas.h"
#include "modules/widget/kv_widget_module.h"
#include "modules/widget/widget_event_manager.h"
#include "modules/widget/widget_module_access.h"

namespace {

// The shared true and false values are retained, so callers get a reference they own, as with a
// newly made value.
KvBooleanRef Boolean(bool value) {
    return static_cast<KvBooleanRef>(KvValueRetain(value ? kKvTrue : kKvFalse));
}

// The positions kept by the engine and the event manager are not in the widget's coordinates, so
// every pointer and touch getter ends here to have its point mapped.
void LocalPoint(KvWidgetKernel *kernel, float x, float y, KvCanvasPointRef &r_location) {
    KvCanvasPointCreateWithGPoint(kernel->mapPointToLocal(KvGPoint{x, y}), r_location);
}

// Colours from the host carry no alpha, so the paint is made opaque. r_paint is written only when
// both steps succeed.
bool SolidPaint(float red, float green, float blue, KvCanvasPaintRef &r_paint) {
    KvCanvasColorRef color = nullptr;
    if (!KvCanvasColorCreateWithRGBA(red, green, blue, 1.0f, color))
        return false;
    KvCanvasSolidPaintRef paint = nullptr;
    bool made = KvCanvasSolidPaintCreateWithColor(color, paint);
    // Released whether or not the paint was made, because the colour reference belongs to this
    // function.
    KvValueRelease(color);
    if (made)
        r_paint = reinterpret_cast<KvCanvasPaintRef>(paint);
    return made;
}

// The picture a pattern tiles: its image's representation, or one made of
// the pixels it was made from (an image without a representation).
bool PatternPicture(KvPattern *pattern, KvCanvasImageRef &r_image) {
    // The usual case: the picture already has a cached representation and no pixels need copying.
    // Any other kind of representation falls through to the source image.
    if (auto *rep = dynamic_cast<KvCachedImageRep *>(KvPatternGetImageRep(pattern)))
        return KvCanvasImageCreateWithImageRep(rep, r_image);
    KvGRaster raster{};
    // An A8 raster is refused because the loop below reads one 32-bit word per pixel.
    if (pattern->sourceImage == nullptr || !KvGImageGetRaster(pattern->sourceImage, &raster) ||
        raster.format == kKvGRasterFormatA8)
        return KvErrorThrowGeneric(KvSTR("the pattern has no picture"));
    // The copy is tightly packed, width words to a row, while the source rows may have padding at
    // the end.
    std::vector<uint32_t> words(size_t(raster.width) * raster.height);
    for (uint32_t y = 0; y < raster.height; y++)
        for (uint32_t x = 0; x < raster.width; x++) {
            // The stride is in bytes, so it is divided by 4 to count words. With a stride of 64
            // and a width of 10, the pixel at x 2, y 1 is read from word 16 + 2 = 18 and written
            // to word 10 + 2 = 12.
            uint32_t word = static_cast<const uint32_t *>(raster.pixels)[size_t(y) * (raster.stride / 4) + x];
            // The top byte of an XRGB word is not an alpha, so it is set to full: 0x00336699
            // becomes 0xFF336699. Without this such pixels could come out transparent.
            words[size_t(y) * raster.width + x] = raster.format == kKvGRasterFormatXRGB ? word | 0xFF000000u : word;
        }
    KvDataRef data = nullptr;
    KvCachedImageRep *rep = nullptr;
    // Each step needs the one before it, so the chain stops at the first failure. The data and the
    // representation are released below on either outcome.
    bool made = KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(words.data()),
                                      uint32_t(words.size() * sizeof(uint32_t)), data) &&
                KvImageRepCreateWithPixels(data, raster.width, raster.height, 0,
                                           raster.format != kKvGRasterFormatUnpremultipliedARGB, rep) &&
                KvCanvasImageCreateWithImageRep(rep, r_image);
    KvValueRelease(data);
    if (rep != nullptr)
        KvImageRepRelease(rep);
    return made;
}

// A pattern paint of the pattern's picture, placed where the host tiles it.
bool PatternPaint(KvPattern *pattern, float dx, float dy, KvCanvasPaintRef &r_paint) {
    KvCanvasImageRef image = nullptr;
    if (!PatternPicture(pattern, image))
        return false;
    KvCanvasTransformRef transform = nullptr;
    // The pattern's own transform is kept and joined with the shift, so a scaled pattern tiles at
    // the host's scale and starts at the host's origin.
    KvGAffineTransform placed =
        KvGAffineTransformConcat(KvGAffineTransformMakeTranslation(dx, dy), KvPatternGetTransform(pattern));
    KvCanvasPatternRef paint = nullptr;
    bool made = KvCanvasTransformCreateWithGAffineTransform(placed, transform) &&
                KvCanvasPatternCreateWithImage(image, transform, paint);
    // Both are released whether or not the paint was made; only the paint leaves this function.
    KvValueRelease(image);
    KvValueRelease(transform);
    if (made)
        r_paint = reinterpret_cast<KvCanvasPaintRef>(paint);
    return made;
}

} // namespace

void KvWidgetExecRedrawAll(void) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->redrawAll();
}

void KvWidgetExecScheduleTimerIn(double pTime) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->scheduleTimer(pTime);
}

void KvWidgetExecCancelTimer(void) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->cancelTimer();
}

void KvWidgetEvalInEditMode(bool &r_inEditMode) {
    // Reads the global tool and needs no current widget, so it raises no error outside a widget.
    r_inEditMode = g_currentTool != kKvToolBrowse;
}

void KvWidgetExecTriggerAll(void) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        current->triggerAll();
}

void KvWidgetExecTriggerAllInWidget(KvCustomValueRef pWidget) {
    // Works on the named widget itself, with neither a current widget nor the owner check being
    // asked for. A value that is not a widget is passed over without an error.
    if (KvWidgetKernel *kernel = KvWidgetGetKernel(reinterpret_cast<KvValueRef>(pWidget)))
        kernel->triggerAll();
}

void KvWidgetGetMyName(KvStringRef &r_name) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    // getHost climbs to the root, so a child reports the name of the control it sits in.
    KvWidget *host = current != nullptr ? current->getHost() : nullptr;
    if (host == nullptr)
        return;
    KvNameRef name = host->getName();
    // A host without a name gives the empty string, not an unset result.
    r_name = static_cast<KvStringRef>(KvValueRetain(name != nullptr ? KvNameGetString(name) : kKvEmptyString));
}

void KvWidgetGetMyRectangle(KvCanvasRectangleRef &r_rect) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        KvCanvasRectangleCreateWithGRectangle(current->getFrame(), r_rect);
}

void KvWidgetGetMyBounds(KvCanvasRectangleRef &r_rect) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent()) {
        KvGRectangle frame = current->getFrame();
        // The bounds are the frame moved to the origin, in the widget's own coordinates: a frame
        // at 30, 40 of size 100 by 50 gives 0, 0, 100, 50. KvWidgetGetMyRectangle keeps the
        // position.
        KvCanvasRectangleCreateWithGRectangle(KvGRectangle{0, 0, frame.width, frame.height}, r_rect);
    }
}

void KvWidgetGetMyWidth(KvNumberRef &r_width) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        KvNumberCreateWithReal(current->getFrame().width, r_width);
}

void KvWidgetGetMyHeight(KvNumberRef &r_height) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        KvNumberCreateWithReal(current->getFrame().height, r_height);
}

void KvWidgetGetMyFont(KvCanvasFontRef &r_font) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    // A child kernel's copyFont throws, as does a root's without a host. Testing here first leaves
    // r_font unset in those cases, with no error.
    if (current == nullptr || !current->isRoot() || current->getHost() == nullptr)
        return;
    KvFont *font = nullptr;
    if (!current->copyFont(font))
        return;
    KvCanvasFontCreateWithFont(font, r_font);
    // copyFont handed over a reference, which is given back once the canvas font has been made, or
    // has failed to be.
    KvFontRelease(font);
}

void KvWidgetGetMyEnabled(KvBooleanRef &r_enabled) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        r_enabled = Boolean(!current->getDisabled());
}

void KvWidgetGetMyDisabled(KvBooleanRef &r_disabled) {
    if (KvWidgetKernel *current = KvWidgetModuleCurrent())
        r_disabled = Boolean(current->getDisabled());
}

// Slots past the focus colour have neither colour nor pattern.
void KvWidgetGetMyPaint(uint32_t pPaintType, KvCanvasPaintRef &r_paint) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    KvWidget *host = current != nullptr ? current->getHost() : nullptr;
    if (host == nullptr)
        return;
    KvColor color{};
    void *pattern = nullptr;
    int32_t originX = 0, originY = 0;
    // The slot is tested first, so the host is not asked about a slot past the focus colour. When
    // the host answers false it may have filled in a pattern and its origin instead of a colour.
    bool isColor = pPaintType <= kKvColorSlotFocus &&
                   host->getColorOrPattern(pPaintType, false, false, color, pattern, originX, originY, host, false);
    if (isColor) {
        // Channels are 16 bits wide and the canvas wants 0 to 1: 65535 becomes 1 and 32768 becomes
        // about 0.5.
        SolidPaint(color.red / 65535.0f, color.green / 65535.0f, color.blue / 65535.0f, r_paint);
        return;
    }
    if (pPaintType <= kKvColorSlotFocus && pattern != nullptr) {
        KvRectangle rect = host->getRect();
        // The origin is made relative to the host's corner: an origin at 100 with the host at 120
        // gives a shift of -20, so the tiles line up with those around the control.
        PatternPaint(static_cast<KvPattern *>(pattern), float(originX - rect.x), float(originY - rect.y), r_paint);
        return;
    }
    // With neither colour nor pattern the paint is opaque black, so that the caller still gets
    // one.
    SolidPaint(0, 0, 0, r_paint);
}

void KvWidgetGetMyPixelScale(float &r_pixelScale) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    KvWidget *host = current != nullptr ? current->getHost() : nullptr;
    KvStack *stack = host != nullptr ? dynamic_cast<KvStack *>(host->getStack()) : nullptr;
    // Without a stack r_pixelScale keeps the value the caller gave it.
    if (stack != nullptr)
        r_pixelScale = stack->getContentScale();
}

void KvWidgetGetMousePosition(bool pCurrent, KvCanvasPointRef &r_location) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    if (current == nullptr)
        return;
    float x = g_mousePosition.x, y = g_mousePosition.y;
    // The live position is the starting value. The other form replaces it with the one held by the
    // event manager, and falls back on the live one when there is no manager.
    if (!pCurrent && g_widgetEventManager != nullptr)
        g_widgetEventManager->getMousePosition(x, y);
    LocalPoint(current, x, y, r_location);
}

void KvWidgetGetClickPosition(bool pCurrent, KvCanvasPointRef &r_location) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    if (current == nullptr)
        return;
    float x = g_clickPosition.x, y = g_clickPosition.y;
    // The same choice as for the mouse position: live when pCurrent is true, otherwise the click
    // the event manager holds.
    if (!pCurrent && g_widgetEventManager != nullptr)
        g_widgetEventManager->getClickPosition(x, y);
    LocalPoint(current, x, y, r_location);
}

void KvWidgetGetClickButton(bool pCurrent, KvNumberRef &r_button) {
    if (KvWidgetModuleCurrent() == nullptr)
        return;
    if (pCurrent) {
        KvErrorThrowGeneric(KvSTR("'the current click button' is not implemented yet"));
        return;
    }
    // Without an event manager the button is reported as 0 rather than left unset.
    KvNumberCreateWithUnsignedInteger(g_widgetEventManager != nullptr ? g_widgetEventManager->getClickButton() : 0,
                                      r_button);
}

void KvWidgetGetClickCount(bool pCurrent, KvNumberRef &r_count) {
    if (KvWidgetModuleCurrent() == nullptr)
        return;
    if (pCurrent) {
        KvErrorThrowGeneric(KvSTR("'the current click count' is not implemented yet"));
        return;
    }
    // Falls back on 0 in the same way as the button.
    KvNumberCreateWithUnsignedInteger(g_widgetEventManager != nullptr ? g_widgetEventManager->getClickCount() : 0,
                                      r_count);
}

void KvWidgetGetTouchId(KvNumberRef &r_id) {
    uint32_t id = 0;
    // r_id is set only while the event manager has a current touch; otherwise it stays as it came,
    // with no error.
    if (KvWidgetModuleCurrent() != nullptr && g_widgetEventManager != nullptr &&
        g_widgetEventManager->getCurrentTouchId(id))
        KvNumberCreateWithUnsignedInteger(id, r_id);
}

void KvWidgetGetTouchPosition(KvCanvasPointRef &r_location) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    uint32_t id = 0;
    int32_t x = 0, y = 0;
    // The current touch gives the id and the id gives the position. If either is missing,
    // r_location stays unset.
    if (current != nullptr && g_widgetEventManager != nullptr && g_widgetEventManager->getCurrentTouchId(id) &&
        g_widgetEventManager->getTouchPosition(id, x, y))
        LocalPoint(current, float(x), float(y), r_location);
}

void KvWidgetGetNumberOfTouches(KvNumberRef &r_count) {
    if (KvWidgetModuleCurrent() != nullptr)
        KvNumberCreateWithUnsignedInteger(g_widgetEventManager != nullptr ? g_widgetEventManager->getTouchCount() : 0,
                                          r_count);
}

void KvWidgetGetPositionOfTouch(uint32_t pId, KvCanvasPointRef &r_location) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    int32_t x = 0, y = 0;
    // Takes the id of a touch by name and so is not tied to the current one; an unknown id leaves
    // r_location unset.
    if (current != nullptr && g_widgetEventManager != nullptr && g_widgetEventManager->getTouchPosition(pId, x, y))
        LocalPoint(current, float(x), float(y), r_location);
}

void KvWidgetGetTouchIDs(KvProperListRef &r_ids) {
    if (KvWidgetModuleCurrent() == nullptr || g_widgetEventManager == nullptr)
        return;
    std::vector<uint32_t> ids = g_widgetEventManager->getTouchIds();
    // With no touches r_ids is left unset; an empty list is not made.
    if (ids.empty())
        return;
    KvProperListRef list = nullptr;
    if (!KvProperListCreateMutable(list))
        return;
    for (uint32_t id : ids) {
        KvNumberRef number = nullptr;
        bool pushed = KvNumberCreateWithUnsignedInteger(id, number) &&
                      KvProperListPushElementOntoBack(list, reinterpret_cast<KvValueRef>(number));
        // The list holds the number after a push, so the local reference is dropped here, inside
        // the loop, or each id would leak one.
        KvValueRelease(number);
        if (!pushed) {
            // A partly filled list is thrown away, so the caller gets all the ids or none.
            KvValueRelease(list);
            return;
        }
    }
    // The list's reference passes to the caller, which is why it is not released on this path.
    r_ids = list;
}

void KvWidgetGetMouseButtonState(void) {
    KvWidgetModuleCurrent();
}

void KvWidgetEvalIsPointWithinRect(KvCanvasPointRef pPoint, KvCanvasRectangleRef pRect, bool &r_within) {
    KvGPoint p = KvCanvasPointGetGPoint(pPoint);
    KvGRectangle r = KvCanvasRectangleGetGRectangle(pRect);
    // The left and top edges belong to the rectangle, the right and bottom ones do not: from x 0
    // with width 10, 0 is within and 10 is not. Two rectangles side by side thus never both claim
    // a point on their shared edge, and an empty one contains nothing.
    r_within = p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

void KvWidgetEvalIsPointNotWithinRect(KvCanvasPointRef pPoint, KvCanvasRectangleRef pRect, bool &r_within) {
    // Built on the positive test so that the two answers are exact opposites, edges included.
    KvWidgetEvalIsPointWithinRect(pPoint, pRect, r_within);
    r_within = !r_within;
}
