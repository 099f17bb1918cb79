// The editable picture as a representation, its undo copy, and the image's
// side of becoming editable and committing the paint back.
#include "engine/media/image_edit.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/media/image.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_memory.h"

// Keeps the picture of an image under paint as one premultiplied bitmap and gives readers
// unpremultiplied copies. An image becomes editable by copying its present picture, or a blank
// one, into the representation; from then on the changed areas are kept for undo and reported back
// to the image in card coordinates for redrawing. Committing ends the running tool and the
// selection, then passes a copy of the pixels to setBitmap. Representations are reference counted,
// and steps that can run a script handler may take them away, so callers fetch the representation
// again afterwards. Polygon points and the outline phase are shared by all images through one
// global state.
KvPaintState g_paintState;
uint16_t g_magnification = 8;
KvObjectHandle *g_activeImage = nullptr;

// The counts are reset with the pointer because the polygon code trusts pointCount before it reads
// points[0]. Calling this twice does no harm, as freeing null does nothing.
void KvPaintStateFreePoints(void) {
    std::free(g_paintState.points);
    g_paintState.points = nullptr;
    g_paintState.pointCount = 0;
    g_paintState.pointCapacity = 0;
}

bool KvToolIsPaintTool(uint32_t tool) {
    switch (tool) {
    case kKvPaintButton:
    case kKvPaintField:
    case kKvPaintGraphic:
    case kKvPaintHelp:
    case kKvPaintImage:
    case kKvPaintScrollbar:
    case kKvPaintPlayer:
    case kKvPaintBrowser:
        return false;
    default:
        // Numbers 2 to 26 count as paint tools unless listed above or equal to 16: 7 (eraser)
        // gives true, while 8 (field), 16 and 27 give false. A new object tool in that range must
        // join the cases above.
        return tool > 1 && tool < 27 && tool != 16;
    }
}

KvEditableImageRep::KvEditableImageRep(KvImage *image, KvImageBitmap *bitmap, const KvRectangle &rect)
    : m_image(image), m_bitmap(bitmap), m_rect(rect) {}

KvEditableImageRep::~KvEditableImageRep() {
    KvImageBitmapFree(m_locked);
    KvImageBitmapFree(m_bitmap);
    KvImageBitmapFree(m_floating);
    std::free(m_mask);
}

bool KvEditableImageRep::getFrameDuration(uint32_t index, uint32_t &r_duration) {
    if (index != 0)
        return false;
    r_duration = 0;
    return true;
}

// The caller gets a private unpremultiplied copy, so writing to it does not change the picture.
// One lock can be out at a time: a second one fails until the first is unlocked. The reference
// taken here keeps the representation alive until the matching unlock.
bool KvEditableImageRep::lockBitmapFrame(uint32_t index, float, KvImageBitmap *&r_bitmap) {
    if (index != 0 || m_locked != nullptr)
        return false;
    if (!KvImageBitmapCopy(m_bitmap, m_locked))
        return false;
    KvImageBitmapUnpremultiply(m_locked);
    KvImageRepRetain(this);
    r_bitmap = m_locked;
    return true;
}

void KvEditableImageRep::unlockBitmapFrame(uint32_t index, KvImageBitmap *bitmap) {
    if (index != 0 || bitmap == nullptr || bitmap != m_locked)
        return;
    KvImageBitmapFree(m_locked);
    m_locked = nullptr;
    // The release comes last, since it may drop the last reference and no member may be touched
    // after it.
    KvImageRepRelease(this);
}

bool KvEditableImageRep::lockFrame(uint32_t index, float, KvImageDrawableFrame &r_frame) {
    if (index != 0)
        return false;
    KvGImageRef image = nullptr;
    if (!KvImageBitmapToGImage(m_bitmap, true, image))
        return false;
    KvImageRepRetain(this);
    r_frame = KvImageDrawableFrame{image, 1.0f, 1.0f};
    return true;
}

bool KvEditableImageRep::getGeometry(uint32_t &r_width, uint32_t &r_height) {
    r_width = m_bitmap->width;
    r_height = m_bitmap->height;
    return r_width > 0 && r_height > 0;
}

bool KvEditableImageRep::getMetadata(KvImageMetadata &r_metadata) {
    r_metadata = metadata;
    return true;
}

// While the selection floats, its pixels are taken from m_floating; otherwise the selected
// rectangle is cut from the bitmap. The copy is unpremultiplied only when it was made.
bool KvEditableImageRep::copyBitmap(KvImageBitmap *&r_bitmap) {
    bool done;
    if (!hasSelection())
        done = KvImageBitmapCopy(m_bitmap, r_bitmap);
    else if ((m_state & kKvEditFloating) != 0)
        done = KvImageBitmapCopy(m_floating, r_bitmap);
    else
        done = KvImageBitmapCopyRect(m_bitmap, m_selection, r_bitmap);
    if (done)
        KvImageBitmapUnpremultiply(r_bitmap);
    return done;
}

