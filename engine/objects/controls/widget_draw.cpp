// Drawing a widget control: the module paints the live widget through the
// canvas; a widget without one shows a stippled placeholder. A recording
// context takes the widget as one image of the dirty area.
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object_colours.h"
#include "foundation/kv_error.h"
#include "engine/drawing/drawing_context.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"
#include "modules/widget/widget_event_manager.h"

namespace {

bool IsEmpty(const KvRectangle &rectangle) { return rectangle.width == 0 || rectangle.height == 0; }

} // namespace

void KvWidget::draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) {
    KvRectangle area = dirty;
    if (!isolated) {
        if (!sprite) {
            context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
            context->setInk(m_ink);
        }
        if (getBitmapEffects() != nullptr) {
            int32_t outset = int32_t(getTransientOutset());
            KvRectangle grown{int16_t(m_rect.x - outset), int16_t(m_rect.y - outset),
                              uint16_t(m_rect.width + 2 * outset), uint16_t(m_rect.height + 2 * outset)};
            if (!context->beginWithEffects(getBitmapEffects(), grown))
                return;
            area = context->getClip();
        } else {
            context->begin(false);
        }
    }
    if (m_widgetValue == nullptr || g_widgetEventManager == nullptr) {
        // White first: a context may draw an opaque stipple's set bits only.
        context->setForeground(context->getWhite());
        context->fillRect(area, false);
        setDrawingForeground(context, kKvColorSlotBackground, false);
        context->setBackground(context->getWhite());
        context->setFillStyle(kKvFillStyleOpaqueStippled, nullptr, 0, 0);
        context->fillRect(area, false);
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    } else if (context->getType() != kKvDrawingContextTypePrinter) {
        KvGContextRef library = context->lockGContext();
        if (library != nullptr) {
            if (!g_widgetEventManager->paint(this, library, context->drawsNativeLayers()))
                KvErrorReset();
            context->unlockGContext(library);
        }
    } else if (!IsEmpty(area)) {
        // Printing records pictures, not library calls: the widget becomes
        // one image at scale 1.
        KvGContextRef offscreen = nullptr;
        if (KvGContextCreate(area.width, area.height, true, &offscreen)) {
            KvGContextTranslateCTM(offscreen, -float(area.x), -float(area.y));
            if (!g_widgetEventManager->paint(this, offscreen, true))
                KvErrorReset();
            KvGImageRef image = nullptr;
            if (KvGContextCopyImage(offscreen, &image)) {
                KvImageDescriptor descriptor{};
                descriptor.image = image;
                descriptor.xScale = descriptor.yScale = 1;
                context->drawImage(descriptor, 0, 0, area.width, area.height, area.x, area.y);
                KvGImageRelease(image);
            }
            KvGContextRelease(offscreen);
        }
    }
    if (!isolated)
        context->end();
}
