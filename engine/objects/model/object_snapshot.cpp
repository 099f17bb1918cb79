// Object snapshots: an object drawn on its own into a new bitmap.
#include <algorithm>
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_image_bitmap.h"

namespace {

constexpr KvInk kSnapshotInk = 29;

bool IsControlType(uint32_t type) {
    return type >= kKvObjectTypeGroup && type != kKvObjectTypeCard && type != kKvObjectTypeStack;
}

KvRectangle SnapshotArea(KvObject *object, bool withEffects) {
    KvRectangle rect = object->getRect();
    if (object->getType() == kKvObjectTypeCard)
        return rect;
    int32_t outset = int32_t(object->getTransientOutset());
    if (outset != 0)
        rect = KvRectangleInset(rect, -outset);
    if (withEffects && object->getBitmapEffects() != nullptr)
        rect = object->getBitmapEffects()->growRect(rect);
    return rect;
}

// Opens what a closed object needs for drawing and closes it again in
// reverse; an object without an owner borrows the default stack's card.
class TemporaryOpen {
public:
    explicit TemporaryOpen(KvObject *object) : m_object(object) {
        if (object->getOwner() == nullptr) {
            KvObject *stack = KvObjectHandleGet(g_defaultStack);
            KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
            if (card != nullptr && card != object) {
                object->setOwner(card);
                m_borrowedOwner = true;
            }
        }
        for (KvObject *at = object; at != nullptr && m_count < kDepth; at = at->getOwner())
            if (at->getOpenCount() == 0)
                m_opened[m_count++] = at;
        // Owners first.
        for (uint32_t i = m_count; i > 0; i--)
            Open(m_opened[i - 1]);
    }
    ~TemporaryOpen() {
        for (uint32_t i = 0; i < m_count; i++)
            Close(m_opened[i]);
        if (m_borrowedOwner)
            m_object->setOwner(nullptr);
    }
    TemporaryOpen(const TemporaryOpen &) = delete;
    TemporaryOpen &operator=(const TemporaryOpen &) = delete;

private:
    // A stack's own open and close are its window's: they send the open and
    // close messages and change the stack list. Drawing needs only what the
    // base open gives it (id, patterns, fonts), so a snapshot sends nothing.
    static void Open(KvObject *object) {
        if (object->getType() == kKvObjectTypeStack)
            object->KvObject::open();
        else
            object->open();
    }
    static void Close(KvObject *object) {
        if (object->getType() == kKvObjectTypeStack)
            object->KvObject::close();
        else
            object->close();
    }

    static constexpr uint32_t kDepth = 64;
    KvObject *m_object;
    KvObject *m_opened[kDepth];
    uint32_t m_count = 0;
    bool m_borrowedOwner = false;
};

// A card that is not its stack's current card stands in as current while
// it is drawn, so that its fields open on its own text rather than the
// current card's. Only the pointer moves: no card messages travel.
class TemporaryCurrentCard {
public:
    explicit TemporaryCurrentCard(KvObject *object) {
        if (object->getType() != kKvObjectTypeCard)
            return;
        KvObject *stack = object->getStack();
        if (stack == nullptr || stack->getType() != kKvObjectTypeStack)
            return;
        m_stack = static_cast<KvStack *>(stack);
        m_previous = m_stack->getStoredCurrentCard();
        if (m_stack->getCurrentCard() == object) {
            m_stack = nullptr;
            return;
        }
        m_stack->storeCurrentCard(static_cast<KvCard *>(object));
    }
    ~TemporaryCurrentCard() {
        restore();
        if (m_restored == nullptr)
            return;
        // Background buttons the two cards share took the drawn card's
        // hilites; opening the current card over them again, as a card
        // switch does, gives them back its own.
        KvObject *current = m_restored->getCurrentCard();
        if (current != nullptr && current->getOpenCount() > 0) {
            current->open();
            current->close();
        }
    }
    // Before the drawn card closes, so that the background fields the two
    // cards share keep the current card's text as it stood.
    void restore() {
        if (m_stack == nullptr)
            return;
        m_stack->storeCurrentCard(m_previous);
        m_restored = m_stack;
        m_stack = nullptr;
    }
    TemporaryCurrentCard(const TemporaryCurrentCard &) = delete;
    TemporaryCurrentCard &operator=(const TemporaryCurrentCard &) = delete;

private:
    KvStack *m_stack = nullptr;
    KvStack *m_restored = nullptr;
    KvCard *m_previous = nullptr;
};

} // namespace

void KvObject::drawForSnapshot(KvGraphicsContext &context, const KvRectangle &area, bool withEffects) {
    KvObject *object = this;
    uint32_t type = object->getType();
    if (type == kKvObjectTypeCard) {
        static_cast<KvCard *>(object)->draw(&context, area);
        return;
    }
    if (!IsControlType(type))
        return;
    // In whole numbers: 100 × 2.55 in floating point falls just short of
    // 255, which drew every picture of a snapshot at 254.
    context.setOpacity(uint8_t(std::min<uint32_t>(object->getOpacity(), 100) * 255 / 100));
    context.setInk(kSnapshotInk);
    // Pending work settles without dispatching events.
    if (g_screen != nullptr)
        g_screen->wait(0, false, false);
    bool effects = withEffects && object->getBitmapEffects() != nullptr &&
                   context.beginWithEffects(object->getBitmapEffects(), area);
    static_cast<KvControl *>(object)->draw(&context, area, true, false);
    if (effects)
        context.end();
}

KvImageBitmap *KvObject::snapshot(const KvRectangle *region, const KvPoint *size, double scale, bool withEffects) {
    if (getType() == kKvObjectTypeStack)
        return nullptr;
    KvRectangle area = SnapshotArea(this, withEffects);
    if (region != nullptr)
        area = KvRectangleIntersect(area, *region);
    if (area.width == 0 || area.height == 0)
        return nullptr;
    if (size != nullptr && (size->x <= 0 || size->y <= 0))
        return nullptr;
    if (!(scale > 0))
        return nullptr;
    double outWidth = size != nullptr ? size->x : area.width;
    double outHeight = size != nullptr ? size->y : area.height;
    double pixelWidth = std::floor(outWidth * scale);
    double pixelHeight = std::floor(outHeight * scale);
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > 32767 * 8.0 || pixelHeight > 32767 * 8.0)
        return nullptr;

    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(uint32_t(pixelWidth), uint32_t(pixelHeight), bitmap))
        return nullptr;
    KvImageBitmapClear(bitmap);
    {
        KvGraphicsContext context(bitmap->width, bitmap->height, bitmap->stride, bitmap->data, true);
        if (!context.isValid()) {
            KvImageBitmapFree(bitmap);
            return nullptr;
        }
        // Card coordinates: the area's corner lands on the bitmap's corner,
        // then the area is stretched to the output size.
        KvGContextRef library = context.getGContext();
        KvGContextScaleCTM(library, float(scale), float(scale));
        if (size != nullptr)
            KvGContextScaleCTM(library, float(outWidth / area.width), float(outHeight / area.height));
        KvGContextTranslateCTM(library, -float(area.x), -float(area.y));
        context.clipToRect(area);
        // No platform view is over a snapshot: native layers draw into it.
        context.setDrawsNativeLayers(true);
        TemporaryCurrentCard current(this);
        TemporaryOpen opened(this);
        drawForSnapshot(context, area, withEffects);
        current.restore();
    }
    return bitmap;
}