// Swaps the kept area with the backup, so a second call brings the painted pixels back. It does
// nothing during a tool action, while the backup is still being filled.
void KvEditableImageRep::undo() {
    // A picture resized since the step cannot take the old pixels back.
    if ((m_state & kKvEditToolActive) != 0 || !m_undo.holds(m_bitmap))
        return;
    m_undo.exchange(m_bitmap);
    reportRelative(wholeBitmap());
}

// The memory stays for the next press, which would otherwise fault in
// every page it touches afresh.
void KvEditableImageRep::freeUndo() { m_undo.drop(); }

// Must run before the pixels of the area change, or the copies would keep the new pixels as the
// old ones. A copy that is not taken ignores the call.
void KvEditableImageRep::touch(const KvRectangle &area) {
    m_undo.keep(m_bitmap, area);
    m_scratch.keep(m_bitmap, area);
}

KvRectangle KvEditableImageRep::wholeBitmap() const {
    // The rectangle has 16-bit sizes, so larger ones are clamped: without it a width of 65536
    // would wrap to 0 and the area would count as empty.
    return KvRectangle{0, 0, uint16_t(std::min<uint32_t>(m_bitmap->width, 65535)),
                       uint16_t(std::min<uint32_t>(m_bitmap->height, 65535))};
}

void KvEditableImageRep::report(const KvRectangle &cardRect) {
    // m_image is null once the image has detached; painting then has nothing to redraw.
    if (cardRect.width != 0 && cardRect.height != 0 && m_image != nullptr)
        m_image->redrawEditedRect(cardRect);
}

void KvEditableImageRep::reportRelative(const KvRectangle &relative) {
    report(KvRectangleOffset(relative, m_rect.x, m_rect.y));
}

// With the image at 100,50 the card point 120,80 becomes 20,30. Points left of or above the image
// come out negative.
KvPoint KvEditableImageRep::relative(const KvPoint &card) const {
    return KvPoint{int16_t(card.x - m_rect.x), int16_t(card.y - m_rect.y)};
}

// Pushing the record sends "undoChanged": the handler may delete the image
// or give it another picture, so the caller checks what is left after.
bool KvEditableImageRep::recordUndoStep() {
    KvImage *image = m_image;
    KvAutoObjectHandle held(image);
    // The handler may make the image let go of this representation; the extra reference keeps the
    // members usable until the end of the method.
    KvImageRepRetain(this);
    if (g_undoList != nullptr) {
        g_undoList->clear();
        // isBusy answers true for as long as the push, and the handler it runs, lasts.
        busy = true;
        KvUndoRecord record{};
        record.kind = kKvUndoKindPaint;
        g_undoList->push(image, record);
        busy = false;
    }
    // The handle is tested first, because the image pointer may only be used if the object still
    // exists. An image that now has another representation counts as lost too.
    bool still = held.isValid() && KvImageEditableRep(image) == this;
    // Nothing is copied yet: each step keeps what it is about to change.
    if (still)
        m_undo.take(m_bitmap);
    // This may free the representation, which is why the result was worked out before. A caller
    // that gets false must not touch its members.
    KvImageRepRelease(this);
    return still;
}

KvEditableImageRep *KvImageEditableRep(KvImage *image) {
    KvCachedImageRep *rep = image != nullptr ? image->getRep() : nullptr;
    return rep != nullptr && rep->getKind() == kKvImageRepKindEditable ? static_cast<KvEditableImageRep *>(rep)
                                                                        : nullptr;
}

// Takes the whole bitmap whatever is selected, unlike copyBitmap. The transparency flags are
// worked out afresh, since paint steps may leave them set too cautiously.
bool KvEditableImageRepCopyPicture(KvCachedImageRep *rep, KvImageBitmap *&r_bitmap) {
    if (rep == nullptr || rep->getKind() != kKvImageRepKindEditable)
        return false;
    if (!KvImageBitmapCopy(static_cast<KvEditableImageRep *>(rep)->getBitmap(), r_bitmap))
        return false;
    KvImageBitmapUnpremultiply(r_bitmap);
    KvImageBitmapCheckTransparency(r_bitmap);
    return true;
}

// Others may still hold references when the image goes, so the back pointer is cleared to keep
// them from reaching a deleted image.
void KvEditableImageRepDetach(KvCachedImageRep *rep) {
    if (rep != nullptr && rep->getKind() == kKvImageRepKindEditable)
        static_cast<KvEditableImageRep *>(rep)->m_image = nullptr;
}

// --- the image's side --------------------------------------------------------

bool KvImage::ensureEditable() {
    // An image that refers to a file by name is refused, before any pixels are copied.
    if (getFlag(kKvImageFlagFileName))
        return false;
    if (KvImageEditableRep(this) != nullptr)
        return true;
    KvImageBitmap *bitmap = nullptr;
    if (m_rep != nullptr) {
        KvImageBitmap *locked = nullptr;
        if (!lockBitmap(false, true, nullptr, locked))
            return false;
        bool copied = KvImageBitmapCopy(locked, bitmap);
        unlockBitmap(locked);
        if (!copied)
            return false;
        // Locked pixels are unpremultiplied, while the representation needs them premultiplied.
        KvImageBitmapPremultiply(bitmap);
    } else {
        // An image with no picture yet gets a cleared bitmap of its own size; an empty rectangle
        // cannot be painted on.
        if (m_rect.width == 0 || m_rect.height == 0 || !KvImageBitmapCreate(m_rect.width, m_rect.height, bitmap))
            return false;
        KvImageBitmapClear(bitmap);
    }
    KvEditableImageRep *rep = new (std::nothrow) KvEditableImageRep(this, bitmap, m_rect);
    if (rep == nullptr) {
        KvImageBitmapFree(bitmap);
        return false;
    }
    // What was turned, flipped or scaled on screen is in the pixels now.
    m_angle = 0;
    m_flags &= ~uint32_t(kKvImageFlagAngle);
    m_flips = 0;
    setRep(rep);
    // Drops the reference from creation; the image keeps the one it took in setRep.
    KvImageRepRelease(rep);
    // Must follow the resets above, or a picture turned by 90 degrees would be turned again on top
    // of its already turned pixels.
    updateTransform();
    return true;
}

void KvImage::commitEditing() {
    KvEditableImageRep *rep = KvImageEditableRep(this);
    if (rep == nullptr)
        return;
    // Finishing the action or the selection can change which representation the image has, so it
    // is looked up again after both steps.
    rep->finishToolAction();
    if ((rep = KvImageEditableRep(this)) == nullptr)
        return;
    rep->endSelection();
    if ((rep = KvImageEditableRep(this)) == nullptr)
        return;
    KvImageBitmap *bitmap = nullptr;
    if (!KvEditableImageRepCopyPicture(rep, bitmap))
        return;
    // A paint record only names the step; its pixels live in the representation about to be
    // replaced. The list is cleared only if its last record is a paint step of this image, so
    // other undo steps survive.
    if (g_undoList != nullptr && g_undoList->getLastObject() == this && g_undoList->getLastRecord() != nullptr &&
        g_undoList->getLastRecord()->kind == kKvUndoKindPaint)
        g_undoList->clear();
    setBitmap(bitmap, false);
    KvImageBitmapFree(bitmap);
}

void KvImage::redrawEditedRect(const KvRectangle &rect) {
    if (rect.width == 0 || rect.height == 0)
        return;
    redrawRect(rect);
    refreshMagnifier(rect);
}

void KvImage::setRect(const KvRectangle &rectangle) {
    KvControl::setRect(rectangle);
    // Its bitmap keeps its size: the tools map the pointer through the new
    // rectangle and stay inside the bitmap.
    if (KvEditableImageRep *rep = KvImageEditableRep(this))
        rep->setRect(rectangle);
}

// Sets only the image's own rectangle, not the copy the representation holds. The old one is saved
// first so that the place the image leaves is redrawn as well.
void KvImage::moveEditedRect(const KvRectangle &rect) {
    KvRectangle old = m_rect;
    m_rect = rect;
    redrawRect(old);
    redrawRect(m_rect);
}

bool KvImage::advanceSelectionOutline() {
    KvEditableImageRep *rep = KvImageEditableRep(this);
    if (rep == nullptr || !rep->hasSelection())
        return false;
    // The phase runs from 0 to 7 and wraps: 7 + 1 is 8, and 8 & 7 is 0.
    g_paintState.outlinePhase = uint8_t((g_paintState.outlinePhase + 1) & 7);
    redrawEditedRect(KvRectangleOffset(rep->getSelection(), m_rect.x, m_rect.y));
    // Each step sets the timer for the next one, so the animation stops by itself once the
    // selection is gone.
    if (g_screen != nullptr)
        g_screen->addTimer(this, g_internalName, g_moveSpeed);
    return true;
}

void KvImage::undo(KvUndoRecord &x_record) {
    // Only paint steps are undone from the representation's pixels; all other kinds belong to the
    // control.
    if (x_record.kind != kKvUndoKindPaint) {
        KvControl::undo(x_record);
        return;
    }
    if (KvEditableImageRep *rep = KvImageEditableRep(this))
        rep->undo();
}

void KvImage::freeUndo() {
    if (KvEditableImageRep *rep = KvImageEditableRep(this))
        rep->freeUndo();
    KvControl::freeUndo();
}
